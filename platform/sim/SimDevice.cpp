/*
 * Simulated device built from a fresh temporary root holding the App.app bundle folder and the
 * data sandbox, plus a virtual-clock run loop, a background pool and a notification centre.
 * runUntilIdle and advance alternate between the run loop and the pool, so background work and the
 * main-thread tasks it posts settle before the clock moves on. Windows and web views are only held
 * weakly; keyWindow, webViews and mainWebView return live ones only. The lifecycle methods just
 * post notifications, and the destructor waits for the pool before deleting the root.
 */
#include "platform/sim/SimDevice.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace velmora::platform::sim {
namespace fs = std::filesystem;

namespace {

fs::path makeTemporaryRoot() {
    std::string pattern = (fs::temp_directory_path() / "velmora-sim-XXXXXX").string();
    // A failed mkdtemp throws, so no SimDevice is ever built without its own root folder.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    return pattern;
}

}  // namespace

// Members are initialised in their header declaration order, which places root_ before
// appDirectory_ and sandbox_, both derived from it; moving root_'s declaration below them would
// build paths from an empty root.
SimDevice::SimDevice(Options options)
    : screen_(options.screen),
      root_(makeTemporaryRoot()),
      appDirectory_(root_ / "App.app"),
      pool_(options.backgroundThreads),
      sandbox_(SandboxFolders::create(root_ / "data")) {
    fs::create_directories(appDirectory_);
}

SimDevice::SimDevice() : SimDevice(Options{}) {}

std::shared_ptr<SimDevice> SimDevice::install() {
    return install(Options{});
}

SimDevice::~SimDevice() {
    // Waiting first keeps background tasks from touching folders while remove_all deletes them;
    // removal errors are swallowed through ec so the destructor never throws.
    pool_.waitIdle();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::shared_ptr<SimDevice> SimDevice::install(Options options) {
    auto device = std::make_shared<SimDevice>(options);
    setCurrent(device);
    return device;
}

// The Bundle is built lazily from appDirectory_ under the mutex and cached until writeAppFile
// clears it, so the next call reads the files as they are then.
const Bundle& SimDevice::mainBundle() const {
    std::lock_guard lock(bundleMutex_);
    if (!bundle_) bundle_ = std::make_shared<Bundle>(appDirectory_);
    return *bundle_;
}

void SimDevice::writeAppFile(const std::string& relativePath, const std::string& content) {
    // relative_path drops any root, so "/www/app.js" lands at App.app/www/app.js rather than at
    // the filesystem root; missing parent folders are created first.
    fs::path p = appDirectory_ / fs::path(relativePath).relative_path();
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    std::lock_guard lock(bundleMutex_);
    // Clearing the cache after the write makes the next mainBundle read the new file set.
    bundle_.reset();
}

std::shared_ptr<View> SimDevice::createView(Rect frame) {
    auto view = std::make_shared<SimView>();
    view->state.frame = frame;
    return view;
}

std::shared_ptr<WebView> SimDevice::createWebView(Rect frame,
                                                  const WebViewConfiguration& configuration) {
    // Web views share the device's run loop; only a weak reference is kept, so the device never
    // keeps a closed view alive.
    auto webView = std::make_shared<SimWebView>(loop_, frame, configuration);
    webViews_.push_back(webView);
    return webView;
}

std::shared_ptr<Window> SimDevice::createWindow(Rect frame) {
    auto window = std::make_shared<SimWindow>(frame);
    windows_.push_back(window);
    return window;
}

// Returns true only when a pass ran nothing, the pool had nothing pending and no task is due at
// the current time. The second runReady catches tasks posted after the first pass or by finished
// background work; if anything ran or is due now, the loop goes round again. While the pool is
// busy it waits up to the timeout and returns false if the pool is still not idle.
bool SimDevice::runUntilIdle(double backgroundTimeoutSeconds) {
    for (;;) {
        loop_.runReady();
        if (pool_.pending() == 0) {
            if (loop_.runReady() == 0 && pool_.pending() == 0) {
                auto due = loop_.nextDueTime();
                if (!due || *due > loop_.now()) return true;
            }
            continue;
        }
        if (!pool_.waitIdle(backgroundTimeoutSeconds)) return false;
    }
}

// Steps from timer to timer instead of jumping, idling after each so work started by one timer
// finishes before the next fires. From 1000, advance(5) with timers at 1002 and 1010 runs the
// first at 1002, stops because 1010 is past 1005, then sets the clock to 1005.
void SimDevice::advance(double seconds) {
    runUntilIdle();
    double target = loop_.now() + seconds;
    while (auto due = loop_.nextDueTime()) {
        if (*due > target) break;
        loop_.advance(*due - loop_.now());
        runUntilIdle();
    }
    // No timer remains at or before the target, so the rest of the time passes without running
    // anything.
    if (loop_.now() < target) loop_.advanceClock(target - loop_.now());
    runUntilIdle();
}

void SimDevice::resignActive() {
    notifications_.post(std::string(kApplicationWillResignActive));
}
void SimDevice::enterBackground() {
    notifications_.post(std::string(kApplicationDidEnterBackground));
}
void SimDevice::enterForeground() {
    notifications_.post(std::string(kApplicationWillEnterForeground));
}
void SimDevice::becomeActive() {
    notifications_.post(std::string(kApplicationDidBecomeActive));
}
void SimDevice::terminate() {
    notifications_.post(std::string(kApplicationWillTerminate));
}

// The root controller hears first and only if the key window has one; the notification is posted
// in every case.
void SimDevice::memoryWarning() {
    if (auto window = keyWindow(); window && window->rootViewController())
        window->rootViewController()->didReceiveMemoryWarning();
    notifications_.post(std::string(kApplicationDidReceiveMemoryWarning));
}

// Only the size changes and the screen keeps its origin; just the key window is resized, not every
// window.
void SimDevice::rotate(Size size) {
    screen_.width = size.width;
    screen_.height = size.height;
    if (auto window = keyWindow()) window->resize(size);
}

// Searches newest first, skipping expired and hidden windows; null when no window is visible.
std::shared_ptr<SimWindow> SimDevice::keyWindow() const {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if (auto w = it->lock(); w && w->visible()) return w;
    }
    return nullptr;
}

std::vector<std::shared_ptr<SimWebView>> SimDevice::webViews() const {
    std::vector<std::shared_ptr<SimWebView>> out;
    for (const auto& w : webViews_)
        if (auto v = w.lock()) out.push_back(v);
    return out;
}

// The oldest web view still alive, not necessarily the first ever created.
std::shared_ptr<SimWebView> SimDevice::mainWebView() const {
    for (const auto& w : webViews_)
        if (auto v = w.lock()) return v;
    return nullptr;
}

}  // namespace velmora::platform::sim
