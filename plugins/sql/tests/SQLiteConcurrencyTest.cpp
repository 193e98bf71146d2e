/*
 * Tests SQLiteStrands on a real thread pool and on a queue drained by hand, checking per-key
 * order, no overlap within a key, parallel keys and lanes ending idle. Also drives many batches
 * per database through strands, and races opens of one name with no strand, to check that
 * transactions never interleave and each name registers one connection.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "plugins/sql/SQLiteDatabases.h"
#include "plugins/sql/SQLiteStrands.h"
#include "plugins/sql/tests/SQLiteTestSupport.h"
#include "tests/support/LogCapture.h"

namespace velmora {
namespace {

using testing::parsed;

// Adapts a Boost.Asio pool to SQLiteStrands::Post; the pool is captured by reference, so it must
// outlive every job handed to it.
SQLiteStrands::Post poolPost(boost::asio::thread_pool& pool) {
    return [&pool](SQLiteStrands::Job job) { boost::asio::post(pool, std::move(job)); };
}

TEST(SQLiteStrandsTest, OneKeyInOrderKeysInParallel) {
    boost::asio::thread_pool pool(4);
    SQLiteStrands strands(poolPost(pool));

    // Key "a" waits for key "b": only possible if different keys run side by side.
    std::promise<void> bRan;
    // Shared so the key "a" job can wait on it while key "b" fulfils the promise; with the keys
    // serialized, "a" would time out and sawB stay false.
    std::shared_future<void> bDone = bRan.get_future().share();
    std::atomic<bool> sawB{false};
    strands.post(
        "a", [&] { sawB = bDone.wait_for(std::chrono::seconds(10)) == std::future_status::ready; });
    strands.post("b", [&] { bRan.set_value(); });

    // Within one key: arrival order, never two at once.
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        strands.post("c", [&, i] {
            // A nonzero count before this increment means another key "c" job was still running.
            if (running.fetch_add(1) != 0) overlapped = true;
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    }
    // join waits for all work, including jobs that finish() reschedules after an earlier one ends,
    // so the checks below see the final state.
    pool.join();
    EXPECT_TRUE(sawB);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    // Every lane must go idle once its queue drains, or a later post would find it busy and never
    // schedule its key.
    EXPECT_EQ(strands.busyKeys(), 0u);
}

TEST(SQLiteStrandsTest, RunIfIdleRunsInlineOnlyWhenIdle) {
    // Posted jobs wait here until the loop below drains them, so the test decides exactly when a
    // queued job runs.
    std::vector<SQLiteStrands::Job> posted;  // a pool we drive by hand
    SQLiteStrands strands([&](SQLiteStrands::Job job) { posted.push_back(std::move(job)); });
    std::vector<std::string> ran;

    EXPECT_TRUE(strands.runIfIdle("a", [&] { ran.push_back("inline 1"); }));
    EXPECT_EQ(ran, std::vector<std::string>{"inline 1"});
    // The inline job clears busy on return through leave, so key "a" is idle again.
    EXPECT_EQ(strands.busyKeys(), 0u);

    strands.post("a", [&] { ran.push_back("background"); });
    // Busy: nothing runs here, and another key is not held up.
    EXPECT_FALSE(strands.runIfIdle("a", [&] { ran.push_back("inline 2"); }));
    EXPECT_TRUE(strands.runIfIdle("b", [&] { ran.push_back("other key"); }));
    EXPECT_EQ(ran, (std::vector<std::string>{"inline 1", "other key"}));
    // Running the queued job ends in finish, which finds the lane empty and marks key "a" idle.
    while (!posted.empty()) {
        auto job = std::move(posted.front());
        posted.erase(posted.begin());
        job();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"inline 1", "other key", "background"}));
    EXPECT_EQ(strands.busyKeys(), 0u);
    EXPECT_TRUE(strands.runIfIdle("a", [&] { ran.push_back("inline 3"); }));
    EXPECT_EQ(ran.back(), "inline 3");
}

// Many batches over several databases from the pool. Half of them roll back. With the bodies of
// one database interleaved, a ROLLBACK would undo another batch's reported inserts and BEGIN
// would fail inside the other's transaction; here every batch sees its own transaction.
TEST(SQLiteConcurrencyTest, BatchesKeepTheirTransactionsAndOrder) {
    testing::SandboxDir sandbox;
    auto dbs = std::make_shared<SQLiteDatabases>(
        SQLiteLocations::prepare(sandbox.documents(), sandbox.library()));
    boost::asio::thread_pool pool(4);
    SQLiteStrands strands(poolPost(pool));

    const std::vector<std::string> names = {"one", "two", "three", "four"};
    constexpr int kBatches = 60;
    std::atomic<int> failures{0};
    std::atomic<int> done{0};
    for (const std::string& name : names) {
        // open and CREATE TABLE are queued first on each name's strand, so every batch of that
        // name finds the table.
        strands.post(name, [&, name] {
            if (dbs->open(json::object{{"name", name}}).status() != VLMCommandStatus::Ok)
                ++failures;
        });
        strands.post(name, [&, name] {
            dbs->executeSql(json::object{{"dbargs", {{"dbname", name}}},
                                         {"ex", {{"sql", "CREATE TABLE t (seq INTEGER)"}}}});
        });
    }
    for (int i = 0; i < kBatches; ++i) {
        for (const std::string& name : names) {
            // Even batches commit and odd ones roll back, so only even values of i should remain.
            const bool keep = i % 2 == 0;
            json::object options{
                {"dbargs", {{"dbname", name}}},
                {"executes", json::array{
                                 json::object{{"sql", "BEGIN"}},
                                 json::object{{"sql", "INSERT INTO t VALUES (?)"}, {"params", {i}}},
                                 json::object{{"sql", "INSERT INTO t VALUES (?)"}, {"params", {i}}},
                                 json::object{{"sql", keep ? "COMMIT" : "ROLLBACK"}},
                             }}};
            // options is captured by value so each job keeps its own request; any element not of
            // type "success" counts as a failure.
            strands.post(name, [&, options] {
                VLMPluginResult r = dbs->executeSqlBatch(options);
                for (const json::value& element : r.message()->as_array())
                    if (element.at("type") != "success") ++failures;
                ++done;
            });
        }
    }
    pool.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(done, kBatches * static_cast<int>(names.size()));

    // With kBatches 60 the kept batches are i = 0, 2, ..., 58, two rows each, so each table should
    // hold 60 rows in that order.
    json::array expected;
    for (int i = 0; i < kBatches; i += 2) {
        expected.push_back(json::object{{"seq", i}});
        expected.push_back(json::object{{"seq", i}});
    }
    for (const std::string& name : names) {
        VLMPluginResult r = dbs->executeSql(json::object{
            {"dbargs", {{"dbname", name}}}, {"ex", {{"sql", "SELECT seq FROM t ORDER BY rowid"}}}});
        EXPECT_EQ(r.message()->at("rows"), expected) << name;
    }
}

// Without any strand: two racing opens of one name register exactly one connection.
TEST(SQLiteConcurrencyTest, RacingOpensOfOneNameOpenOnce) {
    testing::LogCapture log;  // the losers log "already open"
    testing::SandboxDir sandbox;
    SQLiteDatabases dbs(SQLiteLocations::prepare(sandbox.documents(), sandbox.library()));
    // A fresh name each round, so an earlier round's winner cannot make all four opens fail.
    for (int round = 0; round < 20; ++round) {
        const std::string name = "race" + std::to_string(round);
        std::atomic<int> opened{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                if (dbs.open(json::object{{"name", name}}).status() == VLMCommandStatus::Ok)
                    ++opened;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(opened, 1) << name;
    }
}

}  // namespace
}  // namespace velmora
