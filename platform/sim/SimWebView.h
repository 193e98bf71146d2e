#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/VLMJSON.h"
#include "platform/RunLoop.h"
#include "platform/sim/SimViews.h"

namespace velmora::platform::sim {

// One nativeCallback call as the page received it.
struct DeliveredCallback {
    std::string callbackId;
    int status = 0;
    json::value message;
    bool keepCallback = false;
};

// A scriptable web view with a small page model standing in for the page library:
// - every evaluated script is recorded;
// - "nativeCallback(...)" calls are parsed into `callbacks`;
// - "velmora.fireDocumentEvent('name'...)" inside evaluated scripts lands in `documentEvents`;
// - nativeEvalAndFetch / nativeFetchMessages answer with the commands the test queued
//   (queueCommand) as JSON text, or "" when none wait;
// - `scriptHandler`, when set, answers any script first (return nothing to fall through).
// Completions arrive on a later turn of the run loop, as on a real web view. Load events
// happen only when the test triggers them.
// Thread rules: main thread only.
class SimWebView : public SimViewImpl<WebView> {
public:
    SimWebView(RunLoop& loop, Rect frame, WebViewConfiguration configuration);

    // Port.
    void addScriptMessageHandler(const std::string& channel, ScriptMessageHandler handler) override;
    void removeScriptMessageHandler(const std::string& channel) override;
    void addUserScript(const UserScript& script) override { userScripts.push_back(script); }
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    void loadRequest(const std::string& url, double timeoutSeconds) override;
    void loadFileURL(const std::string& url, const std::string& readAccessFolderURL) override;
    void loadHTMLString(const std::string& html,
                        const std::optional<std::string>& baseURL) override;
    void reload() override { ++reloads; }
    bool canLoadFileURLs() const override { return fileURLsLoadable; }
    std::optional<std::string> URL() const override { return url; }
    std::optional<std::string> title() const override { return pageTitle; }
    void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) override {
        navigationDelegate = std::move(delegate);
    }
    void setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) override {
        uiDelegate = std::move(delegate);
    }
    void updatePreferences(const json::object& preferences) override;

    // Test side: the page.
    // The JSON text of what the page posts; a JSON string arrives as the string itself.
    void postMessage(const std::string& channel, const std::string& bodyJSON);
    void queueCommand(json::array commandArray) { pageQueue.push_back(std::move(commandArray)); }
    // Test side: loading and navigation events.
    void simulateLoadStart();
    void simulateLoadFinish(std::optional<std::string> title = std::string("Page"));
    void simulateLoad() {
        simulateLoadStart();
        simulateLoadFinish();
    }
    void simulateLoadFailure(const std::string& error, bool provisional = false);
    void simulateProcessTerminated();
    std::optional<NavigationPolicy> simulateNavigation(const NavigationAction& action);

    // What the test reads.
    WebViewConfiguration configuration;
    std::vector<UserScript> userScripts;
    std::map<std::string, ScriptMessageHandler> messageHandlers;
    std::vector<std::string> evaluatedScripts;
    std::vector<DeliveredCallback> callbacks;
    std::vector<std::string> documentEvents;
    std::vector<std::string> loadedURLs;  // requests and file URLs, in order
    std::vector<double> loadTimeouts;
    std::optional<std::string> lastHTML;
    std::optional<std::string> lastHTMLBaseURL;
    std::optional<std::string> url;
    std::optional<std::string> pageTitle;
    int reloads = 0;
    // Off: nativeCallback scripts are only recorded, not parsed into `callbacks` (benchmarks).
    bool parseCallbacks = true;
    bool fileURLsLoadable = true;
    std::deque<json::array> pageQueue;
    std::function<std::optional<ScriptResult>(const std::string& script)> scriptHandler;
    std::weak_ptr<WebViewNavigationDelegate> navigationDelegate;
    std::weak_ptr<WebViewUIDelegate> uiDelegate;

    // Parses "velmora.require('velmora/exec').nativeCallback('id',s,msg,k, 0)"; nothing for
    // other scripts.
    static std::optional<DeliveredCallback> parseCallbackScript(std::string_view script);

private:
    ScriptResult runPageScript(const std::string& script);
    std::string takePageQueue();
    void flushCompletions();

    RunLoop& loop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Completions wait here and are answered together on the next turn of the run loop.
    std::vector<std::pair<ScriptCompletion, ScriptResult>> pendingCompletions_;
    std::vector<std::pair<ScriptCompletion, ScriptResult>> spareCompletions_;
};

}  // namespace velmora::platform::sim
