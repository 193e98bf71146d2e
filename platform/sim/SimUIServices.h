#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Gestures.h"
#include "platform/Platform.h"
#include "platform/Presentation.h"
#include "platform/URLOpener.h"
#include "platform/sim/SimWebView.h"

namespace velmora::platform::sim {

// Alerts and covering views on the simulated device. A test reads what is shown and answers
// the alerts as a user would.
// Thread rules: main thread only.
class SimPresenter : public Presenter {
public:
    struct Alert {
        AlertRequest request;
        std::function<void(const AlertAnswer&)> done;
        bool answered = false;
    };

    void presentAlert(const AlertRequest& request,
                      std::function<void(const AlertAnswer&)> done) override;
    void presentView(std::shared_ptr<View> view, std::function<void()> closedByUser) override;
    void dismissView(const std::shared_ptr<View>& view) override;

    // Every alert presented so far, oldest first.
    const std::vector<std::shared_ptr<Alert>>& alerts() const { return alerts_; }
    // The newest alert still waiting for an answer, or nothing.
    std::shared_ptr<Alert> openAlert() const;
    // The user taps a button of the open alert (typing `text` first where it has a text field);
    // false when no alert is open.
    bool tapButton(std::size_t index, std::optional<std::string> text = std::nullopt);
    // The open alert goes away without a button (false when none is open).
    bool dismissOpenAlert();
    // The user drops every open alert (the application going away, say) without answering.
    void forgetAlerts();

    // Views shown over the application, oldest first.
    std::vector<std::shared_ptr<View>> presentedViews() const;
    // The user closes a presented view by the presenter's own means.
    bool closeByUser(const std::shared_ptr<View>& view);
    int dismissCount = 0;

private:
    struct Presented {
        std::shared_ptr<View> view;
        std::function<void()> closedByUser;
    };
    bool answer(const AlertAnswer& answer);

    std::vector<std::shared_ptr<Alert>> alerts_;
    std::vector<Presented> presented_;
};

// Records the URLs handed to the system.
class SimURLOpener : public URLOpener {
public:
    void openURL(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

// Records long-press suppressions; `result` is what the web view's structure gives.
class SimGestureSupport : public GestureSupport {
public:
    struct Installed {
        const WebView* webView = nullptr;
        LongPressOptions options;
    };
    LongPressFixResult suppressLongPress(WebView& webView,
                                         const LongPressOptions& options) override;
    LongPressFixResult result = LongPressFixResult::Installed;
    std::vector<Installed> installed;
};

// The three services, installed on a platform (before the host starts).
struct SimUIServices {
    std::shared_ptr<SimPresenter> presenter = std::make_shared<SimPresenter>();
    std::shared_ptr<SimURLOpener> urlOpener = std::make_shared<SimURLOpener>();
    std::shared_ptr<SimGestureSupport> gestures = std::make_shared<SimGestureSupport>();

    static SimUIServices install(Platform& platform);
};

// The page of `opener` opens a window (window.open, a link with a target): its UI delegate is
// asked for a new web view; when one comes back, the action's request navigates in it (its
// navigation delegate decides). Returns the new web view, or nothing.
std::shared_ptr<SimWebView> simulateWindowOpen(const std::shared_ptr<SimWebView>& opener,
                                               NavigationAction action);
// The page of `view` closes its window (window.close()).
void simulateWindowClose(SimWebView& view);

}  // namespace velmora::platform::sim
