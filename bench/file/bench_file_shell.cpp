// Files through the bridge on real WebKitGTK (run under `xvfb-run -a`): the page writes and reads
// a 10 MB file through velmora-file.js as bytes ("ArrayBuffer"), as text and as a data URL, next to
// baselines measured in the same run: the same number of bytes through the raw bridge (a plugin
// that only takes, gives or echoes bytes) and a plain POSIX read of the same file. Prints medians,
// MB/s (10^6 bytes per second) and ratios.
//   bench_file_shell [megabytes=10] [runs=7]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "bridge/VLMPlugin.h"
#include "platform/gtk/GtkPlatform.h"
#include "tests/support/E2EShell.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

// The raw bridge: bytes in and out with no work besides the bridge's own.
//   sink(bytes) -> byte count; source(n) -> n bytes (sourceAsync: from the background pool);
//   echo(bytes) -> the same bytes.
class RawPlugin : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    const VLMActionTable& actionTable() const override {
        static const auto table =
            VLMActionTable::of<RawPlugin>({{"sink", &RawPlugin::sink},
                                           {"source", &RawPlugin::source},
                                           {"sourceAsync", &RawPlugin::sourceAsync},
                                           {"echo", &RawPlugin::echo}});
        return table;
    }
    void sink(const VLMInvokedUrlCommand& command) {
        auto bytes = command.argumentAtIndex<Bytes>(0, {});
        answer(VLMPluginResult(VLMCommandStatus::Ok, json::value(bytes.size())), command);
    }
    void source(const VLMInvokedUrlCommand& command) {
        auto size = static_cast<size_t>(command.argumentAtIndex<std::int64_t>(0, 0));
        if (source_.size() != size) {
            source_.resize(size);
            for (size_t i = 0; i < size; ++i)
                source_[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        }
        answer(VLMPluginResult::resultWithStatusMessageAsArrayBuffer(VLMCommandStatus::Ok, source_),
               command);
    }
    // The same answer sent from the background pool, as the file plugin's reads are.
    void sourceAsync(const VLMInvokedUrlCommand& command) {
        auto size = static_cast<size_t>(command.argumentAtIndex<std::int64_t>(0, 0));
        auto delegate = commandDelegate();
        if (!delegate) return;
        std::weak_ptr<VLMPlugin> weak = weak_from_this();
        delegate->runInBackground([weak, size, command] {
            auto self = std::static_pointer_cast<RawPlugin>(weak.lock());
            if (!self) return;
            Bytes bytes(size);
            for (size_t i = 0; i < size; ++i)
                bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
            self->answer(
                VLMPluginResult::resultWithStatusMessageAsArrayBuffer(VLMCommandStatus::Ok, bytes),
                command);
        });
    }
    void echo(const VLMInvokedUrlCommand& command) {
        answer(VLMPluginResult::resultWithStatusMessageAsArrayBuffer(
                   VLMCommandStatus::Ok, command.argumentAtIndex<Bytes>(0, {})),
               command);
    }

private:
    void answer(const VLMPluginResult& result, const VLMInvokedUrlCommand& command) {
        if (auto delegate = commandDelegate())
            delegate->sendPluginResult(result, command.callbackId());
    }
    Bytes source_;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Milliseconds of one plain read of the whole file (open, read, close).
double posixReadMs(const fs::path& path, size_t expected) {
    std::vector<char> buffer(expected + 1);
    auto start = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_RDONLY);
    size_t total = 0;
    if (fd >= 0) {
        ssize_t got = 0;
        while ((got = ::read(fd, buffer.data() + total, buffer.size() - total)) > 0)
            total += static_cast<size_t>(got);
        ::close(fd);
    }
    auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (total != expected) throw std::runtime_error("POSIX read gave the wrong size");
    return ms;
}

int run(size_t bytes, int runs) {
    using testing::featureXml;
    testing::E2EApp app(
        "dev.velmora.bench-file",
        "  <preference name=\"scheme\" value=\"app\"/>\n" +
            featureXml("IntentAndNavigationFilter", "VLMIntentAndNavigationFilter", true) +
            featureXml("File", "VLMFile", true) + featureXml("Raw", "RawPlugin"));
    std::ofstream(app.appDirectory() / "www" / "params.js")
        << "window.BENCH = { bytes: " << bytes << ", runs: " << runs << " };\n";
    for (const char* name : {"velmora.js", "velmora-file.js"})
        app.addToWww(fs::path("pagelib") / name);
    for (const char* name : {"index.html", "bench.js"})
        app.addToWww(fs::path("bench") / "file" / name);

    testing::E2EShell shell(
        app, [](VLMPluginRegistry& registry) { registry.add<RawPlugin>("RawPlugin"); });
    json::value report = shell.nextReport(900);
    fs::path file = shell.desktop().sandbox().documents / "bench.bin";

    int status = 0;
    if (!report.is_object()) {
        std::cerr << "no report from the page\n";
        status = 1;
    } else if (auto* e = report.get_object().if_contains("error")) {
        std::cerr << "page error: " << e->as_string() << "\n";
        status = 1;
    } else {
        std::map<std::string, double> ms;
        for (const auto& [name, samples] : report.at("samples").as_object()) {
            std::vector<double> v;
            for (const auto& s : samples.as_array()) v.push_back(s.to_number<double>());
            ms[std::string(name)] = median(v);
        }
        std::vector<double> posix;
        posixReadMs(file, bytes);  // warm the page cache, as the page's reads find it warm too
        for (int i = 0; i < std::max(runs, 5); ++i) posix.push_back(posixReadMs(file, bytes));
        ms["POSIX read"] = median(posix);

        double mb = static_cast<double>(bytes) / 1e6;
        std::printf("File bridge on WebKitGTK, %.1f MB, median of %d runs\n", mb, runs);
        std::printf("  %-28s %10s %10s   %s\n", "form", "ms", "MB/s", "ratio to its raw baseline");
        auto line = [&](const std::string& name, const char* baseline) {
            double t = ms[name];
            std::printf("  %-28s %10.2f %10.1f", name.c_str(), t, t > 0 ? mb / (t / 1000) : 0.0);
            if (baseline) std::printf("   %.2fx %s", t / ms[baseline], baseline);
            std::printf("\n");
        };
        line("POSIX read", nullptr);
        line("raw page->native", nullptr);
        line("raw native->page", nullptr);
        line("raw native->page, pool", nullptr);
        line("raw echo round trip", nullptr);
        line("write ArrayBuffer", "raw page->native");
        line("write text", "raw page->native");
        line("readAsArrayBuffer", "raw native->page");
        line("readAsArrayBuffer", "raw native->page, pool");
        line("readAsDataURL", "raw native->page");
        line("page encode (Base64, JSON)", "raw page->native");
        line("page decode (Base64)", "raw native->page");
        std::printf(
            "  readAsArrayBuffer is %.0fx a POSIX read; write+read ArrayBuffer is %.2fx the echo "
            "round trip\n",
            ms["readAsArrayBuffer"] / ms["POSIX read"],
            (ms["write ArrayBuffer"] + ms["readAsArrayBuffer"]) / ms["raw echo round trip"]);
    }

    return status;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    double megabytes = argc > 1 ? std::atof(argv[1]) : 10;
    int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    if (megabytes <= 0 || runs <= 0) {
        std::cerr << "usage: bench_file_shell [megabytes=10] [runs=7]\n";
        return 2;
    }
    // A multiple of ten bytes: the text form repeats a ten-character pattern.
    size_t bytes = static_cast<size_t>(megabytes * 1e6) / 10 * 10;
    try {
        return velmora::run(bytes, runs);
    } catch (const std::exception& e) {
        std::cerr << "bench_file_shell: " << e.what() << "\n";
        return 1;
    }
}
