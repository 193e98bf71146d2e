// The SQL workload's native side, next to the SQLite C API on the same data in the same run:
//   (1) insert 10,000 rows (id, name, score) with bound parameters in one transaction, sent as
//       one batch: command text parsed, batch run, result script written;
//   (2) select all 10,000 rows into the result script the page receives.
// The C API baseline is the limit (one prepared statement, no JSON at all). Each figure is the
// median of several runs, on a file database with the build's default durability.
// Run: build/bench/bench_sql [runs]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bridge/VLMInvokedUrlCommand.h"
#include "bridge/VLMPluginResult.h"
#include "host/VLMJSON.h"
#include "plugins/sql/SQLiteDatabases.h"

namespace {

using namespace velmora;

constexpr int kRows = 10000;
constexpr int kLookups = 1000;

// Spreads names by multiplying by 7919 and keeping five digits. Row 1 gives "name-7919", and row
// 13 gives 102947 % 100000, so "name-2947". The largest product, 10000 × 7919, still fits an int.
std::string rowName(int i) {
    return "name-" + std::to_string(i * 7919 % 100000);
}
// Positive for every row from 1 (row 1 scores 0.371), so selectWithCApi's score > 0 test adds one
// per row.
double rowScore(int i) {
    return i * 0.37 + 0.001;
}

// Runs setup outside the timed span and body inside it, once per run, then takes the middle of the
// sorted times. With an even count the upper of the two middle values is taken: 4 runs give index
// 2. runs must be at least 1, which main's clamp ensures.
double medianMs(int runs, const std::function<void()>& setup, const std::function<void()>& body) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        setup();
        auto start = std::chrono::steady_clock::now();
        body();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The command array the page library's transaction posts for the insert, as JSON text.
std::string insertCommandText() {
    // The leading number of each executes entry lines up with a position in sqls below: 0 is
    // BEGIN, 1 is COMMIT and 2 is the INSERT, which carries its three bound values. BEGIN and
    // COMMIT wrap all kRows inserts.
    json::array executes;
    executes.push_back(json::array{0});
    for (int i = 1; i <= kRows; ++i) executes.push_back(json::array{2, i, rowName(i), rowScore(i)});
    executes.push_back(json::array{1});
    json::array command{
        "SQLitePlugin1", "SQLitePlugin", "backgroundExecuteSqlBatch",
        json::array{json::object{
            {"dbargs", json::object{{"dbname", "bench.db"}}},
            {"sqls",
             json::array{"BEGIN", "COMMIT", "INSERT INTO t (id, name, score) VALUES (?, ?, ?)"}},
            {"executes", std::move(executes)},
            {"stopOnError", true},
            {"compact", true}}}};
    // Built once in main, outside every timed region, so only the parse of this text is measured.
    return *writeJSON(command);
}

std::string selectCommandText() {
    json::array command{
        "SQLitePlugin2", "SQLitePlugin", "executeSql",
        json::array{json::object{{"dbargs", json::object{{"dbname", "bench.db"}}},
                                 {"ex", json::object{{"sql", "SELECT * FROM t"}}}}}};
    return *writeJSON(command);
}

// The key travels as a bound parameter, so every lookup shares one SQL text and differs only in
// params.
std::string lookupCommandText(int key) {
    json::array command{
        "SQLitePlugin3", "SQLitePlugin", "executeSql",
        json::array{json::object{{"dbargs", json::object{{"dbname", "bench.db"}}},
                                 {"ex", json::object{{"sql", "SELECT * FROM t WHERE id = ?"},
                                                     {"params", json::array{key}}}}}}};
    return *writeJSON(command);
}

// The key of the i-th lookup: spread over the table.
int lookupKey(int i) {
    // Steps by 7 through the keys and wraps at kRows, so it always lands in 1..kRows: i = 0 gives
    // 1, i = 1 gives 8, and i = 999 gives 6994.
    return i * 7 % kRows + 1;
}

// Prepares one statement and rebinds and resets it per key. found counts rows whose name column
// holds bytes, so each existing key adds one.
size_t lookupsWithCApi(sqlite3* db) {
    sqlite3_stmt* lookup = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t WHERE id = ?", -1, &lookup, nullptr);
    size_t found = 0;
    for (int i = 0; i < kLookups; ++i) {
        sqlite3_bind_int64(lookup, 1, lookupKey(i));
        while (sqlite3_step(lookup) == SQLITE_ROW) found += sqlite3_column_bytes(lookup, 1) > 0;
        // Returns the statement to its start so the next key's step runs the query again.
        sqlite3_reset(lookup);
    }
    sqlite3_finalize(lookup);
    return found;
}

// Time spent in each step of the native side, summed over runs.
struct Phases {
    // Milliseconds that runCommand adds up across runs. They are divided by runs when printed, so
    // each is a mean rather than a median.
    double parse = 0, run = 0, write = 0;
};

// Returns the time since mark and moves mark to now, so back-to-back calls split one span into
// consecutive phases with no gaps.
double msSince(std::chrono::steady_clock::time_point& mark) {
    auto now = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
}

// Everything the native side does for one command: parse, run, write the delivery script.
size_t runCommand(SQLiteDatabases& dbs, const std::string& text, Phases* phases = nullptr) {
    auto mark = std::chrono::steady_clock::now();
    // The parse phase covers the JSON text, the command built from it and the lookup of the first
    // argument's object.
    auto command = VLMInvokedUrlCommand::commandFromJson(*parseJSON(text, false));
    const json::object& options = command->argumentAtIndex(0)->json().as_object();
    const double parse = msSince(mark);
    // Only executeSql takes the single-statement path. Every other method name, including both
    // batch commands here, goes to executeSqlBatch.
    VLMPluginResult result = command->methodName() == "executeSql" ? dbs.executeSql(options)
                                                                   : dbs.executeSqlBatch(options);
    const double run = msSince(mark);
    // Building the callback script is the write phase. Its length is returned as the byte count
    // that the report prints and that callers sum.
    size_t size = result.callbackScript(*command->callbackId()).size();
    // Recreate commands pass no Phases, so table setup stays out of the phase totals.
    if (phases) {
        phases->parse += parse;
        phases->run += run;
        phases->write += msSince(mark);
    }
    return size;
}

// Treats OK, DONE and ROW as success, since step returns the last two on normal progress. Any
// other code prints the connection's message and ends the process.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

void exec(sqlite3* db, const char* sql) {
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
}

// With reusePrepared the statement is prepared once and reset after each row. Without it, every
// row prepares and finalizes its own statement, and the report prints that as a ratio against the
// reused case.
void insertWithCApi(sqlite3* db, bool reusePrepared) {
    const char* sql = "INSERT INTO t (id, name, score) VALUES (?, ?, ?)";
    exec(db, "BEGIN");
    sqlite3_stmt* statement = nullptr;
    for (int i = 1; i <= kRows; ++i) {
        // Prepares only when no statement is held: on the first row, and on every row in the
        // non-reuse mode.
        if (!statement) check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
        std::string name = rowName(i);
        sqlite3_bind_int64(statement, 1, i);
        // A null destructor means SQLITE_STATIC, so SQLite points into name instead of copying it.
        // This holds only because step runs before name goes out of scope at the end of the
        // iteration.
        sqlite3_bind_text(statement, 2, name.data(), static_cast<int>(name.size()), nullptr);
        sqlite3_bind_double(statement, 3, rowScore(i));
        check(sqlite3_step(statement), db);
        if (reusePrepared) {
            sqlite3_reset(statement);
        } else {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
    }
    // In the non-reuse mode statement is already null here, and finalizing a null statement is a
    // no-op.
    sqlite3_finalize(statement);
    exec(db, "COMMIT");
}

// Reads every column of every row and folds the values into a sum, so each value is actually
// fetched. The sum goes into main's sink.
size_t selectWithCApi(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &statement, nullptr), db);
    size_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        sum += static_cast<size_t>(sqlite3_column_int64(statement, 0));
        sum += static_cast<size_t>(sqlite3_column_bytes(statement, 1));
        sum += sqlite3_column_text(statement, 1) ? 1 : 0;
        sum += static_cast<size_t>(sqlite3_column_double(statement, 2) > 0);
    }
    sqlite3_finalize(statement);
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to 7 runs. A non-numeric or non-positive argument becomes 1 through atoi and the
    // clamp.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer. root takes the
    // name of the directory it created.
    std::string pattern = (std::filesystem::temp_directory_path() / "vlmbench-XXXXXX").string();
    const std::filesystem::path root = mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "Documents");
    std::filesystem::create_directories(root / "Library");

    // Both folders must exist before the locations are prepared. The C API uses its own raw.db
    // under Documents, apart from the plugin's bench.db.
    SQLiteDatabases dbs(SQLiteLocations::prepare(root / "Documents", root / "Library"));
    dbs.open(json::object{{"name", "bench.db"}});
    sqlite3* raw = nullptr;
    check(sqlite3_open((root / "Documents" / "raw.db").c_str(), &raw), raw);
    // Configured as the plugin's connections are.
    check(sqlite3_exec(raw, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr), raw);

    const std::string insertText = insertCommandText();
    const std::string selectText = selectCommandText();
    // The last piece uses the J delimiter because its text contains )", which would end a plain
    // raw string early.
    const std::string recreate =
        R"(["x","SQLitePlugin","backgroundExecuteSqlBatch",[{"dbargs":{"dbname":"bench.db"},)"
        R"("executes":[{"sql":"DROP TABLE IF EXISTS t"},)"
        R"J({"sql":"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL)"}]}]])J";
    // Each plugin insert run starts from an empty table, and the setup runs outside the timed
    // span.
    auto recreatePlugin = [&] { runCommand(dbs, recreate); };
    auto recreateRaw = [&] {
        exec(raw, "DROP TABLE IF EXISTS t");
        exec(raw, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL)");
    };

    size_t insertScript = 0;
    Phases insertPhases, selectPhases;
    const double insertPlugin = medianMs(
        runs, recreatePlugin, [&] { insertScript = runCommand(dbs, insertText, &insertPhases); });
    // Both C API cases recreate the raw table themselves, so they do not depend on the plugin runs
    // before them.
    const double insertRaw = medianMs(runs, recreateRaw, [&] { insertWithCApi(raw, true); });
    const double insertRawNoReuse =
        medianMs(runs, recreateRaw, [&] { insertWithCApi(raw, false); });

    size_t selectScript = 0;
    size_t sink = 0;
    // Select and lookup runs have no setup and read the table the last insert run left. They must
    // come after the inserts, or they would read an empty table.
    const double selectPlugin = medianMs(
        runs, [] {}, [&] { selectScript = runCommand(dbs, selectText, &selectPhases); });
    const double selectRaw = medianMs(
        runs, [] {}, [&] { sink += selectWithCApi(raw); });

    std::vector<std::string> lookupTexts;
    // Command texts are built before timing, so the lookup figure covers parse, run and script for
    // each command but not the JSON building.
    for (int i = 0; i < kLookups; ++i) lookupTexts.push_back(lookupCommandText(lookupKey(i)));
    const double lookupsPlugin = medianMs(
        runs, [] {},
        [&] {
            for (const auto& text : lookupTexts) sink += runCommand(dbs, text);
        });
    const double lookupsRaw = medianMs(
        runs, [] {}, [&] { sink += lookupsWithCApi(raw); });

    // Each ratio divides a case by the C API figure of the same workload, so the limit lines show
    // 1.00.
    std::printf("SQL workload, %d rows, median of %d runs (file databases, default durability)\n",
                kRows, runs);
    std::printf("%-58s %9s %9s\n", "case", "ms", "ratio");
    std::printf("%-58s %9.2f %9.2f\n", "(1) insert batch: command text -> result script (plugin)",
                insertPlugin, insertPlugin / insertRaw);
    std::printf("%-58s %9.2f %9.2f\n", "(1) insert: C API, one prepared statement (limit)",
                insertRaw, 1.0);
    std::printf("%-58s %9.2f %9.2f\n", "(1) insert: C API, prepared anew per row", insertRawNoReuse,
                insertRawNoReuse / insertRaw);
    std::printf("%-58s %9.2f %9.2f\n", "(2) select all: command text -> result script (plugin)",
                selectPlugin, selectPlugin / selectRaw);
    std::printf("%-58s %9.2f %9.2f\n", "(2) select all: C API, columns read (limit)", selectRaw,
                1.0);
    std::printf("%-58s %9.2f %9.2f\n", "(3) 1,000 lookups: command text -> result script",
                lookupsPlugin, lookupsPlugin / lookupsRaw);
    std::printf("%-58s %9.2f %9.2f\n", "(3) 1,000 lookups: C API, one prepared statement",
                lookupsRaw, 1.0);
    // Phase sums are divided by runs, giving means over every run, including runs the medians set
    // aside.
    auto printPhases = [&](const char* what, const Phases& p) {
        std::printf("%s, mean ms: parse %.2f, run %.2f, result script %.2f\n", what, p.parse / runs,
                    p.run / runs, p.write / runs);
    };
    printPhases("(1) plugin steps", insertPhases);
    printPhases("(2) plugin steps", selectPhases);
    std::printf(
        "command text %zu bytes, insert result script %zu bytes, select result script %zu "
        "bytes (%zu)\n",
        insertText.size(), insertScript, selectScript, sink % 10);

    // Both sets of connections close before the folder is removed. The error_code overload keeps a
    // failed removal from throwing.
    sqlite3_close(raw);
    dbs.closeAll();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
