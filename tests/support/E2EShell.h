#pragma once

// End-to-end fixtures: a test application in a temporary folder, and the shell on real
// WebKitGTK started on it with the shell's own plugins. The page reports what it saw through the
// "Report" service; tests wait for those reports, never for a fixed time.
// Thread rules: main thread only (the thread that created the shell runs WebKit's loop).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/VLMPlugin.h"

namespace velmora {
class VLMViewController;
namespace platform {
class Window;
namespace gtk {
class GtkPlatform;
}
}  // namespace platform
}  // namespace velmora

namespace velmora::testing {

// Collects what the page reports: argument 0 of Report.done, in order.
class ReportPlugin : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    const VLMActionTable& actionTable() const override;
    void done(const VLMInvokedUrlCommand& command);
    static std::vector<json::value>& reports();
};

// A config.xml feature mapping a service to a class.
std::string featureXml(std::string_view service, std::string_view className, bool onload = false);

// app/config.xml (the given elements inside <widget>, plus the Report service) and app/www in a
// temporary folder that goes with the object.
class E2EApp {
public:
    E2EApp(std::string_view id, std::string_view widgetBody);
    ~E2EApp();
    E2EApp(const E2EApp&) = delete;
    E2EApp& operator=(const E2EApp&) = delete;

    // Copies a file of the source tree into www, under the same name unless one is given.
    void addToWww(const std::filesystem::path& sourceRelative,
                  const std::filesystem::path& wwwRelative = {}) const;
    std::filesystem::path appDirectory() const { return root_ / "app"; }
    std::filesystem::path dataDirectory() const { return root_ / "data"; }

private:
    std::filesystem::path root_;
};

// The shell running an E2EApp in a window. Its data folder outlives it (a second shell on the
// same app sees what the first one stored).
class E2EShell {
public:
    using ExtraPlugins = std::function<void(VLMPluginRegistry&)>;
    explicit E2EShell(const E2EApp& app, const ExtraPlugins& extraPlugins = {});
    ~E2EShell();
    E2EShell(const E2EShell&) = delete;
    E2EShell& operator=(const E2EShell&) = delete;

    // The page's next report, or null when none came within the time.
    json::value nextReport(double timeoutSeconds);

    platform::gtk::GtkPlatform& desktop() { return *platform_; }
    const std::shared_ptr<VLMViewController>& host() const { return host_; }

private:
    std::shared_ptr<platform::gtk::GtkPlatform> platform_;
    std::shared_ptr<VLMViewController> host_;
    std::shared_ptr<platform::Window> window_;
    size_t taken_ = 0;
};

// The member of an object, or null.
const json::value& at(const json::value& value, std::string_view key);

}  // namespace velmora::testing
