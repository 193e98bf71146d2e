/*
 * Supports end-to-end tests. E2EApp lays out a throwaway app folder with config.xml, and E2EShell
 * installs the GTK platform on it and shows a window with the host. The page reports back through
 * ReportPlugin. Reports go to one process-wide list that each new shell clears, and nextReport
 * hands them out in arrival order by keeping its own read position.
 */
#include "tests/support/E2EShell.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "app/Run.h"
#include "host/VLMViewController.h"
#include "platform/gtk/GtkPlatform.h"

namespace velmora::testing {

namespace fs = std::filesystem;

const VLMActionTable& ReportPlugin::actionTable() const {
    static const auto table = VLMActionTable::of<ReportPlugin>({{"done", &ReportPlugin::done}});
    return table;
}

void ReportPlugin::done(const VLMInvokedUrlCommand& command) {
    // A missing argument 0 is stored as null, so every call to done adds exactly one entry.
    reports().push_back(command.argumentAtIndex<json::value>(0, nullptr));
}

std::vector<json::value>& ReportPlugin::reports() {
    // Function-local static shared by every shell; E2EShell clears it on construction.
    static std::vector<json::value> all;
    return all;
}

std::string featureXml(std::string_view service, std::string_view className, bool onload) {
    // Service and class names are inserted as given, without XML escaping.
    std::string xml = "  <feature name=\"" + std::string(service) +
                      "\"><param name=\"ios-package\" value=\"" + std::string(className) + "\"/>";
    if (onload) xml += "<param name=\"onload\" value=\"true\"/>";
    return xml + "</feature>\n";
}

E2EApp::E2EApp(std::string_view id, std::string_view widgetBody) {
    // mkdtemp replaces the trailing XXXXXX in the buffer in place, which is why pattern is passed
    // through data() and then used as the root.
    std::string pattern = (fs::temp_directory_path() / "velmora-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
    root_ = pattern;
    fs::create_directories(appDirectory() / "www");
    std::ofstream(appDirectory() / "config.xml")
        << "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"" << id
        << "\" version=\"1.0.0\">\n"
        << widgetBody << featureXml("Report", "ReportPlugin") << "</widget>\n";
}

E2EApp::~E2EApp() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(root_, ec);
}

void E2EApp::addToWww(const fs::path& sourceRelative, const fs::path& wwwRelative) const {
    fs::path target =
        appDirectory() / "www" / (wwwRelative.empty() ? sourceRelative.filename() : wwwRelative);
    fs::create_directories(target.parent_path());
    fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / sourceRelative, target,
                  fs::copy_options::overwrite_existing);
}

E2EShell::E2EShell(const E2EApp& app, const ExtraPlugins& extraPlugins) {
    std::string error;
    platform_ = platform::gtk::GtkPlatform::install(
        {.appDirectory = app.appDirectory(), .dataDirectory = app.dataDirectory()}, &error);
    if (!platform_) throw std::runtime_error(error);
    // Clearing here drops reports left over from an earlier shell, so a taken_ that starts at 0
    // matches the list.
    ReportPlugin::reports().clear();
    auto registry = std::make_shared<VLMPluginRegistry>();
    registerShellPlugins(*registry);
    registry->add<ReportPlugin>("ReportPlugin");
    // Extra plugins are added after the shell's own plugins and ReportPlugin.
    if (extraPlugins) extraPlugins(*registry);
    host_ = VLMViewController::create(registry);
    window_ = platform_->createWindow(platform_->screenBounds());
    window_->setRootViewController(host_);
    window_->makeKeyAndVisible();
}

E2EShell::~E2EShell() {
    // Teardown runs in reverse order: the window lets go of the host, the host goes before the
    // window and the platform, and the current platform is unset last.
    window_->setRootViewController(nullptr);
    host_.reset();  // plugins go with the host (databases close, files flush)
    window_.reset();
    platform_.reset();
    platform::setCurrent(nullptr);
}

json::value E2EShell::nextReport(double timeoutSeconds) {
    size_t want = taken_ + 1;
    // Runs the loop until there is one more report than taken_ or the time runs out. On timeout
    // taken_ is unchanged, so a later call waits for the same report.
    platform_->runUntil([&] { return ReportPlugin::reports().size() >= want; }, timeoutSeconds);
    if (ReportPlugin::reports().size() < want) return nullptr;
    return ReportPlugin::reports()[taken_++];
}

const json::value& at(const json::value& value, std::string_view key) {
    // A static null is needed because the result is a reference and must outlive the call when the
    // key is absent or the value is not an object.
    static const json::value null;
    const json::value* found = value.is_object() ? value.get_object().if_contains(key) : nullptr;
    return found ? *found : null;
}

}  // namespace velmora::testing
