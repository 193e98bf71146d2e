#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/VLMJSON.h"
#include "platform/WebView.h"

namespace velmora {

enum class VLMURLRequestCachePolicy {
    UseProtocolCachePolicy,
    ReloadIgnoringLocalCacheData,
    ReturnCacheDataElseLoad
};

// A request to load a URL. A plain value.
struct VLMURLRequest {
    std::string url;
    VLMURLRequestCachePolicy cachePolicy = VLMURLRequestCachePolicy::UseProtocolCachePolicy;
    double timeoutInterval = 60.0;
    // For navigations: the URL of the main document of the frame that navigates (absent when
    // unknown), so a top-level navigation can be told from a frame's.
    std::optional<std::string> mainDocumentURL = std::nullopt;

    static VLMURLRequest requestWithURL(std::string url) {
        VLMURLRequest request;
        request.url = std::move(url);
        return request;
    }
};

// Late additions handed to an engine with updateWithInfo (each optional).
struct VLMWebViewEngineInfo {
    std::map<std::string, platform::ScriptMessageHandler> scriptMessageHandlers;
    std::shared_ptr<platform::WebViewNavigationDelegate> navigationDelegate;
    std::shared_ptr<platform::WebViewUIDelegate> uiDelegate;
    std::optional<json::object> webViewPreferences;
};

// What the host and plugins call on any web view engine. Engines are created by class name
// through the plugin registry (VLMPluginRegistry::addEngine); an engine that is also a
// VLMPlugin is registered as one.
// Thread rules: main thread only; completions arrive on the main thread.
class VLMWebViewEngineProtocol {
public:
    virtual ~VLMWebViewEngineProtocol() = default;

    virtual void loadRequest(const VLMURLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html,
                                const std::optional<std::string>& baseURL) = 0;
    virtual void evaluateJavaScript(const std::string& javaScript,
                                    platform::ScriptCompletion completion) = 0;
    virtual std::optional<std::string> URL() const = 0;
    virtual bool canLoadRequest(const VLMURLRequest& request) const = 0;
    virtual void updateWithInfo(const VLMWebViewEngineInfo& info) = 0;
    virtual std::shared_ptr<platform::WebView> engineWebView() const = 0;
};

}  // namespace velmora
