#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/Platform.h"

// The Linux desktop backend: GTK 3 + WebKitGTK 4.1. This header is GTK-free so the shell and
// tests can use it; only the sources under platform/gtk include GTK, GLib and WebKit headers.
namespace velmora::platform::gtk {

struct GtkPlatformOptions {
    std::filesystem::path appDirectory;   // config.xml, www/, Info.plist
    std::filesystem::path dataDirectory;  // the sandbox folders are laid out under it
    Size windowSize{420, 780};
    std::size_t backgroundThreads = 2;
};

// The desktop as a Platform: the GLib main loop is the run loop; views are GTK widgets (a view
// fills its parent; siblings stack back to front); web views are WebKitWebViews sharing one
// WebKitWebContext whose website data lives under the data directory. Window focus and
// minimising become the application's active/background notifications; closing the window
// posts the termination notification and quits the loop.
// Thread rules: create, run and destroy on one thread, which becomes the main thread; the
// Platform accessors follow the Platform rules.
class GtkPlatform : public Platform {
public:
    // Initialises GTK (false when there is no display) and makes a platform current.
    static std::shared_ptr<GtkPlatform> install(GtkPlatformOptions options,
                                                std::string* error = nullptr);
    ~GtkPlatform() override;

    RunLoop& runLoop() override;
    BackgroundPool& backgroundPool() override;
    NotificationCenter& notificationCenter() override;
    const Bundle& mainBundle() const override;
    const SandboxFolders& sandbox() const override;
    Rect screenBounds() const override;
    std::shared_ptr<View> createView(Rect frame) override;
    std::shared_ptr<WebView> createWebView(Rect frame,
                                           const WebViewConfiguration& configuration) override;
    std::shared_ptr<Window> createWindow(Rect frame) override;
    std::shared_ptr<ProcessPool> createProcessPool() override;

    // Runs the main loop until quit().
    void run();
    void quit();
    // Runs the main loop until the condition holds (checked after every event) or the timeout
    // passes; whether the condition held.
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);

    // Application state changes, as the window's events send them (also for tests).
    void resignActive();
    void becomeActive();
    void enterBackground();
    void enterForeground();
    void terminate();

    // Hands a URL to the desktop's default application for it; false when none took it.
    static bool openURLOnDesktop(const std::string& url);

    struct Impl;

private:
    explicit GtkPlatform(GtkPlatformOptions options);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::platform::gtk
