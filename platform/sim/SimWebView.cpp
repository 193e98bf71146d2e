/*
 * Simulates a web view for tests. Each script given to evaluateJavaScript is recorded and run
 * against a small page model in runPageScript. That model parses nativeCallback calls into
 * callbacks, notes the names of fired document events, and answers fetch scripts with the JSON of
 * commands the test queued. Completions wait in pendingCompletions_ and are answered together by
 * flushCompletions on a later run-loop turn, and a weak pointer to alive_ stops that turn from
 * touching a destroyed view. Loads only record what was asked for, and delegate events happen only
 * when a simulate method is called.
 */
#include "platform/sim/SimWebView.h"

#include <cstdlib>

namespace velmora::platform::sim {
namespace {

constexpr std::string_view kCallbackPrefix = "velmora.require('velmora/exec').nativeCallback('";
constexpr std::string_view kEvalAndFetchPrefix =
    "try{velmora.require('velmora/exec').nativeEvalAndFetch(function(){";
constexpr std::string_view kEvalAndFetchSuffix =
    "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
constexpr std::string_view kFetchMessages = "velmora.require('velmora/exec').nativeFetchMessages()";
constexpr std::string_view kFireDocumentEvent = "velmora.fireDocumentEvent('";

}  // namespace

// Copies the configuration's user scripts and message handlers into the lists the test reads, so
// later add and remove calls change those copies and leave configuration as it was passed.
SimWebView::SimWebView(RunLoop& loop, Rect frame, WebViewConfiguration config)
    : configuration(std::move(config)), loop_(loop) {
    state.frame = frame;
    userScripts = configuration.userScripts;
    messageHandlers = configuration.messageHandlers;
}

void SimWebView::addScriptMessageHandler(const std::string& channel, ScriptMessageHandler handler) {
    // Replaces any handler already on the channel, so each channel has at most one handler.
    messageHandlers[channel] = std::move(handler);
}

void SimWebView::removeScriptMessageHandler(const std::string& channel) {
    messageHandlers.erase(channel);
}

void SimWebView::updatePreferences(const json::object& preferences) {
    // Merges key by key: keys absent from preferences keep their earlier values.
    for (const auto& [key, value] : preferences) configuration.preferences[key] = value;
}

// Worked case: for the prefix followed by cb7',1,{"a":2},0, 0) the result has id cb7, status 1,
// keepCallback false and message {"a":2}. A missing separator, a wrong tail or bad JSON gives
// nothing.
std::optional<DeliveredCallback> SimWebView::parseCallbackScript(std::string_view script) {
    if (!script.starts_with(kCallbackPrefix)) return std::nullopt;
    std::string_view rest = script.substr(kCallbackPrefix.size());
    size_t idEnd = rest.find("',");
    if (idEnd == std::string_view::npos) return std::nullopt;
    DeliveredCallback cb;
    cb.callbackId = std::string(rest.substr(0, idEnd));
    rest.remove_prefix(idEnd + 2);
    size_t statusEnd = rest.find(',');
    if (statusEnd == std::string_view::npos) return std::nullopt;
    // atoi reports no failure, so a status that is not a number reads as 0.
    cb.status = std::atoi(std::string(rest.substr(0, statusEnd)).c_str());
    rest.remove_prefix(statusEnd + 1);
    // The tail is ",K, 0)"; the message is everything before it.
    if (!rest.ends_with(", 0)") || rest.size() < 6) return std::nullopt;
    rest.remove_suffix(4);
    // K is the single character just before the removed tail, and only '1' keeps the callback.
    cb.keepCallback = rest.back() == '1';
    rest.remove_suffix(2);  // ",K"
    // Large structured results arrive as JSON.parse('...') of their JSON text.
    std::string unescaped;
    constexpr std::string_view kParseOpen = "JSON.parse('", kParseClose = "')";
    if (rest.starts_with(kParseOpen) && rest.ends_with(kParseClose)) {
        std::string_view quoted =
            rest.substr(kParseOpen.size(), rest.size() - kParseOpen.size() - kParseClose.size());
        for (size_t i = 0; i < quoted.size(); ++i) {
            if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
            unescaped.push_back(quoted[i]);
        }
        // rest now views unescaped, which lives until the function returns, so the view stays
        // valid through parseJSON.
        rest = unescaped;
    }
    auto message = parseJSON(rest, true);
    if (!message) return std::nullopt;
    cb.message = std::move(*message);
    return cb;
}

std::string SimWebView::takePageQueue() {
    // An empty queue answers with empty text, not "[]".
    if (pageQueue.empty()) return {};
    json::array batch;
    // Drains the queue in order into one array, so two queued commands come back as the text
    // [[...],[...]].
    while (!pageQueue.empty()) {
        batch.push_back(std::move(pageQueue.front()));
        pageQueue.pop_front();
    }
    // If writing fails, the queue is still emptied and the answer is empty text.
    return writeJSON(batch).value_or("");
}

ScriptResult SimWebView::runPageScript(const std::string& script) {
    // A nullopt answer falls through to the page model below.
    if (scriptHandler) {
        if (auto answer = scriptHandler(script)) return *answer;
    }
    if (script.starts_with(kCallbackPrefix)) {
        // With parsing off, the script is still in evaluatedScripts, because evaluateJavaScript
        // records it before running it.
        if (!parseCallbacks) return {};
        // A nativeCallback script that does not parse is dropped without notice, and the result is
        // empty either way.
        if (auto cb = parseCallbackScript(script)) callbacks.push_back(std::move(*cb));
        return {};
    }
    std::string_view s = script;
    if (s.starts_with(kEvalAndFetchPrefix) && s.ends_with(kEvalAndFetchSuffix)) {
        std::string_view body =
            s.substr(kEvalAndFetchPrefix.size(),
                     s.size() - kEvalAndFetchPrefix.size() - kEvalAndFetchSuffix.size());
        if (size_t at = body.find(kFireDocumentEvent); at != std::string_view::npos) {
            std::string_view name = body.substr(at + kFireDocumentEvent.size());
            // The name is the text up to the next quote. With no closing quote, find gives npos
            // and the rest of the body is taken.
            documentEvents.emplace_back(name.substr(0, name.find('\'')));
        }
        // Every eval-and-fetch also drains the queue, whether or not it fired an event.
        return ScriptResult{json::value(json::string(takePageQueue())), std::nullopt};
    }
    // Must match exactly, so any extra space or semicolon falls through to the empty result.
    if (s == kFetchMessages)
        return ScriptResult{json::value(json::string(takePageQueue())), std::nullopt};
    return {};
}

void SimWebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    // The script is recorded and run at once, even without a completion. Only the answer waits.
    evaluatedScripts.push_back(script);
    ScriptResult result = runPageScript(script);
    if (!completion) return;
    // Only the first completion of a batch posts a flush. Later ones join the list until it runs,
    // so one run-loop turn answers all of them in call order.
    if (pendingCompletions_.empty()) {
        std::weak_ptr<bool> alive = alive_;
        // The task captures a raw this. Once the view is destroyed, alive_ is freed and the
        // expired weak pointer turns the task into a no-op.
        loop_.post([this, alive] {
            if (!alive.expired()) flushCompletions();
        });
    }
    pendingCompletions_.emplace_back(std::move(completion), std::move(result));
}

void SimWebView::flushCompletions() {
    // The lists trade places rather than being dropped, so they keep their room from one flush
    // to the next (a completion may evaluate again, and even flush).
    auto ready = std::move(pendingCompletions_);
    pendingCompletions_ = std::move(spareCompletions_);
    // The cleared spare becomes the new pending list, so a completion that evaluates again starts
    // a new batch, and that batch posts its own flush.
    pendingCompletions_.clear();
    for (auto& [completion, result] : ready) completion(result);
    ready.clear();
    // Keeps whichever buffer is larger as the spare for the next flush.
    if (ready.capacity() > spareCompletions_.capacity()) spareCompletions_ = std::move(ready);
}

void SimWebView::loadRequest(const std::string& requestURL, double timeoutSeconds) {
    // Both lists grow together, so loadedURLs and loadTimeouts stay the same length and
    // index-aligned.
    loadedURLs.push_back(requestURL);
    loadTimeouts.push_back(timeoutSeconds);
    url = requestURL;
    // A new page has no title until simulateLoadFinish sets one.
    pageTitle.reset();
}

void SimWebView::loadFileURL(const std::string& fileURL, const std::string&) {
    // The read-access folder is ignored, and file loads record a timeout of 0.
    loadRequest(fileURL, 0);
}

void SimWebView::loadHTMLString(const std::string& html,
                                const std::optional<std::string>& baseURL) {
    lastHTML = html;
    lastHTMLBaseURL = baseURL;
    // Leaves loadedURLs untouched. With no base URL, URL() reports about:blank.
    url = baseURL.value_or("about:blank");
    pageTitle.reset();
}

void SimWebView::postMessage(const std::string& channel, const std::string& bodyJSON) {
    auto it = messageHandlers.find(channel);
    // A message on a channel with no handler is dropped.
    if (it == messageHandlers.end()) return;
    auto handler = it->second;  // the handler may change the table
    // The raw text goes through by default. Only a body that starts with a quote and parses as a
    // JSON string is replaced by the decoded string with the flag true, so the text "hi" with its
    // quotes arrives as hi.
    platform::ScriptMessageBody body{bodyJSON, false};
    if (bodyJSON.starts_with('"')) {
        if (auto posted = parseJSON(bodyJSON, true); posted && posted->is_string())
            body = {std::string(posted->get_string()), true};
    }
    handler(channel, body);
}

void SimWebView::simulateLoadStart() {
    // The delegate is held weakly, and once it is gone the event is dropped.
    if (auto d = navigationDelegate.lock()) d->didStartProvisionalNavigation();
}

void SimWebView::simulateLoadFinish(std::optional<std::string> title) {
    // The title is set before the delegate hears of the load, so the delegate already sees it.
    pageTitle = std::move(title);
    if (auto d = navigationDelegate.lock()) d->didFinishNavigation();
}

void SimWebView::simulateLoadFailure(const std::string& error, bool provisional) {
    if (auto d = navigationDelegate.lock()) d->didFailNavigation(error, provisional);
}

void SimWebView::simulateProcessTerminated() {
    // A terminated page loses its title, just as a new load does.
    pageTitle.reset();
    if (auto d = navigationDelegate.lock()) d->webContentProcessDidTerminate();
}

std::optional<NavigationPolicy> SimWebView::simulateNavigation(const NavigationAction& action) {
    auto d = navigationDelegate.lock();
    // With no delegate, navigation is allowed.
    if (!d) return NavigationPolicy::Allow;
    // A delegate may decide later; the answer then is not returned here.
    auto decided = std::make_shared<std::optional<NavigationPolicy>>();
    d->decidePolicy(action, [decided](NavigationPolicy p) { *decided = p; });
    // A delegate that answers inside decidePolicy has its answer returned here. One that answers
    // later leaves decided empty, so nullopt is returned.
    return *decided;
}

}  // namespace velmora::platform::sim
