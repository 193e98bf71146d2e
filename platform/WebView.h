#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/VLMJSON.h"
#include "platform/View.h"

namespace velmora::platform {

enum class NavigationType {
    LinkActivated,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other
};

// One navigation the web view asks about.
struct NavigationAction {
    NavigationType type = NavigationType::Other;
    std::string requestURL;
    std::string mainDocumentURL;
    // False when the target is a sub-frame; nothing when there is no target frame
    // (the page asked for a new window).
    std::optional<bool> targetIsMainFrame = true;
};

enum class NavigationPolicy { Allow, Cancel };

// The answer to one script evaluation: a JSON form of the script's value, or an error.
struct ScriptResult {
    std::optional<json::value> value;  // nothing for undefined / values without JSON form
    std::optional<std::string> error;
};
using ScriptCompletion = std::function<void(const ScriptResult&)>;

// Read-only bytes kept valid by their owner (a memory-mapped file, a buffer, ...).
struct SharedBytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::shared_ptr<const void> owner;
};

// One request on the application's own URL scheme. Answer it exactly once.
class SchemeTask {
public:
    virtual ~SchemeTask() = default;
    virtual const std::string& url() const = 0;
    virtual const std::string& method() const = 0;
    virtual const std::map<std::string, std::string>& requestHeaders() const = 0;
    virtual void respond(int status, const std::map<std::string, std::string>& headers,
                         std::vector<std::uint8_t> body) = 0;
    virtual void fail(const std::string& error) = 0;
    // A plain (non-HTTP) answer: MIME type and content length, no status line or headers. The
    // bytes are not copied where the backend can avoid it. Backends without a plain form answer
    // 200 with the content type.
    virtual void respondPlain(const std::string& mimeType, SharedBytes body) {
        respond(200, {{"Content-Type", mimeType}},
                std::vector<std::uint8_t>(body.data, body.data + body.size));
    }
};

// Serves the application scheme. Thread rules: called on the main thread; a task may be
// answered later, from the main thread.
class SchemeHandler {
public:
    virtual ~SchemeHandler() = default;
    virtual void startTask(const std::shared_ptr<SchemeTask>& task) = 0;
    virtual void stopTask(const std::shared_ptr<SchemeTask>& task) = 0;
};

// Events of one web view. Thread rules: called on the main thread.
class WebViewNavigationDelegate {
public:
    virtual ~WebViewNavigationDelegate() = default;
    virtual void decidePolicy(const NavigationAction& /*action*/,
                              std::function<void(NavigationPolicy)> decide) {
        decide(NavigationPolicy::Allow);
    }
    virtual void didStartProvisionalNavigation() {}
    virtual void didFinishNavigation() {}
    virtual void didFailNavigation(const std::string& /*error*/, bool /*provisional*/) {}
    virtual void webContentProcessDidTerminate() {}
};

class WebView;
struct WebViewConfiguration;

// Dialogs and windows the page asks for. Thread rules: main thread.
class WebViewUIDelegate {
public:
    virtual ~WebViewUIDelegate() = default;
    virtual void runAlert(const std::string& /*message*/, std::function<void()> done) { done(); }
    virtual void runConfirm(const std::string& /*message*/, std::function<void(bool)> done) {
        done(false);
    }
    virtual void runPrompt(const std::string& /*message*/, const std::string& /*defaultText*/,
                           std::function<void(std::optional<std::string>)> done) {
        done(std::nullopt);
    }
    // A new window for a navigation without target frame; nothing refuses it.
    virtual std::shared_ptr<WebView> createWebView(const NavigationAction& /*action*/) {
        return nullptr;
    }
    // The same request with the web view that asked and the configuration a new web view must be
    // created with (the requester's, related to it). The backend loads the action's request in
    // the web view returned. Backends call this form.
    virtual std::shared_ptr<WebView> createWindowWebView(WebView& /*requester*/,
                                                         const WebViewConfiguration& /*config*/,
                                                         const NavigationAction& action) {
        return createWebView(action);
    }
    virtual void webViewDidClose(WebView& /*webView*/) {}
};

// What the page posted on a channel. A posted string arrives as itself: the page library posts
// its commands as JSON text, and handing that over re-encoded would cost a copy and a parse.
struct ScriptMessageBody {
    std::string text;       // the string itself, or the JSON text of anything else
    bool isString = false;  // whether the page posted a string
};

// Messages the page posts on a named channel.
using ScriptMessageHandler =
    std::function<void(const std::string& channel, const ScriptMessageBody& body)>;

// A group of web views sharing web content processes, cookies and storage. Backends derive
// their own; a plain one means "the backend's default group".
class ProcessPool {
public:
    virtual ~ProcessPool() = default;
};

struct UserScript {
    std::string source;
    bool mainFrameOnly = true;  // always injected at document start
};

// What a web view is created with. Backends read `preferences` for the switches they
// support (names as the engine's preferences) and ignore the rest.
struct WebViewConfiguration {
    std::vector<UserScript> userScripts;
    std::map<std::string, ScriptMessageHandler> messageHandlers;
    std::map<std::string, std::shared_ptr<SchemeHandler>> schemeHandlers;
    json::object preferences;
    std::string applicationNameForUserAgent;
    std::optional<std::string> customUserAgent;
    std::shared_ptr<ProcessPool> processPool;  // nothing: the backend's default group
    // A window the page opened: the web view that opened it (shares its web content process).
    std::weak_ptr<WebView> relatedWebView;
};

// The web view port: small and backend-neutral.
// Thread rules: main thread only (completions also arrive on the main thread).
class WebView : public View {
public:
    virtual void addScriptMessageHandler(const std::string& channel,
                                         ScriptMessageHandler handler) = 0;
    virtual void removeScriptMessageHandler(const std::string& channel) = 0;
    virtual void addUserScript(const UserScript& script) = 0;
    virtual void evaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;

    virtual void loadRequest(const std::string& url, double timeoutSeconds) = 0;
    // A file URL, readable together with everything under the folder URL.
    virtual void loadFileURL(const std::string& url, const std::string& readAccessFolderURL) = 0;
    virtual void loadHTMLString(const std::string& html,
                                const std::optional<std::string>& baseURL) = 0;
    virtual void reload() = 0;
    virtual bool canLoadFileURLs() const = 0;

    virtual std::optional<std::string> URL() const = 0;
    virtual std::optional<std::string> title() const = 0;

    virtual void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) = 0;
    virtual void setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) = 0;
    // Late preference changes (see WebViewConfiguration::preferences).
    virtual void updatePreferences(const json::object& preferences) = 0;
    // Saves what the web view shows as a PNG file; done(false) where snapshots are unsupported.
    virtual void takeSnapshot(const std::string& /*pngPath*/, std::function<void(bool)> done) {
        done(false);
    }
};

}  // namespace velmora::platform
