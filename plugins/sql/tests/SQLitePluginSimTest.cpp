/*
 * Drives the SQLite plugin through a simulated host and its command bridge, the same way a page
 * would. Each test sends a command under an id, runs the simulated loop until idle, and checks the
 * status, message and keep-callback flag delivered for that id. Some tests also check the database
 * files left in the sandbox Documents folder. The fixture maps the plugin in the configuration and
 * starts the host before any test body runs. `call` numbers the ids so the answers to each command
 * can be told apart.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>

#include "plugins/sql/SQLitePlugin.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimHost.h"

namespace velmora {
namespace {

using testing::SimHost;

// The parse result is dereferenced without a check, so every literal passed here must be valid
// JSON.
json::value parsed(std::string_view text) {
    return *parseJSON(text, true);
}

// Maps the feature name SQLitePlugin to the class of the same name, which the fixture registers
// with addPlugin.
SimHost::Options sqlHostOptions() {
    SimHost::Options options;
    options.configXml = SimHost::config({{"SQLitePlugin", "SQLitePlugin"}});
    return options;
}

class SQLitePluginSimTest : public ::testing::Test {
protected:
    // As in every fixture shown, the plugin class is added before start is called.
    SQLitePluginSimTest() : sim(sqlHostOptions()) {
        sim.addPlugin<SQLitePlugin>("SQLitePlugin");
        sim.start();
    }

    // Sends one command as the page would and waits for everything it caused.
    platform::sim::DeliveredCallback call(const std::string& action,
                                          const std::string& optionsJson) {
        // Ids run SQLitePlugin1, SQLitePlugin2, and so on, so an answer to an earlier call never
        // matches a later lookup.
        const std::string id = "SQLitePlugin" + std::to_string(++calls);
        sim.exec(id, "SQLitePlugin", action, json::array{parsed(optionsJson)});
        // Running until idle lets any deferred work the command caused, and its delivery, finish
        // before the callbacks are read.
        sim.runUntilIdle();
        auto delivered = sim.callbacksFor(id);
        // Exactly one answer is expected per command. If none arrives, a default DeliveredCallback
        // is returned, so the caller's checks fail instead of reading from an empty vector.
        EXPECT_EQ(delivered.size(), 1u) << action << " " << optionsJson;
        return delivered.empty() ? platform::sim::DeliveredCallback{} : delivered.back();
    }

    std::filesystem::path documents() { return sim.device().sandbox().documents; }

    SimHost sim;
    int calls = 0;
};

TEST_F(SQLitePluginSimTest, ActionsThroughTheBridge) {
    auto opened = call("open", R"J({"name":"notes.db"})J");
    // In these tests, status 1 comes with success messages and status 9 with error messages.
    EXPECT_EQ(opened.status, 1);
    EXPECT_EQ(opened.message, "Database opened");
    EXPECT_FALSE(opened.keepCallback);
    EXPECT_TRUE(std::filesystem::exists(documents() / "notes.db"));

    // A failing statement does not fail the batch. The callback still has status 1, and only the
    // third entry is an error. That entry carries the same code and message under both error and
    // result. The CREATE reports 0 rows affected, and the first INSERT reports insertId 1.
    auto batch = call("backgroundExecuteSqlBatch", R"J({"dbargs":{"dbname":"notes.db"},"executes":[
        {"sql":"CREATE TABLE n (id INTEGER PRIMARY KEY, body TEXT)"},
        {"sql":"INSERT INTO n (body) VALUES (?)","params":["first"]},
        {"sql":"INSERT INTO nope VALUES (1)"}]})J");
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.message, parsed(R"J([
        {"type":"success","result":{"rows":[],"rowsAffected":0}},
        {"type":"success","result":{"rows":[],"rowsAffected":1,"insertId":1}},
        {"type":"error","error":{"code":5,"message":"no such table: nope"},
                        "result":{"code":5,"message":"no such table: nope"}}])J"));

    auto select =
        call("executeSql", R"J({"dbargs":{"dbname":"notes.db"},"ex":{"sql":"SELECT * FROM n"}})J");
    EXPECT_EQ(select.status, 1);
    EXPECT_EQ(select.message, parsed(R"J({"rows":[{"id":1,"body":"first"}],"rowsAffected":0})J"));

    // A statement that cannot be prepared makes executeSql itself answer with status 9 and an
    // object that carries the code.
    auto failed = call("executeSql", R"J({"dbargs":{"dbname":"notes.db"},"ex":{"sql":"SELEC"}})J");
    EXPECT_EQ(failed.status, 9);
    EXPECT_EQ(failed.message.at("code"), 5);

    EXPECT_EQ(call("echoStringValue", R"J({"value":"ping"})J").message, "ping");
    EXPECT_EQ(call("close", R"J({"path":"notes.db"})J").message, "DB closed");
    // The first close removed the database, so the second close finds nothing open and answers
    // with an error.
    EXPECT_EQ(call("close", R"J({"path":"notes.db"})J").message,
              "INTERNAL PLUGIN ERROR: Specified db was not open");
    // The file can be deleted after close, and it is gone from Documents afterwards.
    EXPECT_EQ(call("delete", R"J({"path":"notes.db"})J").message, "DB deleted");
    EXPECT_FALSE(std::filesystem::exists(documents() / "notes.db"));
}

TEST_F(SQLitePluginSimTest, MissingOrBadOptionsGetErrorResults) {
    testing::LogCapture log;
    struct Case {
        const char* action;
        const char* options;
        const char* message;
    } cases[] = {
        {"open", "null", "INTERNAL PLUGIN ERROR: open with database name missing"},
        {"open", R"J({"name":"../escape.db"})J", "INTERNAL PLUGIN ERROR: invalid database name"},
        {"close", "[]", "INTERNAL PLUGIN ERROR: You must specify database path"},
        {"delete", R"J({"path":"a/b"})J", "INTERNAL PLUGIN ERROR: invalid database name"},
        {"executeSql", R"J({"dbargs":{"dbname":"x"},"ex":{"sql":"SELECT 1"}})J",
         "INTERNAL PLUGIN ERROR: No such database, you must open it first"},
    };
    // Covers null options, an array in place of an object, names containing path parts, and a
    // database that was never opened. Each case expects status 9 with its exact message.
    for (const Case& c : cases) {
        auto r = call(c.action, c.options);
        EXPECT_EQ(r.status, 9) << c.action;
        EXPECT_EQ(r.message, c.message) << c.action;
    }
    // An empty options object for a batch yields an empty result array rather than an error.
    EXPECT_EQ(call("backgroundExecuteSqlBatch", "{}").message, json::array());
    EXPECT_TRUE(
        log.contains("INTERNAL PLUGIN ERROR (NOT EXPECTED): open with database name missing"));
    // No file appears beside Documents, so the "../" name was refused before it could reach the
    // filesystem.
    EXPECT_FALSE(std::filesystem::exists(documents().parent_path() / "escape.db"));
}

// Commands sent back to back are answered in order per database: the statement sent after a
// batch sees the batch's rows, and the close sent last comes after both.
TEST_F(SQLitePluginSimTest, OneDatabaseKeepsArrivalOrder) {
    // All four commands are queued before the loop runs. The count of 2 and the successful close
    // show that they ran in the order they were sent.
    sim.exec("o", "SQLitePlugin", "open", json::array{parsed(R"J({"name":"a"})J")});
    sim.exec("b", "SQLitePlugin", "backgroundExecuteSqlBatch",
             json::array{parsed(R"J({"dbargs":{"dbname":"a"},"executes":[
                 {"sql":"CREATE TABLE t (v)"},{"sql":"INSERT INTO t VALUES (1), (2)"}]})J")});
    sim.exec("s", "SQLitePlugin", "executeSql",
             json::array{parsed(
                 R"J({"dbargs":{"dbname":"a"},"ex":{"sql":"SELECT count(*) AS n FROM t"}})J")});
    sim.exec("c", "SQLitePlugin", "close", json::array{parsed(R"J({"path":"a"})J")});
    sim.runUntilIdle();
    ASSERT_TRUE(sim.lastCallback("s"));
    EXPECT_EQ(sim.lastCallback("s")->message, parsed(R"J({"rows":[{"n":2}],"rowsAffected":0})J"));
    ASSERT_TRUE(sim.lastCallback("c"));
    EXPECT_EQ(sim.lastCallback("c")->message, "DB closed");
}

// Page -> bound parameter -> REAL column -> result -> page: not one bit changes. (-0.0 is left
// out: SQLite itself stores an integral REAL as an integer, so a REAL column keeps 0.0.)
TEST_F(SQLitePluginSimTest, DoublesComeBackBitIdentical) {
    call("open", R"J({"name":"n"})J");
    call("executeSql", R"J({"dbargs":{"dbname":"n"},"ex":{"sql":"CREATE TABLE d (v REAL)"}})J");
    // The set covers the smallest subnormal, the largest finite double, and decimals with no exact
    // binary form. Comparing bit patterns catches any last-bit change from formatting or parsing.
    const json::array expected =
        parsed("[0.1, 5e-324, 1.7976931348623157e308, 2.675, 1e23, 0.30000000000000004]")
            .as_array();
    for (const json::value& v : expected) {
        call("executeSql",
             R"J({"dbargs":{"dbname":"n"},"ex":{"sql":"INSERT INTO d VALUES (?)","params":[)J" +
                 *writeJSON(v) + "]}}");
    }
    auto all = call("executeSql", R"J({"dbargs":{"dbname":"n"},"ex":{"sql":"SELECT v FROM d"}})J");
    const json::array& got = all.message.at("rows").as_array();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const double want = expected[i].as_double();
        const double back = got[i].at("v").to_number<double>();
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(want))
            << *writeJSON(expected[i]);
    }
}

TEST_F(SQLitePluginSimTest, HostTearDownClosesDatabases) {
    call("open", R"J({"name":"w"})J");
    // WAL mode makes SQLite keep a w-wal file beside the database while a connection is open. That
    // file disappearing after destroyHost shows the host closed the database.
    call("backgroundExecuteSqlBatch", R"J({"dbargs":{"dbname":"w"},"executes":[
        {"sql":"PRAGMA journal_mode=WAL"},{"sql":"CREATE TABLE t (a)"}]})J");
    const std::filesystem::path wal = documents() / "w-wal";
    ASSERT_TRUE(std::filesystem::exists(wal));
    sim.destroyHost();
    sim.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(wal));
}

}  // namespace
}  // namespace velmora
