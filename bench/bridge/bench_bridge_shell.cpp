// Program B of the bridge benchmark: Velmora's whole path. The page library posts on the
// channel, the queue runs an echo plugin, the result comes back through sendPluginResult and
// nativeCallback. Prints one JSON line; bench/bridge/compare.py runs it against program A.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/Run.h"
#include "bench/bridge/ProcMemory.h"
#include "host/VLMViewController.h"
#include "platform/gtk/GtkPlatform.h"
#include "tests/support/EchoPlugin.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const Clock::time_point kStart = Clock::now();

// Receives the harness's reports (JSON text in argument 0).
class BenchReport : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    const VLMActionTable& actionTable() const override {
        static const auto table = VLMActionTable::of<BenchReport>({{"done", &BenchReport::done}});
        return table;
    }
    void done(const VLMInvokedUrlCommand& command) {
        auto report = parseJSON(command.argumentAtIndex<std::string>(0, "{}"), true);
        if (!report || !report->is_object()) return;
        json::object& o = report->get_object();
        if (o["phase"] == "ready") {
            results()["startupMs"] =
                std::chrono::duration<double, std::milli>(Clock::now() - kStart).count();
            return;
        }
        for (const auto& [key, value] : o)
            if (key != "phase") results()[key] = value;
        results()["peakMemoryMB"] = bench::peakMemoryOfProcessTreeMB();
        finished() = true;
    }
    static json::object& results() {
        static json::object r;
        return r;
    }
    static bool& finished() {
        static bool f = false;
        return f;
    }
};

int run() {
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path root = pattern, app = root / "app", source = VELMORA_SOURCE_DIR;
    fs::create_directories(app / "www");
    std::ofstream(app / "config.xml")
        << "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"dev.velmora.bench\" "
           "version=\"1.0.0\">\n"
           "  <feature name=\"Echo\"><param name=\"ios-package\" value=\"EchoPlugin\"/></feature>\n"
           "  <feature name=\"BenchReport\"><param name=\"ios-package\" "
           "value=\"BenchReport\"/></feature>\n"
           "</widget>\n";
    std::ofstream(app / "www" / "index.html")
        << "<!DOCTYPE html><html><head><meta charset='utf-8'><title>bridge benchmark</title>"
           "<script src='velmora.js'></script><script src='velmora-shim.js'></script>"
           "<script src='harness.js'></script></head><body>bridge benchmark</body></html>\n";
    fs::copy_file(source / "pagelib" / "velmora.js", app / "www" / "velmora.js");
    fs::copy_file(source / "bench" / "bridge" / "velmora-shim.js", app / "www" / "velmora-shim.js");
    fs::copy_file(source / "bench" / "bridge" / "harness.js", app / "www" / "harness.js");

    int status = 1;
    {
        std::string error;
        auto desktop = platform::gtk::GtkPlatform::install(
            {.appDirectory = app, .dataDirectory = root / "data"}, &error);
        if (!desktop) {
            std::cerr << error << "\n";
            return 1;
        }
        auto registry = std::make_shared<VLMPluginRegistry>();
        registerShellPlugins(*registry);
        registry->add<testing::EchoPlugin>("EchoPlugin");
        registry->add<BenchReport>("BenchReport");
        auto host = VLMViewController::create(registry);
        auto window = desktop->createWindow(desktop->screenBounds());
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        if (desktop->runUntil([] { return BenchReport::finished(); }, 300)) {
            json::object line = BenchReport::results();
            line["program"] = "B";
            std::cout << writeJSON(line).value_or("{}") << std::endl;
            status = 0;
        }
        window->setRootViewController(nullptr);
        host.reset();
        window.reset();
        desktop.reset();
        platform::setCurrent(nullptr);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}

}  // namespace
}  // namespace velmora

int main() {
    return velmora::run();
}
