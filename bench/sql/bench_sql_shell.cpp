// The SQL workload through the real shell (WebKitGTK, page library, SQLitePlugin) next to its
// baselines measured in the same run, in the same page:
//   (1) insert 10,000 rows (id, name, score) with bound parameters in one transaction, durable
//       when the result arrives; (2) SELECT all rows into a JavaScript array of row objects;
//   (3) 1,000 single-row lookups by key, each awaited.
// Baselines: the SQLite C API in this process (the limit), sql.js (WASM SQLite) in the page with
// its durability cost (export + store through the bridge, written and synced), and 1,000 raw
// bridge round trips. Rounds alternate the order of the contenders; figures are medians.
// Run it through bench/sql/run.sh (it installs sql.js into a scratch folder):
//   xvfb-run -a bench/sql/run.sh BUILD_DIR [ROUNDS]
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bridge/VLMPlugin.h"
#include "platform/gtk/GtkPlatform.h"
#include "tests/support/E2EShell.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 10000;
constexpr int kLookups = 1000;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The same rows and keys the page uses (bench.js).
std::string rowName(int i) {
    return "name-" + std::to_string(i * 7919 % 100000);
}
double rowScore(int i) {
    return i * 0.37 + 0.001;
}
// A 32-bit linear congruential sequence that wraps modulo 2^32 through unsigned arithmetic.
// Dropping the low 8 bits and taking the rest modulo kRows gives keys 1..kRows. In the first step,
// 12345 × 1103515245 + 12345 wraps to 3554416254, and >> 8 gives 13884438, so the first key is
// 4438 + 1 = 4439.
std::vector<int> lookupKeys() {
    std::vector<int> keys;
    unsigned seed = 12345;
    for (int i = 0; i < kLookups; ++i) {
        seed = seed * 1103515245u + 12345u;
        keys.push_back(static_cast<int>((seed >> 8) % kRows) + 1);
    }
    return keys;
}

// One selected row, copied out of SQLite so the C API select also builds row values, like the
// page's row objects.
struct Row {
    std::int64_t id;
    std::string name;
    double score;
};

// Ends the process on any code other than want. check(0, 1, ...) is used below as an unconditional
// failure.
void check(int rc, int want, const char* what) {
    if (rc != want) {
        std::fprintf(stderr, "bench_sql_shell: %s failed (%d)\n", what, rc);
        std::exit(1);
    }
}

// The workload on the C API: one connection, prepared statements, a file database configured as
// the plugin's connections are (default durability, exclusive locking).
json::object runLimit(const fs::path& folder) {
    fs::path path = folder / "limit.db";
    // Removes the database and any journal, WAL or shared-memory file left by an earlier round, so
    // CREATE TABLE starts on a fresh file. A missing file is not an error for remove.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path.string() + suffix);
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), SQLITE_OK, "open");
    check(sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK,
          "locking mode");
    check(sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL)",
                       nullptr, nullptr, nullptr),
          SQLITE_OK, "create");
    json::object out;

    // The insert figure includes the COMMIT, so the timer stops only after the transaction ends.
    auto start = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t (id, name, score) VALUES (?, ?, ?)", -1, &insert,
                       nullptr);
    for (int i = 1; i <= kRows; ++i) {
        std::string name = rowName(i);
        sqlite3_bind_int64(insert, 1, i);
        // SQLITE_TRANSIENT has SQLite copy the text during the call, so name can change
        // afterwards.
        sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, rowScore(i));
        check(sqlite3_step(insert), SQLITE_DONE, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK, "commit");
    out["insert"] = msSince(start);

    // The select figure covers stepping and copying every row into rows. The count check runs
    // after the timer stops.
    start = Clock::now();
    std::vector<Row> rows;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
        rows.push_back({sqlite3_column_int64(select, 0),
                        std::string(text, static_cast<size_t>(sqlite3_column_bytes(select, 1))),
                        sqlite3_column_double(select, 2)});
    }
    sqlite3_finalize(select);
    out["select"] = msSince(start);
    if (rows.size() != kRows) check(0, 1, "select count");

    start = Clock::now();
    sqlite3_stmt* lookup = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t WHERE id = ?", -1, &lookup, nullptr);
    size_t found = 0;
    // lookupKeys runs inside the timed span, so generating the thousand keys counts toward the
    // lookup figure.
    for (int key : lookupKeys()) {
        sqlite3_bind_int64(lookup, 1, key);
        while (sqlite3_step(lookup) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(lookup, 1));
            // A null text becomes an empty name instead of a string built from a null pointer.
            Row row{sqlite3_column_int64(lookup, 0), text ? text : "",
                    sqlite3_column_double(lookup, 2)};
            // Each key lies in 1..kRows and id is the primary key, so each lookup matches exactly
            // one row and found must end at kLookups. Repeated keys count again each time.
            found += row.id == key;
        }
        sqlite3_reset(lookup);
    }
    sqlite3_finalize(lookup);
    out["lookups"] = msSince(start);
    if (found != kLookups) check(0, 1, "lookup count");
    sqlite3_close(db);
    return out;
}

// "Bench": the page's side door to the baselines. Main thread only.
//   ping [v] -> v (a raw bridge round trip); limit -> the C API figures of one round;
//   store [bytes] -> the bytes written to a file and synced (sql.js durability); done [report].
class BenchPlugin : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    // Set by run before the shell starts. limit and store put their files here.
    static inline fs::path folder;
    // Empty until done arrives. run's event loop stops once it holds a value.
    static inline std::optional<json::value> report;

    const VLMActionTable& actionTable() const override {
        static const auto table = VLMActionTable::of<BenchPlugin>({{"ping", &BenchPlugin::ping},
                                                                   {"limit", &BenchPlugin::limit},
                                                                   {"store", &BenchPlugin::store},
                                                                   {"done", &BenchPlugin::done}});
        return table;
    }
    // Returns argument 0 unchanged, or null when it is absent, so a ping costs one bridge round
    // trip and no other work.
    void ping(const VLMInvokedUrlCommand& command) {
        answer(command, VLMPluginResult(VLMCommandStatus::Ok,
                                        command.argumentAtIndex<json::value>(0, nullptr)));
    }
    // Runs the whole C API workload synchronously inside the call and answers with this round's
    // insert, select and lookups figures.
    void limit(const VLMInvokedUrlCommand& command) {
        answer(command, VLMPluginResult(VLMCommandStatus::Ok, json::value(runLimit(folder))));
    }
    // Only a bytes argument is written. The file is truncated and rewritten each time. Success
    // needs the single write to take every byte and fsync to succeed, and anything else answers
    // Error.
    void store(const VLMInvokedUrlCommand& command) {
        const VLMArgument* bytes = command.argumentAtIndex(0);
        bool ok = false;
        if (bytes && bytes->isBytes()) {
            std::string path = (folder / "sqljs.db").string();
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                const auto& data = bytes->bytes();
                ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
                     ::fsync(fd) == 0;
                ::close(fd);
            }
        }
        answer(command, VLMPluginResult(ok ? VLMCommandStatus::Ok : VLMCommandStatus::Error,
                                        json::value(ok ? "stored" : "store failed")));
    }
    // Sends no answer and only hands the report to run.
    void done(const VLMInvokedUrlCommand& command) {
        report = command.argumentAtIndex<json::value>(0, nullptr);
    }

private:
    // Drops the result when no delegate is present.
    void answer(const VLMInvokedUrlCommand& command, const VLMPluginResult& result) {
        if (auto delegate = commandDelegate())
            delegate->sendPluginResult(result, command.callbackId());
    }
};

// Averages the two middle values for an even count, so 2, 4, 6, 8 gives 5. An empty list gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Medians of every figure the rounds reported: name -> ms.
std::map<std::string, double> medians(const json::value& report) {
    // Flattens the rounds into keys made of contender and figure name. A round holding {"limit":
    // {"insert": 40}} adds 40 under "limit.insert", the key get looks up below.
    std::map<std::string, std::vector<double>> samples;
    for (const json::value& round : report.at("rounds").as_array())
        for (const auto& [contender, figures] : round.as_object())
            for (const auto& [name, ms] : figures.as_object())
                samples[std::string(contender) + "." + std::string(name)].push_back(
                    ms.to_number<double>());
    std::map<std::string, double> out;
    for (auto& [name, values] : samples) out[name] = median(values);
    return out;
}

int run(int rounds, const std::string& sqljs) {
    using testing::featureXml;
    testing::E2EApp app(
        "dev.velmora.benchsql",
        "  <preference name=\"scheme\" value=\"app\"/>\n" +
            featureXml("SQLitePlugin", "SQLitePlugin") + featureXml("Bench", "BenchPlugin") +
            featureXml("IntentAndNavigationFilter", "VLMIntentAndNavigationFilter", true));
    const fs::path www = app.appDirectory() / "www";
    for (const char* name : {"velmora.js", "velmora-sqlite.js"})
        app.addToWww(fs::path("pagelib") / name);
    for (const char* name : {"index.html", "bench.js"})
        app.addToWww(fs::path("bench") / "sql" / "www" / name);
    // Without a sql.js folder, a stub sql-wasm.js is written instead and settings.js passes sqljs:
    // false.
    bool withSqljs = !sqljs.empty();
    if (withSqljs) {
        fs::copy_file(fs::path(sqljs) / "sql-wasm.js", www / "sql-wasm.js");
        fs::copy_file(fs::path(sqljs) / "sql-wasm.wasm", www / "sql-wasm.wasm");
    } else {
        std::ofstream(www / "sql-wasm.js") << "// sql.js not installed\n";
    }
    // settings.js hands rounds and the sql.js flag to the page as window.BENCH.
    std::ofstream(www / "settings.js") << "window.BENCH = { rounds: " << rounds
                                       << ", sqljs: " << (withSqljs ? "true" : "false") << " };\n";

    // Must be set before the shell starts, since the plugin's limit and store calls write into
    // this folder.
    BenchPlugin::folder = app.dataDirectory() / "scratch";
    fs::create_directories(BenchPlugin::folder);
    {
        // The shell lives in this block, so it is destroyed before the report is read. report is a
        // static and outlives it.
        testing::E2EShell shell(
            app, [](VLMPluginRegistry& registry) { registry.add<BenchPlugin>("BenchPlugin"); });
        // runUntil's result is not checked here. A timeout leaves report empty, and the check
        // below catches that.
        shell.desktop().runUntil([] { return BenchPlugin::report.has_value(); }, 60.0 * 30);
    }

    if (!BenchPlugin::report || !BenchPlugin::report->is_object()) {
        std::cerr << "bench_sql_shell: the page did not finish\n";
        return 1;
    }
    const json::value& report = *BenchPlugin::report;
    // A report carrying a failed key ends the program with that value printed.
    if (const auto* failed = report.as_object().if_contains("failed")) {
        std::cerr << "bench_sql_shell: the page failed: " << *failed << "\n";
        return 1;
    }
    auto m = medians(report);
    // A missing figure reads as 0, which line treats as absent.
    auto get = [&](const std::string& key) { return m.count(key) ? m[key] : 0.0; };
    // Skips any case without a positive time, and prints ratio 0 when the base is missing. A 120
    // ms insert against a 40 ms C API insert prints 3.00 ×.
    auto line = [&](const char* what, double ms, double base, const char* against) {
        if (ms <= 0) return;
        std::printf("| %-52s | %9.1f | %6.2f × %s\n", what, ms, base > 0 ? ms / base : 0.0,
                    against);
    };
    std::printf("medians of %zu rounds (the first, warm-up round dropped)\n",
                report.at("rounds").as_array().size());
    std::printf("| %-52s | %9s | ratio\n", "case", "ms");
    double limitInsert = get("limit.insert"), sqlDurable = get("sqljs.insertDurable");
    line("(1) insert, page library transaction (Velmora)", get("velmora.insert"), limitInsert,
         "C API");
    line("(1)   same, against durable sql.js", get("velmora.insert"), sqlDurable, "sql.js durable");
    line("(1) insert, one batch with its own BEGIN/COMMIT", get("velmora.insertOneBatch"),
         limitInsert, "C API");
    line("(1) insert, C API in-process (limit)", limitInsert, limitInsert, "C API");
    line("(1) insert, sql.js in memory", get("sqljs.insertMemory"), limitInsert, "C API");
    line("(1) insert, sql.js durable (export + store)", sqlDurable, limitInsert, "C API");
    line("(2) select all into row objects (Velmora)", get("velmora.select"), get("sqljs.select"),
         "sql.js");
    line("(2) select all, sql.js (faster of the two below)", get("sqljs.select"),
         get("sqljs.select"), "sql.js");
    line("(2)   sql.js step + getAsObject", get("sqljs.selectStep"), get("sqljs.select"), "sql.js");
    line("(2)   sql.js exec + objects built", get("sqljs.selectExec"), get("sqljs.select"),
         "sql.js");
    line("(2) select all, C API in-process (limit)", get("limit.select"), get("sqljs.select"),
         "sql.js");
    line("(3) 1,000 lookups, each awaited (Velmora)", get("velmora.lookups"),
         get("velmora.roundTrips"), "raw round trips");
    // Printed with an empty time column, since the page reports this figure as a ratio already.
    if (double pairs = get("velmora.lookupPairRatio"); pairs > 0)
        std::printf("| %-52s | %9s | %6.2f × %s\n", "(3)   same, median ratio of blocks of 100", "",
                    pairs, "raw round trips");
    line("(3) 1,000 raw bridge round trips", get("velmora.roundTrips"), get("velmora.roundTrips"),
         "raw round trips");
    line("(3) 1,000 lookups, sql.js", get("sqljs.lookups"), get("velmora.roundTrips"),
         "raw round trips");
    line("(3) 1,000 lookups, C API in-process (limit)", get("limit.lookups"),
         get("velmora.roundTrips"), "raw round trips");
    // Ends the output with every median as one JSON line after the table.
    json::object medianJson;
    for (auto& [k, v] : m) medianJson[k] = v;
    std::cout << writeJSON(json::value(std::move(medianJson))).value_or("{}") << std::endl;
    return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    int rounds = 7;
    std::string sqljs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Each option needs a value after it. Anything else, including an option left without one
        // at the end, prints the usage and exits with 2.
        if (a == "--sqljs" && i + 1 < argc) {
            sqljs = argv[++i];
        } else if (a == "--rounds" && i + 1 < argc) {
            // Clamped to at least 2 rounds.
            rounds = std::max(2, std::atoi(argv[++i]));
        } else {
            std::cerr << "usage: bench_sql_shell [--rounds N] [--sqljs DIR_WITH_sql-wasm.js]\n";
            return 2;
        }
    }
    try {
        return velmora::run(rounds, sqljs);
    } catch (const std::exception& e) {
        std::cerr << "bench_sql_shell: " << e.what() << "\n";
        return 1;
    }
}
