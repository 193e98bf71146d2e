#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/VLMPlugin.h"
#include "bridge/VLMWebViewEngineProtocol.h"
#include "platform/NotificationCenter.h"
#include "platform/WebView.h"

namespace velmora {

class VLMURLSchemeHandler;

// One web content process pool for every web view of the process, so they share cookies and
// storage. Thread rules: sharedFactory() may be called from any thread (created once);
// sharedProcessPool() is immutable afterwards.
class VLMWebViewProcessPoolFactory {
public:
    static VLMWebViewProcessPoolFactory& sharedFactory();
    std::shared_ptr<platform::ProcessPool> sharedProcessPool() const { return sharedPool_; }

private:
    VLMWebViewProcessPoolFactory();
    std::shared_ptr<platform::ProcessPool> sharedPool_;
};

// The web view the application runs in, over the web view port: its configuration from the
// preferences, file-URL or application-scheme mode, the "velmora" command channel, the plugins'
// vote on navigations, page-start and page-load notifications, the error page of a failed load,
// and reloads when the web content was lost. It is itself a plugin, registered first by the host.
// Thread rules: main thread only (the port calls its delegates there).
class VLMWebViewEngine : public VLMPlugin,
                         public VLMWebViewEngineProtocol,
                         public platform::WebViewNavigationDelegate {
public:
    VLMWebViewEngine(platform::Rect frame,
                     const std::optional<platform::WebViewConfiguration>& configuration);
    ~VLMWebViewEngine() override;

    // Makes "VLMWebViewEngine" (and the given class names) create this engine.
    static void registerIn(VLMPluginRegistry& registry,
                           const std::string& className = "VLMWebViewEngine");

    const VLMActionTable& actionTable() const override;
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
    std::shared_ptr<platform::WebView> engineWebView() const override { return engineWebView_; }

    // Configuration from preferences (the port's preference names are the engine's).
    platform::WebViewConfiguration createConfigurationFromSettings(
        const VLMSettings* settings) const;
    void updateSettings(const json::object& settings);

    bool vlmIsFileScheme() const { return vlmIsFileScheme_; }
    const std::optional<std::string>& VLM_ASSETS_URL() const { return assetsURL_; }
    const std::shared_ptr<VLMURLSchemeHandler>& schemeHandler() const { return schemeHandler_; }

    // Reloading lost content.
    void onAppWillEnterForeground();
    bool shouldReloadWebView() const;
    static bool shouldReloadWebView(const std::optional<std::string>& url,
                                    const std::optional<std::string>& title);

    // The command channel: one command array, posted as an array or as its JSON text.
    void didReceiveScriptMessage(const platform::ScriptMessageBody& body);
    static bool defaultResourcePolicyForURL(const std::string& url);

    // platform::WebViewNavigationDelegate.
    void decidePolicy(const platform::NavigationAction& action,
                      std::function<void(platform::NavigationPolicy)> decide) override;
    void didStartProvisionalNavigation() override;
    void didFinishNavigation() override;
    void didFailNavigation(const std::string& error, bool provisional) override;
    void webContentProcessDidTerminate() override;

    // Plugin command: argument 0 as a boolean turns swipe navigation on or off.
    void allowsBackForwardNavigationGestures(const VLMInvokedUrlCommand& command);

private:
    void failedNavigation(const std::string& error);

    std::optional<platform::WebViewConfiguration> configuration_;
    std::shared_ptr<platform::WebView> engineWebView_;
    std::shared_ptr<platform::WebViewNavigationDelegate> extraNavigationDelegate_;
    std::shared_ptr<platform::WebViewUIDelegate> uiDelegate_;
    std::shared_ptr<VLMURLSchemeHandler> schemeHandler_;
    std::optional<std::string> assetsURL_;
    bool vlmIsFileScheme_ = true;
    // The error page is loading: a failure of it does not load it again.
    bool loadingErrorPage_ = false;
    // loadHTMLString without a base URL is under way: its about:blank navigation is allowed.
    bool htmlLoadPending_ = false;
    platform::NotificationToken foregroundObserver_;
};

}  // namespace velmora
