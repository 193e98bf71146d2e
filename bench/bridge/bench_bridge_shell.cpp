// Program B of the bridge benchmark: Velmora's whole path. The page library posts on the
// channel, the queue runs an echo plugin, the result comes back through sendPluginResult and
// nativeCallback. Prints one JSON line; bench/bridge/compare.py runs it against program A.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bench/bridge/ProcMemory.h"
#include "platform/gtk/GtkPlatform.h"
#include "tests/support/E2EShell.h"
#include "tests/support/EchoPlugin.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Set during static initialization, before run starts, so startupMs measures from program start to
// the page's ready report.
const Clock::time_point kStart = Clock::now();

// Receives the harness's reports (JSON text in argument 0).
class BenchReport : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    const VLMActionTable& actionTable() const override {
        // Only "done" is exposed, so the ready report and the final report both arrive through it.
        static const auto table = VLMActionTable::of<BenchReport>({{"done", &BenchReport::done}});
        return table;
    }
    void done(const VLMInvokedUrlCommand& command) {
        // An unparsable or non-object report is dropped and changes neither results nor finished.
        auto report = parseJSON(command.argumentAtIndex<std::string>(0, "{}"), true);
        if (!report || !report->is_object()) return;
        json::object& o = report->get_object();
        // A ready report records only the startup time, and the run waits on for a later report.
        if (o["phase"] == "ready") {
            results()["startupMs"] =
                std::chrono::duration<double, std::milli>(Clock::now() - kStart).count();
            return;
        }
        // Copies every key except phase into results. Peak memory is sampled here, once the page
        // has reported its work.
        for (const auto& [key, value] : o)
            if (key != "phase") results()[key] = value;
        results()["peakMemoryMB"] = bench::peakMemoryOfProcessTreeMB();
        finished() = true;
    }
    // Function-local statics shared between the plugin instance the registry creates and run,
    // which reads them after the loop ends.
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
    testing::E2EApp app("dev.velmora.bench", testing::featureXml("Echo", "EchoPlugin") +
                                                 testing::featureXml("BenchReport", "BenchReport"));
    std::ofstream(app.appDirectory() / "www" / "index.html")
        << "<!DOCTYPE html><html><head><meta charset='utf-8'><title>bridge benchmark</title>"
           "<script src='velmora.js'></script><script src='velmora-shim.js'></script>"
           "<script src='harness.js'></script></head><body>bridge benchmark</body></html>\n";
    app.addToWww("pagelib/velmora.js");
    app.addToWww("bench/bridge/velmora-shim.js");
    app.addToWww("bench/bridge/harness.js");

    testing::E2EShell shell(app, [](VLMPluginRegistry& registry) {
        registry.add<testing::EchoPlugin>("EchoPlugin");
        registry.add<BenchReport>("BenchReport");
    });
    // Exits with 1 if no final report arrives within the limit passed to runUntil.
    if (!shell.desktop().runUntil([] { return BenchReport::finished(); }, 300)) return 1;
    json::object line = BenchReport::results();
    line["program"] = "B";
    std::cout << writeJSON(line).value_or("{}") << std::endl;
    return 0;
}

}  // namespace
}  // namespace velmora

int main() {
    try {
        return velmora::run();
    } catch (const std::exception& e) {
        std::cerr << "bench_bridge_shell: " << e.what() << "\n";
        return 1;
    }
}
