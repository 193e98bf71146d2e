// Result encoding and command parsing, each next to plain Boost.JSON on the same data.
// Run: build/bench/bench_results  (medians of 5 repetitions are printed)
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "bridge/VLMPluginResult.h"

namespace {

using namespace velmora;

// Builds count rows with an integer id, a padded name and a non-integer score, so the encoders
// handle all three kinds of value.
json::array makeRows(int count) {
    json::array rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        json::object row;
        row["id"] = i;
        // For counts below 15 digits, every name has 15 characters after "name-". Example: i = 42
        // has 2 digits, giving 13 x's then 42.
        row["name"] = "name-" + std::string(15 - std::to_string(i).size() % 15, 'x') + std::to_string(i);
        // The 0.001 keeps every score non-integral, including i = 0.
        row["score"] = i * 0.37 + 0.001;
        rows.emplace_back(std::move(row));
    }
    return rows;
}

const json::array& rows() {
    // Built once on first use, so the 10,000 rows are shared and their construction is never
    // inside a timed loop.
    static const json::array r = makeRows(10000);
    return r;
}

void BM_EncodeResult_Velmora(benchmark::State& state) {
    // The result is built once outside the loop; only callbackScript, which produces the script
    // text for this callback id, is timed.
    auto result = VLMPluginResult::resultWithStatusMessageAsArray(VLMCommandStatus::Ok, rows());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string script = result.callbackScript("SQLitePlugin1234567");
        bytes += script.size();
        benchmark::DoNotOptimize(script);
    }
    // Byte totals let the report show throughput comparable with the baseline's serialized text.
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_EncodeResult_Baseline(benchmark::State& state) {
    // The baseline serializes the same rows with Boost.JSON alone.
    json::value value(rows());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = json::serialize(value);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Four elements: three strings followed by an argument array that mixes a string, an integer, a
// double and an object.
constexpr std::string_view kCommand = R"(["Echo1234","Echo","echo",["hello",42,3.5,{"a":true}]])";

void BM_ParseCommand_Velmora(benchmark::State& state) {
    for (auto _ : state) {
        auto value = parseJSON(kCommand, false);
        // This side also builds the command object from the parsed value, work that the baseline
        // below does not do.
        auto command = VLMInvokedUrlCommand::commandFromJson(*value);
        benchmark::DoNotOptimize(command);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ParseCommand_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        json::value value = json::parse(json::string_view(kCommand.data(), kCommand.size()));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

// Each benchmark runs five repetitions, and only the aggregates, such as the median, are reported.
BENCHMARK(BM_EncodeResult_Baseline)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EncodeResult_Velmora)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParseCommand_Baseline)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParseCommand_Velmora)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// The library's own main runs every benchmark registered above.
BENCHMARK_MAIN();
