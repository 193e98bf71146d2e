#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/sim/SimRunLoop.h"
#include "platform/sim/SimViews.h"
#include "platform/sim/SimWebView.h"

namespace velmora::platform::sim {

// A deterministic, phone-like device for tests: virtual clock, real background threads,
// a fresh temporary application bundle and data directory, scriptable web views, and the
// application's state changes on demand.
// Thread rules: construct, drive and destroy on the test's main thread; the Platform
// accessors follow the Platform rules.
class SimDevice : public Platform {
public:
    struct Options {
        Rect screen{0, 0, 390, 844};
        size_t backgroundThreads = 2;
    };

    explicit SimDevice(Options options);
    SimDevice();
    ~SimDevice() override;  // waits for background work, removes the temporary folders

    // Creates a device and makes it the current platform.
    static std::shared_ptr<SimDevice> install();
    static std::shared_ptr<SimDevice> install(Options options);

    // Platform.
    RunLoop& runLoop() override { return loop_; }
    BackgroundPool& backgroundPool() override { return pool_; }
    NotificationCenter& notificationCenter() override { return notifications_; }
    const Bundle& mainBundle() const override;
    const SandboxFolders& sandbox() const override { return sandbox_; }
    Rect screenBounds() const override { return screen_; }
    std::shared_ptr<View> createView(Rect frame) override;
    std::shared_ptr<WebView> createWebView(Rect frame,
                                           const WebViewConfiguration& configuration) override;
    std::shared_ptr<Window> createWindow(Rect frame) override;

    // The application bundle and sandbox. Write app files before the host starts (the bundle
    // and its Info.plist are read again after each write).
    const std::filesystem::path& appDirectory() const { return appDirectory_; }
    void writeAppFile(const std::string& relativePath, const std::string& content);

    // Driving.
    SimRunLoop& loop() { return loop_; }
    // Runs due main-thread tasks and waits for background work (and the hops back) until
    // nothing is left; false when background work did not finish in time.
    bool runUntilIdle(double backgroundTimeoutSeconds = 30);
    // Moves the virtual clock, running timers (and idling in between).
    void advance(double seconds);

    // Application state changes (main thread; observers run at once).
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    void goToBackground() { resignActive(), enterBackground(); }
    void returnToForeground() { enterForeground(), becomeActive(); }
    void terminate();
    // The memory warning: to the key window's root controller, then the notification.
    void memoryWarning();
    void rotate(Size size);

    std::shared_ptr<SimWindow> keyWindow() const;
    // Web views created so far, oldest first (the host's is usually the first).
    std::vector<std::shared_ptr<SimWebView>> webViews() const;
    std::shared_ptr<SimWebView> mainWebView() const;

private:
    Rect screen_;
    std::filesystem::path root_;
    std::filesystem::path appDirectory_;
    SimRunLoop loop_;
    BackgroundPool pool_;
    NotificationCenter notifications_;
    SandboxFolders sandbox_;
    mutable std::mutex bundleMutex_;
    mutable std::shared_ptr<Bundle> bundle_;
    std::vector<std::weak_ptr<SimWebView>> webViews_;
    std::vector<std::weak_ptr<SimWindow>> windows_;
};

}  // namespace velmora::platform::sim
