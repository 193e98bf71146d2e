#pragma once

#include <memory>
#include <optional>

#include "bridge/VLMPlugin.h"
#include "bridge/VLMWebViewEngineProtocol.h"
#include "platform/WebView.h"

namespace velmora::testing {

// A web view engine for the simulated device: the command channel "velmora", page-start and
// page-load notifications, the plugins' navigation vote, file URLs loaded with read access to
// their folder. It registers like any engine (VLMPluginRegistry::addEngine).
// Thread rules: main thread only.
class VLMTestWebViewEngine : public VLMPlugin,
                             public VLMWebViewEngineProtocol,
                             public platform::WebViewNavigationDelegate {
public:
    VLMTestWebViewEngine(platform::Rect frame,
                         const std::optional<platform::WebViewConfiguration>& configuration);

    static void registerIn(VLMPluginRegistry& registry,
                           const std::string& className = "VLMWebViewEngine");

    void pluginInitialize() override;

    // VLMWebViewEngineProtocol.
    void loadRequest(const VLMURLRequest& request) override;
    void loadHTMLString(const std::string& html,
                        const std::optional<std::string>& baseURL) override;
    void evaluateJavaScript(const std::string& javaScript,
                            platform::ScriptCompletion completion) override;
    std::optional<std::string> URL() const override;
    bool canLoadRequest(const VLMURLRequest& request) const override;
    void updateWithInfo(const VLMWebViewEngineInfo& info) override;
    std::shared_ptr<platform::WebView> engineWebView() const override { return webView_; }

    // platform::WebViewNavigationDelegate.
    void decidePolicy(const platform::NavigationAction& action,
                      std::function<void(platform::NavigationPolicy)> decide) override;
    void didStartProvisionalNavigation() override;
    void didFinishNavigation() override;
    void didFailNavigation(const std::string& error, bool provisional) override;
    void webContentProcessDidTerminate() override;

    // The channel: one command array posted by the page (as an array or as JSON text).
    void didReceiveScriptMessage(const platform::ScriptMessageBody& body);

private:
    std::shared_ptr<platform::WebView> webView_;
    std::shared_ptr<platform::WebViewNavigationDelegate> extraNavigationDelegate_;
    std::shared_ptr<platform::WebViewUIDelegate> uiDelegate_;
};

}  // namespace velmora::testing
