#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/WebView.h"

namespace velmora {

class VLMSettings;

// Answers the page's JavaScript dialogs with native alerts titled with the application's
// display name, and opens and closes the windows the page asks for. One delegate serves the
// main web view and every window opened from it.
//
// Every dialog answers the page exactly once: through its buttons, with its cancel value when
// the alert goes away another way (or no presenter exists), never twice.
//
// Thread rules: main thread only (the web view port calls it there).
class VLMWebViewUIDelegate : public platform::WebViewUIDelegate,
                             public std::enable_shared_from_this<VLMWebViewUIDelegate> {
public:
    // A window opened for the page: its web view and the delegate that forwards its navigation
    // decisions.
    struct Window {
        std::shared_ptr<platform::WebView> webView;
        std::shared_ptr<platform::WebViewNavigationDelegate> navigation;
    };

    explicit VLMWebViewUIDelegate(std::string title);  // initWithTitle:

    // The delegate of the main web view, AllowNewWindows and the application's display name
    // ("CFBundleDisplayName" of the main bundle; empty when missing).
    static std::shared_ptr<VLMWebViewUIDelegate> fromSettings(
        const VLMSettings* settings,
        std::weak_ptr<platform::WebViewNavigationDelegate> navigationDelegate);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    bool allowNewWindows = false;
    // Decides the navigations of the windows opened here (the engine, so that the navigation
    // filter votes on them as on the main page).
    void setNavigationDelegate(std::weak_ptr<platform::WebViewNavigationDelegate> delegate) {
        navigationDelegate_ = std::move(delegate);
    }
    const std::vector<Window>& windows() const { return windows_; }

    // platform::WebViewUIDelegate.
    void runAlert(const std::string& message, std::function<void()> done) override;
    void runConfirm(const std::string& message, std::function<void(bool)> done) override;
    void runPrompt(const std::string& message, const std::string& defaultText,
                   std::function<void(std::optional<std::string>)> done) override;
    std::shared_ptr<platform::WebView> createWindowWebView(
        platform::WebView& requester, const platform::WebViewConfiguration& configuration,
        const platform::NavigationAction& action) override;
    void webViewDidClose(platform::WebView& webView) override;

    // The main bundle's localized text for a button key, or the key itself.
    static std::string localizedButtonTitle(const std::string& key);

private:
    void removeWindow(const platform::WebView* webView, bool dismiss);

    std::string title_;
    std::weak_ptr<platform::WebViewNavigationDelegate> navigationDelegate_;
    std::vector<Window> windows_;
};

}  // namespace velmora
