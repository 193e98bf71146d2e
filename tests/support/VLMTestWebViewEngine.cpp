/*
 * Drives a simulated platform web view as a web view engine plugin. The registry factory builds
 * the engine, and pluginInitialize then wires the "velmora" script channel and makes the engine
 * the web view's navigation delegate. Channel messages are parsed as JSON command arrays and
 * executed by the host view controller's command queue. Navigation requests are put to each of the
 * host's plugins for a vote. Start and finish of a navigation are rebroadcast as reset and
 * page-load notifications. pluginInitialize needs the engine to be owned by a shared_ptr already,
 * since it calls weak_from_this and shared_from_this.
 */
#include "tests/support/VLMTestWebViewEngine.h"

#include "bridge/VLMCommandQueue.h"
#include "host/VLMLog.h"
#include "host/VLMURL.h"
#include "host/VLMViewController.h"
#include "platform/Platform.h"

namespace velmora::testing {

VLMTestWebViewEngine::VLMTestWebViewEngine(
    platform::Rect frame, const std::optional<platform::WebViewConfiguration>& configuration)
    : webView_(platform::current().createWebView(
          frame, configuration.value_or(platform::WebViewConfiguration{}))) {}

void VLMTestWebViewEngine::registerIn(VLMPluginRegistry& registry, const std::string& className) {
    // The factory builds a new engine on each call, so every host gets its own web view.
    registry.addEngine(className, [](platform::Rect frame,
                                     const std::optional<platform::WebViewConfiguration>& c) {
        return std::make_shared<VLMTestWebViewEngine>(frame, c);
    });
}

void VLMTestWebViewEngine::pluginInitialize() {
    // The handler keeps only a weak reference, so the web view's handler table does not keep the
    // engine alive, and messages that arrive after the engine is gone are ignored.
    std::weak_ptr<VLMPlugin> weakSelf = weak_from_this();
    webView_->addScriptMessageHandler(
        "velmora", [weakSelf](const std::string&, const platform::ScriptMessageBody& body) {
            // The cast is needed because weak_from_this yields the VLMPlugin base, and this object
            // is always an engine.
            if (auto self = std::static_pointer_cast<VLMTestWebViewEngine>(weakSelf.lock()))
                self->didReceiveScriptMessage(body);
        });
    // The aliasing constructor shares the engine's ownership while pointing at the delegate base,
    // so no second owner of the object is created.
    std::shared_ptr<platform::WebViewNavigationDelegate> asDelegate(
        shared_from_this(), static_cast<platform::WebViewNavigationDelegate*>(this));
    webView_->setNavigationDelegate(asDelegate);
}

void VLMTestWebViewEngine::didReceiveScriptMessage(const platform::ScriptMessageBody& body) {
    // Text that is not JSON is logged and dropped, so nothing reaches the queue.
    auto commandArray = parseJSON(body.text, true);
    if (!commandArray) {
        VLMLog("ERROR: Command message dropped: not JSON.");
        return;
    }
    auto command = VLMInvokedUrlCommand::commandFromJson(std::move(*commandArray));
    auto host = viewController();
    // A command that commandFromJson rejects, or one that arrives while no view controller is
    // attached, is dropped here without being executed.
    if (command && host) host->commandQueue()->execute(*command);
}

void VLMTestWebViewEngine::loadRequest(const VLMURLRequest& request) {
    // A request the engine cannot load is replaced by an error page that names the URL; it is
    // never passed to the web view.
    if (!canLoadRequest(request)) {
        loadHTMLString("<!doctype html><title>Error</title><p>The WebView engine cannot load " +
                           request.url + "</p>",
                       std::nullopt);
        return;
    }
    if (isFileURL(request.url)) {
        std::string url = request.url;
        // Read access covers the file's folder. The cut falls one past the last '/' of the path
        // part, which excludes the query and fragment, so a slash inside either of them cannot
        // move the cut.
        std::string folder = url.substr(0, pathOfRelativeURL(url).rfind('/') + 1);
        webView_->loadFileURL(url, folder);
        return;
    }
    // Other URLs go straight to the web view with the request's timeout.
    webView_->loadRequest(request.url, request.timeoutInterval);
}

void VLMTestWebViewEngine::loadHTMLString(const std::string& html,
                                          const std::optional<std::string>& baseURL) {
    webView_->loadHTMLString(html, baseURL);
}

void VLMTestWebViewEngine::evaluateJavaScript(const std::string& javaScript,
                                              platform::ScriptCompletion completion) {
    webView_->evaluateJavaScript(javaScript, std::move(completion));
}

std::optional<std::string> VLMTestWebViewEngine::URL() const {
    return webView_->URL();
}

bool VLMTestWebViewEngine::canLoadRequest(const VLMURLRequest& request) const {
    // Only file URLs depend on what the web view can do; every other URL is reported as loadable.
    return !isFileURL(request.url) || webView_->canLoadFileURLs();
}

// Handlers from the info are added alongside the "velmora" channel, and the engine keeps its own
// shared copies of the delegates it is given.
void VLMTestWebViewEngine::updateWithInfo(const VLMWebViewEngineInfo& info) {
    for (const auto& [name, handler] : info.scriptMessageHandlers)
        webView_->addScriptMessageHandler(name, handler);
    if (info.navigationDelegate) {
        extraNavigationDelegate_ = info.navigationDelegate;
        webView_->setNavigationDelegate(info.navigationDelegate);
    }
    if (info.uiDelegate) {
        uiDelegate_ = info.uiDelegate;
        webView_->setUIDelegate(info.uiDelegate);
    }
    if (info.webViewPreferences) webView_->updatePreferences(*info.webViewPreferences);
}

void VLMTestWebViewEngine::decidePolicy(const platform::NavigationAction& action,
                                        std::function<void(platform::NavigationPolicy)> decide) {
    auto host = viewController();
    // A plugin that returns no value abstains, so this flag only records whether some plugin
    // expressed an opinion.
    bool anyVoted = false;
    if (host) {
        auto request = VLMURLRequest::requestWithURL(action.requestURL);
        // An empty main document URL leaves the value that requestWithURL set.
        if (!action.mainDocumentURL.empty()) request.mainDocumentURL = action.mainDocumentURL;
        // Plugins are asked in the map's iteration order. The first refusal cancels at once
        // without asking the rest, while an allow does not end the loop, so a later refusal still
        // wins.
        for (const auto& [name, plugin] : host->pluginObjects()) {
            auto vote = plugin->shouldOverrideLoadWithRequest(request, action.type);
            if (!vote) continue;
            anyVoted = true;
            if (!*vote) return decide(platform::NavigationPolicy::Cancel);
        }
    }
    // The load goes ahead when at least one plugin allowed it and none refused, or when the URL is
    // a file URL. Anything else, such as an https link that no plugin votes on, is posted as an
    // open-URL notification with no sender and cancelled in the web view.
    if (anyVoted || isFileURL(action.requestURL)) return decide(platform::NavigationPolicy::Allow);
    platform::notificationCenter().post(std::string(kVLMPluginHandleOpenURLNotification), nullptr,
                                        action.requestURL);
    decide(platform::NavigationPolicy::Cancel);
}

void VLMTestWebViewEngine::didStartProvisionalNavigation() {
    // The web view is posted as both sender and payload, so observers can filter on this engine's
    // view.
    platform::notificationCenter().post(std::string(kVLMPluginResetNotification), webView_.get(),
                                        webView_);
}

void VLMTestWebViewEngine::didFinishNavigation() {
    platform::notificationCenter().post(std::string(kVLMPageDidLoadNotification), webView_.get(),
                                        webView_);
}

void VLMTestWebViewEngine::didFailNavigation(const std::string& error, bool) {
    VLMLogf("Failed to load webpage with error: %@", error);
}

void VLMTestWebViewEngine::webContentProcessDidTerminate() {
    // When the content process ends, the current page is reloaded.
    webView_->reload();
}

}  // namespace velmora::testing
