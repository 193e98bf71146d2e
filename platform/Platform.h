#pragma once

#include <memory>
#include <string_view>

#include "platform/BackgroundPool.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/View.h"
#include "platform/WebView.h"
#include "platform/Window.h"

namespace velmora::platform {

class GestureSupport;
class Presenter;
class URLOpener;

// Application notifications posted by the backend on the main thread.
inline constexpr std::string_view kApplicationWillTerminate =
    "UIApplicationWillTerminateNotification";
inline constexpr std::string_view kApplicationWillResignActive =
    "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view kApplicationDidBecomeActive =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view kApplicationWillEnterForeground =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view kApplicationDidEnterBackground =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view kApplicationDidReceiveMemoryWarning =
    "UIApplicationDidReceiveMemoryWarningNotification";

// One backend: the operating-system services the layers above use.
// Thread rules: the accessors may be called from any thread; each service states its own
// rules. Factories of views and windows are main-thread only.
class Platform {
public:
    virtual ~Platform() = default;

    virtual RunLoop& runLoop() = 0;
    virtual BackgroundPool& backgroundPool() = 0;
    virtual NotificationCenter& notificationCenter() = 0;
    virtual const Bundle& mainBundle() const = 0;
    virtual const SandboxFolders& sandbox() const = 0;
    virtual Rect screenBounds() const = 0;

    virtual std::shared_ptr<View> createView(Rect frame) = 0;
    virtual std::shared_ptr<WebView> createWebView(Rect frame,
                                                   const WebViewConfiguration& configuration) = 0;
    virtual std::shared_ptr<Window> createWindow(Rect frame) = 0;
    // A new process pool for web view configurations (the default group where the backend has
    // only one).
    virtual std::shared_ptr<ProcessPool> createProcessPool() {
        return std::make_shared<ProcessPool>();
    }

    // Optional services; nothing where the backend offers none. The backend installs its own
    // when it is created, tests install simulated ones; either way before the host starts
    // (they are read, never changed, while it runs).
    std::shared_ptr<Presenter> presenter() const { return presenter_; }
    void setPresenter(std::shared_ptr<Presenter> presenter) { presenter_ = std::move(presenter); }
    std::shared_ptr<URLOpener> urlOpener() const { return urlOpener_; }
    void setURLOpener(std::shared_ptr<URLOpener> opener) { urlOpener_ = std::move(opener); }
    std::shared_ptr<GestureSupport> gestureSupport() const { return gestureSupport_; }
    void setGestureSupport(std::shared_ptr<GestureSupport> gestures) {
        gestureSupport_ = std::move(gestures);
    }

private:
    std::shared_ptr<Presenter> presenter_;
    std::shared_ptr<URLOpener> urlOpener_;
    std::shared_ptr<GestureSupport> gestureSupport_;
};

// The running backend. Set once before the host starts (tests set a fresh simulated device
// for each test); read from any thread afterwards.
Platform& current();
bool hasCurrent();
void setCurrent(std::shared_ptr<Platform> platform);

inline RunLoop& runLoop() {
    return current().runLoop();
}
inline NotificationCenter& notificationCenter() {
    return current().notificationCenter();
}

}  // namespace velmora::platform
