/*
 * Test doubles for the presentation, URL and gesture services, plus helpers that drive a web
 * view's UI delegate. SimPresenter keeps every alert and presented view so a test can read them
 * and answer as a user. The open alert is the newest one unanswered whose callback is still set.
 * simulateWindowOpen follows the new-window path: the opener's UI delegate creates the view, then
 * the new view's navigation decision gates the load.
 */
#include "platform/sim/SimUIServices.h"

#include <algorithm>

namespace velmora::platform::sim {

void SimPresenter::presentAlert(const AlertRequest& request,
                                std::function<void(const AlertAnswer&)> done) {
    auto alert = std::make_shared<Alert>();
    alert->request = request;
    alert->done = std::move(done);
    // Answered alerts stay in the list, so tests can inspect them afterwards.
    alerts_.push_back(std::move(alert));
}

std::shared_ptr<SimPresenter::Alert> SimPresenter::openAlert() const {
    for (auto it = alerts_.rbegin(); it != alerts_.rend(); ++it)
        if (!(*it)->answered && (*it)->done) return *it;
    return nullptr;
}

bool SimPresenter::answer(const AlertAnswer& answer) {
    auto alert = openAlert();
    if (!alert) return false;
    alert->answered = true;
    // The callback is taken out and cleared before it runs, so the alert cannot be answered twice
    // and any alert it presents becomes the open one.
    auto done = std::move(alert->done);
    alert->done = nullptr;
    done(answer);
    return true;
}

bool SimPresenter::tapButton(std::size_t index, std::optional<std::string> text) {
    auto alert = openAlert();
    if (!alert || index >= alert->request.buttons.size()) return false;
    // Text precedence is the typed text, then the field's default, then empty: tapButton(1) with
    // default "x" answers {1, "x"}; an index past the buttons returns false.
    std::string typed = text.value_or(alert->request.textFieldDefault.value_or(""));
    return answer(AlertAnswer{index, std::move(typed)});
}

bool SimPresenter::dismissOpenAlert() {
    auto alert = openAlert();
    if (!alert) return false;
    // An empty button index stands for leaving without a button; the field's default is still
    // reported as the text.
    return answer(AlertAnswer{std::nullopt, alert->request.textFieldDefault.value_or("")});
}

void SimPresenter::forgetAlerts() {
    // Dropping the callbacks without calling them, as a presenter torn down would.
    for (auto& alert : alerts_) alert->done = nullptr;
}

void SimPresenter::presentView(std::shared_ptr<View> view, std::function<void()> closedByUser) {
    presented_.push_back(Presented{std::move(view), std::move(closedByUser)});
}

// Only the first matching entry is removed and counted; unknown views change nothing, and
// closedByUser is not called.
void SimPresenter::dismissView(const std::shared_ptr<View>& view) {
    auto it = std::find_if(presented_.begin(), presented_.end(),
                           [&](const Presented& p) { return p.view == view; });
    if (it == presented_.end()) return;
    presented_.erase(it);
    ++dismissCount;
}

std::vector<std::shared_ptr<View>> SimPresenter::presentedViews() const {
    std::vector<std::shared_ptr<View>> views;
    for (const auto& p : presented_) views.push_back(p.view);
    return views;
}

bool SimPresenter::closeByUser(const std::shared_ptr<View>& view) {
    auto it = std::find_if(presented_.begin(), presented_.end(),
                           [&](const Presented& p) { return p.view == view; });
    if (it == presented_.end()) return false;
    // The entry is erased before its callback runs, so the callback already sees the view as gone.
    auto closed = std::move(it->closedByUser);
    presented_.erase(it);
    if (closed) closed();
    return true;
}

LongPressFixResult SimGestureSupport::suppressLongPress(WebView& webView,
                                                        const LongPressOptions& options) {
    // Records the call only when the configured result is Installed; any result is returned
    // unchanged.
    if (result == LongPressFixResult::Installed) installed.push_back({&webView, options});
    return result;
}

// The platform and the returned struct share the same objects, so the test reads what the platform
// used.
SimUIServices SimUIServices::install(Platform& platform) {
    SimUIServices services;
    platform.setPresenter(services.presenter);
    platform.setURLOpener(services.urlOpener);
    platform.setGestureSupport(services.gestures);
    return services;
}

std::shared_ptr<SimWebView> simulateWindowOpen(const std::shared_ptr<SimWebView>& opener,
                                               NavigationAction action) {
    auto delegate = opener->uiDelegate.lock();
    // The UI delegate is held weakly; with none left, no window opens.
    if (!delegate) return nullptr;
    WebViewConfiguration configuration = opener->configuration;
    configuration.relatedWebView = opener;
    action.targetIsMainFrame = std::nullopt;  // no target frame: a new window
    auto created = delegate->createWindowWebView(*opener, configuration, action);
    // Only a SimWebView counts; a delegate returning null or another kind yields null.
    auto window = std::dynamic_pointer_cast<SimWebView>(created);
    if (!window) return nullptr;
    // The second action describes the load inside the new window: main frame, with the request as
    // its main document.
    NavigationAction inWindow = action;
    inWindow.targetIsMainFrame = true;
    inWindow.mainDocumentURL = action.requestURL;
    if (window->simulateNavigation(inWindow) == NavigationPolicy::Allow)
        window->loadRequest(action.requestURL, 60);
    return window;
}

void simulateWindowClose(SimWebView& view) {
    if (auto delegate = view.uiDelegate.lock()) delegate->webViewDidClose(view);
}

}  // namespace velmora::platform::sim
