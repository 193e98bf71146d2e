/*
 * Exercises SQLiteDatabases directly, with no page or shell, by building JSON option objects as
 * requests would carry them and checking the status, message and JSON text of each
 * VLMPluginResult. A fixture owns a sandbox folder and one SQLiteDatabases built from its
 * documents and library folders, and it opens "t.db" in the "docs" location before every test, so
 * most tests start by creating their own tables in that file. Helpers wrap executeSql and
 * executeSqlBatch and unwrap their messages. A few tests use the raw sqlite3 API to prepare files
 * or probe locks. A last standalone test checks SQLiteLocations folder preparation on its own.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/xattr.h>

#include <bit>
#include <cstdint>
#include <fstream>

#include "plugins/sql/SQLiteDatabases.h"
#include "plugins/sql/tests/SQLiteTestSupport.h"
#include "tests/support/LogCapture.h"

namespace velmora {
namespace {

using testing::LogCapture;
using testing::options;
using testing::parsed;

// Turns a value into its JSON text so tests can pin the exact written form, such as the compact
// answer "[1,1,3]", and not only an equal value.
std::string serialize(const json::value& v) {
    return *writeJSON(v);
}

class SQLiteDatabasesTest : public ::testing::Test {
protected:
    // Must stay declared before dbs: members are built in declaration order, so the folders exist
    // when dbs is built, and destroyed in reverse, so dbs closes its connections before the
    // sandbox goes away.
    testing::SandboxDir sandbox;
    // Held in a unique_ptr so a test can destroy it partway through, as
    // TearDownClosesEveryConnection does with reset, and then look at what closing every
    // connection left on disk.
    std::unique_ptr<SQLiteDatabases> dbs = std::make_unique<SQLiteDatabases>(
        SQLiteLocations::prepare(sandbox.documents(), sandbox.library()));

    // The location defaults to "docs", the sandbox documents folder, which is where SetUp puts
    // "t.db".
    VLMPluginResult open(const std::string& name, const std::string& location = "docs") {
        json::object o{{"name", name}, {"dblocation", location}};
        return dbs->open(o);
    }

    // Runs a batch given as the JSON text of its "executes" array and returns the elements.
    json::array batch(const std::string& executes, const std::string& name = "t.db") {
        // dbargs.dbname selects a database that is already open; each element of executes is one
        // statement object with "sql" and optional "params".
        json::object o{{"dbargs", {{"dbname", name}}}, {"executes", parsed(executes)}};
        VLMPluginResult r = dbs->executeSqlBatch(o);
        // Statement failures are reported inside the returned array, so the call itself is
        // expected to succeed even when some statements fail.
        EXPECT_EQ(r.status(), VLMCommandStatus::Ok);
        return r.message()->as_array();
    }

    // Same as batch but with stopOnError set, which ends the batch at the first failing statement;
    // the database is fixed to "t.db".
    json::array batchStoppingOnError(const std::string& executes) {
        json::object o{{"dbargs", {{"dbname", "t.db"}}},
                       {"executes", parsed(executes)},
                       {"stopOnError", true}};
        VLMPluginResult r = dbs->executeSqlBatch(o);
        EXPECT_EQ(r.status(), VLMCommandStatus::Ok);
        return r.message()->as_array();
    }

    // One statement through executeSql.
    VLMPluginResult sql(const std::string& statement, const std::string& params = "[]",
                        const std::string& name = "t.db") {
        // executeSql takes one statement under "ex"; params defaults to an empty array, which
        // CachedStatementsGiveFreshResults shows binds NULL to each placeholder.
        json::object o{{"dbargs", {{"dbname", name}}},
                       {"ex", {{"sql", statement}, {"params", parsed(params)}}}};
        return dbs->executeSql(o);
    }

    // Expects success and returns the result object (rows, rowsAffected and, when given,
    // insertId); it returns an empty object when the message is missing or not an object.
    json::object okResult(const std::string& statement, const std::string& params = "[]") {
        VLMPluginResult r = sql(statement, params);
        EXPECT_EQ(r.status(), VLMCommandStatus::Ok) << r.argumentsAsJSON();
        return r.message() && r.message()->is_object() ? r.message()->as_object() : json::object();
    }

    // Status texts and request errors come back as a string message; anything else, such as an
    // engine error object, is returned as its JSON text, which is how the deletion test matches
    // the missing-table error.
    std::string messageText(const VLMPluginResult& r) {
        return r.message() && r.message()->is_string() ? std::string(r.message()->as_string())
                                                       : r.argumentsAsJSON();
    }

    // ASSERT aborts the test before its body if the shared database cannot be opened.
    void SetUp() override { ASSERT_EQ(open("t.db").status(), VLMCommandStatus::Ok); }
};

TEST_F(SQLiteDatabasesTest, FailedStatementInBatchDoesNotStopTheRest) {
    // The third statement lacks its closing parenthesis and fails to compile; the fourth still
    // runs, so the table ends with two rows.
    json::array results = batch(R"J([
        {"sql": "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"},
        {"sql": "INSERT INTO t (name) VALUES (?)", "params": ["a"]},
        {"sql": "INSERT INTO t (name) VALUES (?"},
        {"sql": "INSERT INTO t (name) VALUES (?)", "params": ["c"]}])J");
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[1].at("type"), "success");
    EXPECT_EQ(results[3].at("type"), "success");
    const json::object& failed = results[2].as_object();
    EXPECT_EQ(failed.at("type"), "error");
    // A failed element carries the same error object under both "error" and "result".
    EXPECT_EQ(failed.at("error"), failed.at("result"));
    EXPECT_EQ(failed.at("error").at("code"), 5);
    EXPECT_EQ(failed.at("error").at("message"), "incomplete input");
    EXPECT_EQ(okResult("SELECT count(*) AS n FROM t").at("rows").at(0).at("n"), 2);
}

TEST_F(SQLiteDatabasesTest, StopOnErrorEndsTheBatchAndRollsBackItsTransaction) {
    okResult("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)");
    // BEGIN, one good insert, then a duplicate on the UNIQUE name: with stopOnError the batch
    // returns after that third element and the open transaction is rolled back, so the first
    // insert is not kept.
    json::array results = batchStoppingOnError(R"J([
        {"sql": "BEGIN"},
        {"sql": "INSERT INTO t (name) VALUES (?)", "params": ["a"]},
        {"sql": "INSERT INTO t (name) VALUES (?)", "params": ["a"]},
        {"sql": "INSERT INTO t (name) VALUES (?)", "params": ["c"]},
        {"sql": "COMMIT"}])J");
    ASSERT_EQ(results.size(), 3u);  // nothing after the failure ran
    EXPECT_EQ(results[2].at("type"), "error");
    EXPECT_EQ(results[2].at("error").at("code"), 6);
    // A count of 0 proves the rollback: the insert of "a" at index 1 succeeded but is gone.
    EXPECT_EQ(okResult("SELECT count(*) AS n FROM t").at("rows").at(0).at("n"), 0);
    // The connection is out of the transaction: a new one begins and commits.
    json::array again = batchStoppingOnError(R"J([
        {"sql": "BEGIN"},
        {"sql": "INSERT INTO t (name) VALUES (?)", "params": ["b"]},
        {"sql": "COMMIT"}])J");
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[2].at("type"), "success");
    EXPECT_EQ(okResult("SELECT count(*) AS n FROM t").at("rows").at(0).at("n"), 1);
    // Without a transaction it only stops.
    EXPECT_EQ(batchStoppingOnError(R"J([{"sql": "SELEC 1"}, {"sql": "SELECT 1"}])J").size(), 1u);
}

TEST_F(SQLiteDatabasesTest, CompactBatchNamesTextsByIndexAndAnswersShortly) {
    okResult("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)");
    // "sqls" lists statement texts once; an array element [i, args...] runs sqls[i] with the
    // remaining values as parameters, while an object element stays a full statement. With
    // "compact", a success comes back as [rowsAffected, insertId] or, for a statement that returns
    // rows, as the bare result object.
    json::object o{
        {"dbargs", {{"dbname", "t.db"}}},
        {"sqls", parsed(R"J(["INSERT INTO t (name) VALUES (?)", "SELECT name FROM t"])J")},
        {"executes", parsed(R"J([
                        [0, "a"],
                        {"sql": "UPDATE t SET name = name"},
                        [1],
                        [0, "a"],
                        [2, "no such text"],
                        ["0", "not an index"],
                        {"sql": "DELETE FROM t WHERE name = ?", "params": ["zz"]}])J")},
        {"compact", true}};
    VLMPluginResult r = dbs->executeSqlBatch(o);
    ASSERT_EQ(r.status(), VLMCommandStatus::Ok);
    const json::array& results = r.message()->as_array();
    ASSERT_EQ(results.size(), 7u);
    // The insert of "a" changes one row and gets row id 1.
    EXPECT_EQ(serialize(results[0]), "[1,1]");
    EXPECT_EQ(serialize(results[1]), "[1,1]");  // insertId: the connection's last row id
    // rowsAffected is 0 even though the UPDATE before it changed one row: a query reports no
    // changes of its own.
    EXPECT_EQ(serialize(results[2]), R"({"rows":[{"name":"a"}],"rowsAffected":0})");
    // Inserting "a" again breaks the UNIQUE constraint; errors keep the full element form even in
    // compact mode.
    EXPECT_EQ(results[3].at("type"), "error");
    EXPECT_EQ(results[3].at("error").at("code"), 6);
    // Index 2 is past the end of sqls, and the string "0" is not taken as an index; both are
    // treated as a statement with no sql.
    for (size_t i : {4u, 5u})
        EXPECT_EQ(results[i].at("error"),
                  "INTERNAL PLUGIN ERROR: You must specify a sql query to execute");
    // The DELETE matches nothing; with no changed row the answer is just [0], with no insert id.
    EXPECT_EQ(serialize(results[6]), "[0]");
    // Without "sqls" an array is no statement; without "compact" the elements keep their form.
    json::array plain = batch(R"([[0, "b"], {"sql": "SELECT 1 AS x"}])");
    EXPECT_EQ(plain[0].at("type"), "error");
    EXPECT_EQ(serialize(plain[1]),
              R"({"type":"success","result":{"rows":[{"x":1}],"rowsAffected":0}})");
}

TEST_F(SQLiteDatabasesTest, CompactBatchAnswersConsecutiveInsertsAsOneRun) {
    okResult("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    // Four texts: a plain insert, an insert with an explicit id, a count query and an update of
    // every row.
    json::object o{{"dbargs", {{"dbname", "t.db"}}},
                   {"sqls", parsed(R"J(["INSERT INTO t (name) VALUES (?)",
                                        "INSERT INTO t (id, name) VALUES (?, ?)",
                                        "SELECT count(*) AS n FROM t", "UPDATE t SET name = ?"])J")},
                   {"executes", parsed(R"J([
                        [0, "a"], [0, "b"], [0, "c"],
                        [1, 10, "d"], [0, "e"],
                        [2], [0, "f"],
                        [3, "g"], [1, 12, "taken"], [0, "h"],
                        [1, 9007199254740991, "i"], [0, "j"], [0, "k"], [0, "l"]])J")},
                   {"compact", true}};
    VLMPluginResult r = dbs->executeSqlBatch(o);
    ASSERT_EQ(r.status(), VLMCommandStatus::Ok);
    const json::array& results = r.message()->as_array();
    // Fourteen elements collapse to ten answers because consecutive inserts fold into runs written
    // as [rowsAffected, firstId, length].
    ASSERT_EQ(results.size(), 10u) << serialize(results);
    // A run needs the same count of changed rows and ids one apart; rows or an error end it,
    // and so does the last id a page reads exactly (2^53). A run spells out the same pairs.
    const char* expected[] = {"[1,1,3]",
                              "[1,10,2]",
                              R"({"rows":[{"n":5}],"rowsAffected":0})",
                              "[1,12]",
                              "[6,12]",
                              "",  // the error
                              "[1,13]",
                              "[1,9007199254740991,2]",
                              "[1,9007199254740993]",
                              "[1,9007199254740994]"};
    // Trace: a, b and c get ids 1 to 3, giving "[1,1,3]"; d at 10 and e at 11 give "[1,10,2]"; the
    // count query sees five rows; f gets 12, but the UPDATE after it changes six rows, a different
    // count, so "[1,12]" stands alone and the update answers "[6,12]"; id 12 is taken, so the next
    // insert fails; h gets 13, which is not one below 9007199254740991, so it stands alone; j
    // reaches 2^53 and closes that run; k and l, past 2^53, are each answered singly.
    for (size_t i = 0; i < std::size(expected); ++i) {
        // Empty entries mark elements checked separately, here the error at index 5.
        if (*expected[i]) {
            EXPECT_EQ(serialize(results[i]), expected[i]) << i;
        }
    }
    EXPECT_EQ(results[5].at("type"), "error");
}

TEST_F(SQLiteDatabasesTest, CountsAndInsertIds) {
    okResult("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    // An explicit id comes back as insertId, and an insert returns an empty rows array rather than
    // none.
    json::object insert = okResult("INSERT INTO t (id, name) VALUES (41, 'a')");
    EXPECT_EQ(insert.at("rowsAffected"), 1);
    EXPECT_EQ(insert.at("insertId"), 41);
    EXPECT_EQ(insert.at("rows"), json::array());
    // No id is given, so SQLite picks one above the current maximum: 42 here.
    okResult("INSERT INTO t (name) VALUES ('b')");

    json::object select = okResult("SELECT * FROM t ORDER BY id");
    EXPECT_EQ(select.at("rowsAffected"), 0);
    // A query changes no rows, and insertId is then left out entirely.
    EXPECT_FALSE(select.contains("insertId"));
    EXPECT_EQ(json::value(select.at("rows")),
              parsed(R"([{"id":41,"name":"a"},{"id":42,"name":"b"}])"));

    json::object update = okResult("UPDATE t SET name = 'z'");
    EXPECT_EQ(update.at("rowsAffected"), 2);
    EXPECT_EQ(update.at("insertId"), 42);  // the connection's last insert row id
}

TEST_F(SQLiteDatabasesTest, ErrorCodeMapping) {
    okResult("CREATE TABLE u (k TEXT UNIQUE)");
    okResult("INSERT INTO u VALUES ('x')");
    // Each case gives the SQL, its params and the exact {code, message} object executeSql returns
    // as its error message.
    struct Case {
        const char* sql;
        const char* params;
        int code;
        const char* message;
    } cases[] = {
        {"INSERT INTO u VALUES ('x')", "[]", 6, "UNIQUE constraint failed: u.k"},
        {"SELECT * FROM missing", "[]", 5, "no such table: missing"},
        {"SELECT ?", "[1, 2]", 0, "column index out of range"},
    };
    // The third case binds two values to a single placeholder; binding the second one fails, and
    // that failure is reported with code 0 and the engine's text.
    for (const Case& c : cases) {
        VLMPluginResult r = sql(c.sql, c.params);
        EXPECT_EQ(r.status(), VLMCommandStatus::Error) << c.sql;
        EXPECT_EQ(*r.message(), (json::object{{"code", c.code}, {"message", c.message}})) << c.sql;
    }

    // A full database: the page budget runs out.
    okResult("CREATE TABLE big (b BLOB)");
    okResult(
        "PRAGMA max_page_count = " +
        std::to_string(okResult("PRAGMA page_count").at("rows").at(0).at("page_count").as_int64()));
    VLMPluginResult full = sql("INSERT INTO big VALUES (zeroblob(100000))");
    EXPECT_EQ(*full.message(),
              (json::object{{"code", 4}, {"message", "database or disk is full"}}));
}

TEST_F(SQLiteDatabasesTest, BindingKinds) {
    // Nine parameters, each probed with typeof and read back, one JSON kind per placeholder:
    // integer, fraction, boolean, null, a string with a NUL, an unsigned value above the int64
    // maximum, an array, an object and the int64 minimum.
    json::object r = okResult(
        "SELECT typeof(?1) a, ?1 av, typeof(?2) b, ?2 bv, typeof(?3) c, ?3 cv, typeof(?4) d,"
        " typeof(?5) e, ?5 ev, typeof(?6) f, ?6 fv, ?7 g, ?8 h, typeof(?9) i, ?9 iv",
        R"([3, 3.5, true, null, "s\u0000t", 18446744073709551615, [1,"x"], {"k":false},
            -9223372036854775808])");
    const json::object& row = r.at("rows").at(0).as_object();
    EXPECT_EQ(row.at("a"), "integer");
    // An integral JSON number binds as a 64-bit integer and is read back as one.
    EXPECT_TRUE(row.at("av").is_int64());
    EXPECT_EQ(row.at("b"), "real");
    EXPECT_EQ(row.at("bv"), 3.5);
    EXPECT_EQ(row.at("c"), "real");  // booleans are numbers
    EXPECT_EQ(row.at("cv"), 1.0);
    EXPECT_EQ(row.at("d"), "null");
    EXPECT_EQ(row.at("e"), "text");
    EXPECT_EQ(row.at("ev"), json::string("s\0t", 3));  // the full byte length is bound
    EXPECT_EQ(row.at("f"), "real");                    // past the signed 64-bit range
    EXPECT_EQ(row.at("fv"), 18446744073709551615.0);
    // Arrays and objects are bound as their JSON text.
    EXPECT_EQ(row.at("g"), R"([1,"x"])");
    EXPECT_EQ(row.at("h"), R"({"k":false})");
    EXPECT_EQ(row.at("i"), "integer");
    // The int64 minimum still fits and stays an integer, unlike 18446744073709551615 above.
    EXPECT_EQ(row.at("iv"), INT64_MIN);
}

TEST_F(SQLiteDatabasesTest, RowRules) {
    json::object r = okResult(
        "SELECT X'FF00' AS bad, X'C3A9' AS blob, NULL AS nul, 'é' AS text, 7 AS i,"
        " 0.5 AS f, 1 AS dup, 2 AS dup, X'' AS empty, 9e999 AS inf");
    // Compared with the selected columns: "bad" is left out, a blob holding valid UTF-8 comes back
    // as text, the second "dup" overwrites the first, an empty blob gives an empty string and an
    // infinite real gives null.
    EXPECT_EQ(json::value(r.at("rows")),
              parsed(R"([{"blob":"é","nul":null,"text":"é","i":7,"f":0.5,"dup":2,
                          "empty":"","inf":null}])"));
}

// Rows are written straight as JSON text, for single statements and batches alike.
TEST_F(SQLiteDatabasesTest, RowTextCarriesEveryValue) {
    // Mixes values that need care in JSON text: quote, backslash, newline, tab and low control
    // characters, non-ASCII text, a column name that contains a quote, the int64 minimum, and a
    // blob column that the expected row leaves out.
    const std::string query =
        "SELECT 'q\"b\\s' || char(10, 9, 1, 127) AS s, 2.0 AS d, 1e300 AS big, 0.1 AS small,"
        " 'ü€😀' AS u, 'x' AS \"we\"\"ird\", -9223372036854775808 AS least, X'FF' AS bad";
    VLMPluginResult single = sql(query);
    ASSERT_EQ(single.status(), VLMCommandStatus::Ok);
    // argumentsAsJSON is the written text; parsing it back checks that text itself, not a value
    // held in memory.
    json::value row = parsed(single.argumentsAsJSON()).at("rows").at(0);
    EXPECT_EQ(row, parsed(R"({"s":"q\"b\\s\n\t\u0001\u007f","d":2.0,"big":1e300,"small":0.1,
                              "u":"ü€😀","we\"ird":"x","least":-9223372036854775808})"));
    // 2.0 must be written with a fraction part so that it parses back as a double, not an integer.
    EXPECT_TRUE(row.at("d").is_double());

    json::object statement{{"sql", query}};
    VLMPluginResult viaBatch = dbs->executeSqlBatch(
        json::object{{"dbargs", {{"dbname", "t.db"}}}, {"executes", json::array{statement}}});
    // The same query run inside a batch must produce an identical row.
    EXPECT_EQ(parsed(viaBatch.argumentsAsJSON()).at(0).at("result").at("rows").at(0), row);
}

// An engine message quoting a name from the file that is not UTF-8 must not spoil the answer.
TEST_F(SQLiteDatabasesTest, ErrorMessagesStayUTF8) {
    // Closes the plugin's connection so the raw connection below can change the file; the plugin
    // reopens it afterwards.
    dbs->close(json::object{{"path", "t.db"}});
    sqlite3* raw = nullptr;
    sqlite3_open((sandbox.documents() / "t.db").c_str(), &raw);
    // Adds a trigger on "good" that copies each insert into a table whose name holds a byte that
    // is not UTF-8 and that already has a conflicting row, so inserting 1 into "good" fails on
    // that table's constraint.
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE \"t\xff\" (a UNIQUE); INSERT INTO \"t\xff\" VALUES (1);"
                           "CREATE TABLE good (a); CREATE TRIGGER copy AFTER INSERT ON good"
                           " BEGIN INSERT INTO \"t\xff\" VALUES (new.a); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    ASSERT_EQ(open("t.db").status(), VLMCommandStatus::Ok);

    // Both paths answer with the plain "constraint failed" text and code 6 rather than an engine
    // message that names that table.
    const json::value expected = parsed(R"({"code":6,"message":"constraint failed"})");
    json::array results = batch(R"J([{"sql":"INSERT INTO good VALUES (1)"}])J");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].at("error"), expected);
    EXPECT_EQ(parsed(sql("INSERT INTO good VALUES (1)").argumentsAsJSON()), expected);
}

TEST_F(SQLiteDatabasesTest, DoublesSurviveTheRoundTripBitForBit) {
    okResult("CREATE TABLE n (v)");
    // Values at rounding edges: shortest round-trip forms, the smallest subnormal, the smallest
    // normal, the largest double, negative zero and a value above 2^53.
    const std::string values =
        "[0.1, 0.30000000000000004, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,"
        " -0.0, 123456789.12345678, 9007199254740993.0, 1e23, 4.35, 2.675]";
    json::array expected = parsed(values).as_array();
    // Each value is written as JSON text and bound through the params array, so binding starts
    // from text as well.
    for (const json::value& v : expected)
        okResult("INSERT INTO n VALUES (?)", "[" + serialize(v) + "]");

    // Through the wire form: result text written, then read back as the page's JSON.
    VLMPluginResult r = sql("SELECT v FROM n ORDER BY rowid");
    json::value back = parsed(r.argumentsAsJSON());
    const json::array& rows = back.at("rows").as_array();
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        double want = expected[i].as_double();
        double got = rows[i].at("v").to_number<double>();
        // Comparing bit patterns rather than values also tells -0.0 from 0.0, which compare equal
        // as doubles.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
            << serialize(expected[i]) << " came back as " << serialize(rows[i]);
    }
}

TEST_F(SQLiteDatabasesTest, CachedStatementsGiveFreshResults) {
    okResult("CREATE TABLE t (a)");
    const char* insert = "INSERT INTO t VALUES (?)";
    okResult(insert, "[1]");
    // The second row must hold NULL, not the 1 bound by the previous run of the same statement
    // text.
    okResult(insert, "[]");  // no parameter given: NULL, not the earlier value
    EXPECT_EQ(json::value(okResult("SELECT * FROM t").at("rows")),
              parsed(R"([{"a":1},{"a":null}])"));

    // After the schema change, the same SELECT text must return the new column with its default.
    okResult("ALTER TABLE t ADD COLUMN b DEFAULT 'x'");
    EXPECT_EQ(json::value(okResult("SELECT * FROM t").at("rows")),
              parsed(R"([{"a":1,"b":"x"},{"a":null,"b":"x"}])"));

    // Once the table is dropped, the query must fail with the missing-table error rather than run
    // against the old table.
    okResult("DROP TABLE t");
    VLMPluginResult gone = sql("SELECT * FROM t");
    EXPECT_EQ(*gone.message(), (json::object{{"code", 5}, {"message", "no such table: t"}}));
}

TEST_F(SQLiteDatabasesTest, Hardening) {
    // Calls that must be refused, each with the engine message it yields.
    struct Case {
        const char* sql;
        const char* message;
    } refused[] = {
        {"SELECT load_extension('libm.so.6')", "not authorized"},
        {"SELECT fts3_tokenizer('simple', X'0000000000000000')", "fts3tokenize disabled"},
    };
    for (const Case& c : refused) {
        VLMPluginResult r = sql(c.sql);
        EXPECT_EQ(r.status(), VLMCommandStatus::Error) << c.sql;
        EXPECT_EQ(r.message()->at("message"), c.message) << c.sql;
    }
    // trusted_schema reads 0 on the plugin's connections.
    EXPECT_EQ(okResult("PRAGMA trusted_schema").at("rows").at(0).at("trusted_schema"), 0);
    // Defensive mode: the schema table cannot be written even with writable_schema.
    okResult("CREATE TABLE t (a)");
    // Even with writable_schema switched on, the update of sqlite_master below is rejected.
    okResult("PRAGMA writable_schema = ON");
    VLMPluginResult r = sql("UPDATE sqlite_master SET sql = 'x'");
    EXPECT_EQ(r.message()->at("message"), "table sqlite_master may not be modified");
}

TEST_F(SQLiteDatabasesTest, FullTextAndRTreeAvailable) {
    // fts3, fts4 and rtree virtual tables must be creatable and queryable on the plugin's
    // connections.
    json::array results = batch(R"J([
        {"sql": "CREATE VIRTUAL TABLE f3 USING fts3(body)"},
        {"sql": "CREATE VIRTUAL TABLE f4 USING fts4(body)"},
        {"sql": "INSERT INTO f3 VALUES ('red apple'), ('green apple'), ('red pear')"},
        {"sql": "INSERT INTO f4 VALUES ('one two')"},
        {"sql": "SELECT body FROM f3 WHERE f3 MATCH '(red OR green) AND apple' ORDER BY body"},
        {"sql": "SELECT body FROM f4 WHERE f4 MATCH 'two'"},
        {"sql": "CREATE VIRTUAL TABLE r USING rtree(id, minX, maxX)"},
        {"sql": "INSERT INTO r VALUES (1, 0, 10), (2, 20, 30)"},
        {"sql": "SELECT id FROM r WHERE minX <= 5 AND maxX >= 5"}])J");
    for (const json::value& element : results)
        EXPECT_EQ(element.at("type"), "success") << serialize(element);
    // Both apple rows match the boolean query and come back sorted by body.
    EXPECT_EQ(json::value(results[4].at("result").at("rows")),
              parsed(R"([{"body":"green apple"},{"body":"red apple"}])"));
    EXPECT_EQ(results[5].at("result").at("rows").as_array().size(), 1u);
    // Only box 1, spanning 0 to 10, contains x = 5.
    EXPECT_EQ(json::value(results[8].at("result").at("rows")), parsed(R"([{"id":1}])"));
}

TEST_F(SQLiteDatabasesTest, RequestFaults) {
    // Captures log output so the checks after the loop can see what each failure wrote.
    LogCapture log;
    struct Case {
        const char* action;
        const char* options;
        const char* message;
    } cases[] = {
        {"open", "{}", "INTERNAL PLUGIN ERROR: open with database name missing"},
        {"open", R"({"name":"x","dblocation":"cloud"})",
         "INTERNAL PLUGIN ERROR: open with database name missing"},
        {"open", R"({"name":"t.db"})", "INTERNAL PLUGIN ERROR: database already open"},
        {"open", R"({"name":"t.db","dblocation":"libs"})",
         "INTERNAL PLUGIN ERROR: database already open"},
        {"close", "{}", "INTERNAL PLUGIN ERROR: You must specify database path"},
        {"close", R"({"path":"never"})", "INTERNAL PLUGIN ERROR: Specified db was not open"},
        {"delete", "{}", "INTERNAL PLUGIN ERROR: You must specify database path"},
        {"delete", R"({"path":"x","dblocation":"cloud"})",
         "INTERNAL PLUGIN ERROR: delete with no valid database path found"},
        {"delete", R"({"path":"never"})", "The database does not exist on that path"},
        {"executeSql", R"({"ex":{"sql":"SELECT 1"}})",
         "INTERNAL PLUGIN ERROR: You must specify database path"},
        {"executeSql", R"({"dbargs":{"dbname":"never"},"ex":{"sql":"SELECT 1"}})",
         "INTERNAL PLUGIN ERROR: No such database, you must open it first"},
        {"executeSql", R"({"dbargs":{"dbname":"t.db"}})",
         "INTERNAL PLUGIN ERROR: You must specify a sql query to execute"},
        {"executeSql", R"({"dbargs":{"dbname":"t.db"},"ex":{"sql":5}})",
         "INTERNAL PLUGIN ERROR: You must specify a sql query to execute"},
    };
    // Each case calls open, close, remove (for "delete") or executeSql with its options and
    // expects an error with exactly that message; an unknown location such as "cloud" is answered
    // like a missing name, and reopening "t.db" is refused even when another location is given.
    for (const Case& c : cases) {
        json::object o = options(c.options);
        std::string action = c.action;
        VLMPluginResult r = action == "open"     ? dbs->open(o)
                            : action == "close"  ? dbs->close(o)
                            : action == "delete" ? dbs->remove(o)
                                                 : dbs->executeSql(o);
        EXPECT_EQ(r.status(), VLMCommandStatus::Error) << action << " " << c.options;
        EXPECT_EQ(messageText(r), c.message) << action << " " << c.options;
    }
    // The two unknown-location cases log a "(NOT EXPECTED)" form, while the refused reopen logs
    // the full path and the file name.
    EXPECT_TRUE(
        log.contains("INTERNAL PLUGIN ERROR (NOT EXPECTED): open with database name missing"));
    EXPECT_TRUE(log.contains(
        "INTERNAL PLUGIN ERROR (NOT EXPECTED): delete with no valid database path found"));
    EXPECT_TRUE(log.contains("INTERNAL PLUGIN ERROR: database already open for db name: " +
                             (sandbox.documents() / "t.db").string() + " (db file name: t.db)"));

    // Batches: always OK, one error text per statement when the database is not there.
    json::array missing = batch(R"([{"sql":"SELECT 1"},{"sql":"SELECT 2"}])", "never");
    // Against a database that is not open, each statement gets its own error element, with the
    // text under both keys.
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[1], parsed(R"({"type":"error",
        "error":"INTERNAL PLUGIN ERROR: No such database, you must open it first",
        "result":"INTERNAL PLUGIN ERROR: No such database, you must open it first"})"));
    // With no executes array, the batch answers with an empty array.
    EXPECT_EQ(dbs->executeSqlBatch(options(R"({"dbargs":{"dbname":"t.db"}})")).argumentsAsJSON(),
              "[]");
    // A statement object without "sql" becomes an error in its own element.
    EXPECT_EQ(json::value(batch(R"([{"params":[1]}])").at(0).at("error")),
              "INTERNAL PLUGIN ERROR: You must specify a sql query to execute");
}

TEST_F(SQLiteDatabasesTest, NamesThatLeaveTheFolderAreRefused) {
    LogCapture log;
    // The file the first name points at through ".."; it must still exist after every refused
    // call.
    std::ofstream(sandbox.library() / "victim.db") << "keep";
    // Names with a separator, the two dot names, the empty name, and one with an embedded NUL
    // before a slash; that last one is built with an explicit length so the string keeps all four
    // bytes.
    const std::string names[] = {"../Library/victim.db", "a/b", "..", ".", "",
                                 std::string("v\0/x", 4)};
    for (const std::string& name : names) {
        VLMPluginResult opened = open(name);
        EXPECT_EQ(messageText(opened), "INTERNAL PLUGIN ERROR: invalid database name") << name;
        VLMPluginResult deleted = dbs->remove(json::object{{"path", name}});
        EXPECT_EQ(messageText(deleted), "INTERNAL PLUGIN ERROR: invalid database name") << name;
    }
    EXPECT_TRUE(std::filesystem::exists(sandbox.library() / "victim.db"));
    EXPECT_TRUE(log.contains("INTERNAL PLUGIN ERROR: invalid database name: ../Library/victim.db"));
    EXPECT_EQ(open("..odd name").status(), VLMCommandStatus::Ok);  // dots inside a name are fine
}

TEST_F(SQLiteDatabasesTest, OpenCloseDeleteSequences) {
    okResult("CREATE TABLE t (a)");
    // Closing answers "DB closed" and the name is no longer open, so statements fail until it is
    // opened again.
    EXPECT_EQ(messageText(dbs->close(json::object{{"path", "t.db"}})), "DB closed");
    EXPECT_FALSE(dbs->isOpen("t.db"));
    EXPECT_EQ(messageText(sql("SELECT 1")),
              "INTERNAL PLUGIN ERROR: No such database, you must open it first");
    EXPECT_EQ(messageText(open("t.db")), "Database opened");  // again after close, data kept
    // A count of 0 with no error means the table created before closing is still there.
    EXPECT_EQ(okResult("SELECT count(*) AS n FROM t").at("rows").at(0).at("n"), 0);

    // The same name lives in one location at a time; another location is a different file.
    dbs->close(json::object{{"path", "t.db"}});
    // "nosync" puts the file in the library's LocalDatabase folder: a separate file in which table
    // t does not exist.
    EXPECT_EQ(open("t.db", "nosync").status(), VLMCommandStatus::Ok);
    EXPECT_TRUE(std::filesystem::exists(sandbox.library() / "LocalDatabase" / "t.db"));
    EXPECT_EQ(sql("SELECT * FROM t").status(), VLMCommandStatus::Error);
}

// Connections keep their file lock: nobody else reads or writes the file behind the plugin's
// back while it is open, and it is free again once closed.
TEST_F(SQLiteDatabasesTest, OpenDatabaseKeepsItsFileLock) {
    okResult("CREATE TABLE t (a)");
    okResult("INSERT INTO t VALUES (1)");
    const std::string file = (sandbox.documents() / "t.db").string();
    // Opens an outside read-write connection with the raw API and returns the result code of one
    // read.
    auto outsideCount = [&] {
        sqlite3* other = nullptr;
        sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
        const int rc = sqlite3_exec(other, "SELECT count(*) FROM t", nullptr, nullptr, nullptr);
        sqlite3_close_v2(other);
        return rc;
    };
    // While the plugin holds the file, the outside read is refused with SQLITE_BUSY, yet the
    // plugin's own read still works.
    EXPECT_EQ(outsideCount(), SQLITE_BUSY);
    EXPECT_EQ(okResult("SELECT count(*) AS n FROM t").at("rows").at(0).at("n"), 1);
    dbs->close(json::object{{"path", "t.db"}});
    // After close, the same outside read succeeds.
    EXPECT_EQ(outsideCount(), SQLITE_OK);
}

TEST_F(SQLiteDatabasesTest, DeleteClosesAndRemovesCompanions) {
    // WAL mode with an uncheckpointed write: the rows live only in t.db-wal while open.
    batch(R"J([{"sql":"PRAGMA journal_mode=WAL"},{"sql":"PRAGMA wal_autocheckpoint=0"},
              {"sql":"CREATE TABLE t (a)"},{"sql":"INSERT INTO t VALUES (1)"}])J");
    const std::filesystem::path file = sandbox.documents() / "t.db";
    // A stale rollback journal is planted by hand to show that removal clears it as well.
    std::ofstream(file.string() + "-journal") << "stale";
    ASSERT_TRUE(std::filesystem::exists(file.string() + "-wal"));

    // remove closes the open connection first, then deletes the file and its -journal, -wal and
    // -shm companions.
    VLMPluginResult r = dbs->remove(json::object{{"path", "t.db"}});
    EXPECT_EQ(messageText(r), "DB deleted");
    EXPECT_FALSE(dbs->isOpen("t.db"));
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        EXPECT_FALSE(std::filesystem::exists(file.string() + suffix)) << suffix;

    // A new database of the same name starts empty.
    ASSERT_EQ(open("t.db").status(), VLMCommandStatus::Ok);
    // The reopened file is new and has no table t; the error object is compared as JSON text.
    EXPECT_EQ(messageText(sql("SELECT * FROM t")), R"({"code":5,"message":"no such table: t"})");
    // Naming docs explicitly deletes the same file; a second delete then finds nothing.
    EXPECT_EQ(messageText(dbs->remove(json::object{{"path", "t.db"}, {"dblocation", "docs"}})),
              "DB deleted");
    EXPECT_EQ(messageText(dbs->remove(json::object{{"path", "t.db"}})),
              "The database does not exist on that path");
}

TEST_F(SQLiteDatabasesTest, TearDownClosesEveryConnection) {
    batch(R"J([{"sql":"PRAGMA journal_mode=WAL"},{"sql":"CREATE TABLE t (a)"}])J");
    // A second connection, in the library folder, so destruction has more than one connection to
    // close.
    ASSERT_EQ(open("second", "libs").status(), VLMCommandStatus::Ok);
    const std::string wal = (sandbox.documents() / "t.db").string() + "-wal";
    ASSERT_TRUE(std::filesystem::exists(wal));
    // Destroying SQLiteDatabases closes its connections; in WAL mode the last close removes the
    // -wal file.
    dbs.reset();
    EXPECT_FALSE(std::filesystem::exists(wal));  // the last close checkpoints and removes it
}

TEST(SQLiteLocationsTest, NoSyncFolderIsMarkedOrLeftOut) {
    testing::SandboxDir sandbox;
    SQLiteLocations locations = SQLiteLocations::prepare(sandbox.documents(), sandbox.library());
    const std::filesystem::path noSync = sandbox.library() / "LocalDatabase";
    // Each location name maps to a folder: nosync to Library/LocalDatabase, and docs and libs to
    // the two folders given.
    EXPECT_EQ(locations.folder("nosync"), noSync);
    EXPECT_EQ(locations.folder("docs"), sandbox.documents());
    EXPECT_EQ(locations.folder("libs"), sandbox.library());
    // Zeroed so the value reads as a C string; getxattr returns the value's length, which is 5 for
    // "false".
    char value[16] = {};
    ASSERT_EQ(getxattr(noSync.c_str(), kNoBackupAttributeName, value, sizeof value), 5);
    EXPECT_STREQ(value, "false");

    // The folder's parent is not created for it: no Library, no "nosync".
    LogCapture log;
    // With a library folder that does not exist, prepare does not create it, so no nosync folder
    // is available while docs still is.
    SQLiteLocations missing =
        SQLiteLocations::prepare(sandbox.documents(), sandbox.root() / "none");
    EXPECT_FALSE(missing.folder("nosync"));
    EXPECT_TRUE(missing.folder("docs"));
    EXPECT_TRUE(
        log.contains("INTERNAL PLUGIN ERROR: could not create no cloud sync directory at path: " +
                     (sandbox.root() / "none" / "LocalDatabase").string()));
    // Opening in the unavailable location is answered like an unknown one.
    SQLiteDatabases dbs(std::move(missing));
    EXPECT_EQ(dbs.open(json::object{{"name", "n"}, {"dblocation", "nosync"}}).argumentsAsJSON(),
              R"("INTERNAL PLUGIN ERROR: open with database name missing")");

    std::string error;
    // Marking a path that does not exist fails and reports the system error text.
    EXPECT_FALSE(markExcludedFromBackup(sandbox.root() / "nowhere", &error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace velmora
