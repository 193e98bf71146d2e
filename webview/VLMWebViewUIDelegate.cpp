/*
 * Turns the page's alert, confirm and prompt calls into native alerts, and keeps the windows the
 * page opens. Each dialog wraps the page's completion in a shared OnceAnswer that the presenter's
 * callback holds. The completion therefore runs once: with the button's value, or with the
 * dialog's cancel value when that callback is dropped or no presenter exists. A window opened for
 * the page gets this delegate as its UI delegate and a WindowNavigationDelegate that hands its
 * navigation decisions to the main navigation delegate. windows_ holds both until the presenter
 * reports the window gone or the page closes it.
 */
#include "webview/VLMWebViewUIDelegate.h"

#include <algorithm>
#include <utility>

#include "host/VLMLog.h"
#include "host/VLMSettings.h"
#include "platform/Platform.h"
#include "platform/Presentation.h"

namespace velmora {

namespace {

// Calls the page's completion exactly once: with the first answer given, or with the fallback
// when the last holder goes away unanswered (an alert dropped by its presenter must not leave
// the page's script waiting forever).
template <typename T>
class OnceAnswer {
public:
    OnceAnswer(std::function<void(T)> done, T fallback)
        : done_(std::move(done)), fallback_(std::move(fallback)) {}
    ~OnceAnswer() {
        // A completion still held here was never answered, so the last owner going away answers
        // with the fallback; after answer() has run, done_ is empty and this does nothing.
        if (done_) answer(std::move(fallback_));
    }
    OnceAnswer(const OnceAnswer&) = delete;
    OnceAnswer& operator=(const OnceAnswer&) = delete;

    void answer(T value) {
        if (!done_) return;
        // Moving the completion out and clearing done_ before calling it makes a second answer
        // return early, even one made from inside the completion; a moved-from std::function is
        // not guaranteed empty, hence the explicit nullptr.
        auto done = std::move(done_);
        done_ = nullptr;
        done(std::move(value));
    }

private:
    std::function<void(T)> done_;
    T fallback_;
};

using Answer = std::function<void(const platform::AlertAnswer&)>;

// Presents the alert, or answers at once with "no button" when nothing can show it.
void presentAlert(const platform::AlertRequest& request, const Answer& answer) {
    // Without a current platform there is no presenter either, and both cases take the empty
    // answer below.
    auto presenter = platform::hasCurrent() ? platform::current().presenter() : nullptr;
    if (!presenter) {
        VLMLog("No alert presenter, the page's dialog is answered with its cancel value.");
        return answer(platform::AlertAnswer{});
    }
    presenter->presentAlert(request, answer);
}

// The navigation delegate of a window opened for the page: its navigations are decided by the
// main web view's delegate (the navigation filter votes on them); its page events stay its
// own, so they neither reset the plugins nor count as loads of the main page.
class WindowNavigationDelegate : public platform::WebViewNavigationDelegate {
public:
    WindowNavigationDelegate(std::weak_ptr<platform::WebViewNavigationDelegate> decider,
                             std::weak_ptr<platform::WebView> webView)
        : decider_(std::move(decider)), webView_(std::move(webView)) {}

    void decidePolicy(const platform::NavigationAction& action,
                      std::function<void(platform::NavigationPolicy)> decide) override {
        // The decider is held weakly so that a window does not keep it alive; once it is gone,
        // every navigation of the window is cancelled.
        if (auto decider = decider_.lock()) return decider->decidePolicy(action, std::move(decide));
        decide(platform::NavigationPolicy::Cancel);  // the application is going away
    }
    void didFailNavigation(const std::string& error, bool) override {
        VLMLogf("Failed to load webpage with error: %@", error);
    }
    // A window whose content process died reloads itself instead of reporting to the main
    // delegate.
    void webContentProcessDidTerminate() override {
        if (auto webView = webView_.lock()) webView->reload();
    }

private:
    std::weak_ptr<platform::WebViewNavigationDelegate> decider_;
    std::weak_ptr<platform::WebView> webView_;
};

}  // namespace

VLMWebViewUIDelegate::VLMWebViewUIDelegate(std::string title) : title_(std::move(title)) {}

std::shared_ptr<VLMWebViewUIDelegate> VLMWebViewUIDelegate::fromSettings(
    const VLMSettings* settings,
    std::weak_ptr<platform::WebViewNavigationDelegate> navigationDelegate) {
    std::string title;
    if (platform::hasCurrent())
        title = platform::current()
                    .mainBundle()
                    .stringForInfoDictionaryKey("CFBundleDisplayName")
                    .value_or("");
    auto delegate = std::make_shared<VLMWebViewUIDelegate>(std::move(title));
    // A null settings pointer leaves new windows off.
    delegate->allowNewWindows =
        settings && settings->velmoraBoolSettingForKey("AllowNewWindows", false);
    delegate->setNavigationDelegate(std::move(navigationDelegate));
    return delegate;
}

std::string VLMWebViewUIDelegate::localizedButtonTitle(const std::string& key) {
    if (!platform::hasCurrent()) return key;
    // A missing translation falls back to the key itself, so "OK" still shows as "OK".
    return platform::current().mainBundle().localizedString(key).value_or(key);
}

void VLMWebViewUIDelegate::runAlert(const std::string& message, std::function<void()> done) {
    // The page's alert has no result, so the bool is ignored and the completion runs the same way
    // whether the button was pressed or the alert was dropped.
    auto once =
        std::make_shared<OnceAnswer<bool>>([done = std::move(done)](bool) { done(); }, false);
    platform::AlertRequest request{title_, message, {localizedButtonTitle("OK")}, std::nullopt};
    presentAlert(request, [once](const platform::AlertAnswer&) { once->answer(true); });
}

void VLMWebViewUIDelegate::runConfirm(const std::string& message, std::function<void(bool)> done) {
    auto once = std::make_shared<OnceAnswer<bool>>(std::move(done), false);
    platform::AlertRequest request{title_,
                                   message,
                                   {localizedButtonTitle("OK"), localizedButtonTitle("Cancel")},
                                   std::nullopt};
    presentAlert(request, [once](const platform::AlertAnswer& answer) {
        // Only the first button, OK, confirms; Cancel, the empty answer given when nothing can
        // present, and a dropped alert all give false.
        once->answer(answer.button == std::size_t{0});
    });
}

void VLMWebViewUIDelegate::runPrompt(const std::string& message, const std::string& defaultText,
                                     std::function<void(std::optional<std::string>)> done) {
    auto once =
        std::make_shared<OnceAnswer<std::optional<std::string>>>(std::move(done), std::nullopt);
    platform::AlertRequest request{
        title_, message, {localizedButtonTitle("OK"), localizedButtonTitle("Cancel")}, defaultText};
    presentAlert(request, [once](const platform::AlertAnswer& answer) {
        // The typed text goes back only for OK; Cancel or a dropped alert give no value at all.
        if (answer.button == std::size_t{0}) return once->answer(answer.text);
        once->answer(std::nullopt);
    });
}

std::shared_ptr<platform::WebView> VLMWebViewUIDelegate::createWindowWebView(
    platform::WebView& requester, const platform::WebViewConfiguration& configuration,
    const platform::NavigationAction& action) {
    // A request aimed at the main frame gets no new view.
    if (action.targetIsMainFrame.value_or(false)) return nullptr;
    auto presenter = platform::current().presenter();
    // When new windows are off or there is nowhere to show one, the page's request is loaded in
    // the requesting view and no view is returned.
    if (!allowNewWindows || !presenter) {
        if (allowNewWindows) VLMLog("No presenter for new windows, the page loads in place.");
        requester.loadRequest(action.requestURL, 60);
        return nullptr;
    }
    // The window takes the requester's frame and the configuration the port passed in.
    auto webView = platform::current().createWebView(requester.frame(), configuration);
    if (!webView) return nullptr;
    auto navigation = std::make_shared<WindowNavigationDelegate>(navigationDelegate_, webView);
    webView->setUIDelegate(weak_from_this());
    webView->setNavigationDelegate(navigation);
    // windows_ keeps the strong references to the view and its navigation delegate for as long as
    // the window is open.
    windows_.push_back(Window{webView, navigation});
    std::weak_ptr<VLMWebViewUIDelegate> weakSelf = weak_from_this();
    const platform::WebView* key = webView.get();
    // The dismissal callback holds only a weak delegate and the view's raw address, which is used
    // only as a lookup key. The presenter has already taken the view away, so removeWindow is told
    // not to dismiss it again.
    presenter->presentView(webView, [weakSelf, key] {
        if (auto self = weakSelf.lock()) self->removeWindow(key, false);
    });
    return webView;
}

void VLMWebViewUIDelegate::webViewDidClose(platform::WebView& webView) {
    // The page closed the window itself, so the view must also be taken off screen.
    removeWindow(&webView, true);
}

void VLMWebViewUIDelegate::removeWindow(const platform::WebView* webView, bool dismiss) {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const Window& w) { return w.webView.get() == webView; });
    if (it == windows_.end()) return;  // not a window opened here
    // The entry is moved out before the erase, so the view stays alive until dismissView has
    // received it.
    Window window = std::move(*it);
    windows_.erase(it);
    if (!dismiss) return;
    if (auto presenter = platform::current().presenter()) presenter->dismissView(window.webView);
}

}  // namespace velmora
