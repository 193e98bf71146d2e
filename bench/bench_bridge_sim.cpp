// The command path on the simulated device: small echo commands through parse, dispatch,
// result encoding and delivery, as commands per second, next to a baseline measured in the
// same run (parsing the same command JSON and serializing the same result JSON alone).
// Run: build/bench/bench_bridge_sim  (medians of 5 repetitions each, then the median ratio of
// the batch path and the baseline timed in alternating slices, printed last)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "bridge/VLMCommandQueue.h"
#include "host/VLMLog.h"
#include "tests/support/EchoPlugin.h"
#include "tests/support/SimHost.h"

namespace {

using namespace velmora;
using velmora::testing::EchoPlugin;
using velmora::testing::SimHost;

constexpr int kBatch = 64;

std::string commandText(int i) {
    json::array command{json::string("Echo" + std::to_string(i)), "Echo", "echo",
                        json::array{json::object{{"id", i}, {"name", "item"}, {"ok", true}}}};
    return writeJSON(command).value();
}

std::string batchText() {
    std::string text = "[";
    for (int i = 0; i < kBatch; ++i) text += (i ? "," : "") + commandText(i);
    return text + "]";
}

struct Fixture {
    Fixture() : sim(options()) {
        sim.addPlugin<EchoPlugin>("EchoPlugin");
        sim.start();
        sim.host()->getCommandInstance("Echo");
        // The page's own work (its JavaScript reading the result) is not part of the native
        // path: the simulated page only records the delivered scripts here.
        sim.webView().parseCallbacks = false;
    }
    static SimHost::Options options() {
        SimHost::Options o;
        o.configXml = SimHost::config({{"Echo", "EchoPlugin"}});
        return o;
    }
    void resetPage() {
        auto& web = sim.webView();
        web.evaluatedScripts.clear();
        web.callbacks.clear();
    }
    SimHost sim;
};

// One batch fetched from the page: parse, dispatch, encode, deliver (in line, within the pass).
void runBatch(Fixture& f, VLMCommandQueue& queue, const std::string& text) {
    queue.enqueueCommandBatch(text);
    queue.executePending();
    f.sim.device().loop().runReady();  // the evaluations' completions
    f.resetPage();
}

// The same JSON alone: parse each command, serialize each result message.
void parseAndSerialize(const std::vector<std::string>& texts) {
    for (const auto& t : texts) {
        auto v = parseJSON(t, false);
        std::string out = writeJSON(v->as_array()[3].as_array()[0]).value();
        benchmark::DoNotOptimize(out);
    }
}

std::vector<std::string> commandTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < kBatch; ++i) texts.push_back(commandText(i));
    return texts;
}

void BM_CommandPath_Batch(benchmark::State& state) {
    Fixture f;
    auto queue = f.sim.host()->commandQueue();
    const std::string text = batchText();
    for (auto _ : state) runBatch(f, *queue, text);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The batch path and the baseline in alternating slices, a ratio per pair: a shared, noisy
// machine moves both sides of a pair alike, where separate runs minutes apart drift apart.
double alternatingBatchRatio(int pairs) {
    using Clock = std::chrono::steady_clock;
    Fixture f;
    auto queue = f.sim.host()->commandQueue();
    const std::string text = batchText();
    const std::vector<std::string> texts = commandTexts();
    constexpr int kIterations = 1000;
    auto seconds = [](auto&& body) {
        auto start = Clock::now();
        for (int i = 0; i < kIterations; ++i) body();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> ratios;
    for (int pair = 0; pair <= pairs; ++pair) {
        double path = seconds([&] { runBatch(f, *queue, text); });
        double baseline = seconds([&] { parseAndSerialize(texts); });
        if (pair > 0) ratios.push_back(baseline / path);  // the first pair warms up
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// Single commands posted on the channel: delivery on the next turn of the run loop.
void BM_CommandPath_Channel(benchmark::State& state) {
    Fixture f;
    const std::vector<std::string> texts = commandTexts();
    auto& web = f.sim.webView();
    for (auto _ : state) {
        for (const auto& t : texts) web.postMessage("velmora", t);
        f.sim.device().loop().runReady();
        f.resetPage();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Baseline_ParseSerialize(benchmark::State& state) {
    const std::vector<std::string> texts = commandTexts();
    for (auto _ : state) parseAndSerialize(texts);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The same with Boost.JSON's own reader, for reference.
void BM_Baseline_BoostParseSerialize(benchmark::State& state) {
    const std::vector<std::string> texts = commandTexts();
    for (auto _ : state) {
        for (const auto& t : texts) {
            json::value v = json::parse(t);
            std::string out = json::serialize(v.as_array()[3].as_array()[0]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_Baseline_BoostParseSerialize)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CommandPath_Batch)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CommandPath_Channel)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Baseline_ParseSerialize)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median rate of each benchmark to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.aggregate_name != "median") continue;
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) medians[run.run_name.function_name] = it->second.value;
        }
    }
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::setLogSink([](std::string_view) {});
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double base = reporter.medians["BM_Baseline_ParseSerialize"];
    for (const char* name : {"BM_CommandPath_Batch", "BM_CommandPath_Channel"}) {
        double rate = reporter.medians[name];
        if (base > 0 && rate > 0)
            std::printf("%s: %.0f commands/s, baseline %.0f/s, ratio %.2f\n", name, rate, base,
                        rate / base);
    }
    std::printf(
        "BM_CommandPath_Batch against the baseline in alternating slices: median ratio %.2f "
        "(target >= 0.5)\n",
        alternatingBatchRatio(9));
    benchmark::Shutdown();
    return 0;
}
