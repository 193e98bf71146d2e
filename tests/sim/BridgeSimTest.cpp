/*
 * Exercises the command bridge in a simulated host, from batches enqueued on the command queue,
 * through execution passes and dispatch by service and action name, to results evaluated as page
 * callbacks. ProbePlugin records the order of its calls and can advance the simulated clock,
 * making an action appear slow. That lets tests check the per-pass time budget, the slow-action
 * warning, and whether a result is evaluated inline or on a later loop turn. Each test builds a
 * fresh fixture with the Echo and Probe services, a log capture, and app files for resource
 * lookup.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/VLMCommandDelegateImpl.h"
#include "tests/support/EchoPlugin.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimHost.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Actions that take virtual time, record their order and answer from inside the pass.
class ProbePlugin : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    const VLMActionTable& actionTable() const override {
        // The function-local static is built on the first call and shared by every ProbePlugin
        // instance.
        static const auto t =
            VLMActionTable::of<ProbePlugin>({{"slow", &ProbePlugin::slow},
                                             {"mark", &ProbePlugin::mark},
                                             {"answerInline", &ProbePlugin::answerInline},
                                             {"throws", &ProbePlugin::throws}});
        return t;
    }
    // Argument 0 is a duration in milliseconds and argument 1 is a label. Advancing the simulated
    // clock by the duration divided by 1000 makes the action take that long, as seen by the
    // queue's timing. The dynamic_cast to a reference throws std::bad_cast if the run loop is not
    // a SimRunLoop.
    void slow(const VLMInvokedUrlCommand& c) {
        order.push_back(c.argumentAtIndex<std::string>(1, ""));
        platform::sim::SimRunLoop& loop =
            dynamic_cast<platform::sim::SimRunLoop&>(platform::runLoop());
        loop.advanceClock(c.argumentAtIndex<double>(0, 0) / 1000.0);
    }
    void mark(const VLMInvokedUrlCommand& c) {
        order.push_back(c.argumentAtIndex<std::string>(0, ""));
    }
    // Sends an Ok result, then records how many callbacks the simulated web view already holds. A
    // test can use that count to tell whether the result was evaluated before this method
    // returned. The count is 0 when the web view is not a SimWebView.
    void answerInline(const VLMInvokedUrlCommand& c) {
        commandDelegate()->sendPluginResult(VLMPluginResult::resultWithStatus(VLMCommandStatus::Ok),
                                            c.callbackId());
        auto web = std::dynamic_pointer_cast<platform::sim::SimWebView>(webView());
        evaluatedBeforeReturn = web ? web->callbacks.size() : 0;
    }
    // Lets tests check that an exception from an action is logged and does not leave the queue
    // marked as executing.
    void throws(const VLMInvokedUrlCommand&) { throw std::runtime_error("boom"); }

    std::vector<std::string> order;
    size_t evaluatedBeforeReturn = 0;
};

struct BridgeSim : ::testing::Test {
    // Members are built in declaration order, so log exists before sim and captures start-up
    // output. It is destroyed after the host.
    BridgeSim() : sim(options()) {
        sim.addPlugin<EchoPlugin>("EchoPlugin");
        sim.addPlugin<ProbePlugin>("ProbePlugin");
        sim.start();
    }
    static SimHost::Options options() {
        SimHost::Options o;
        o.configXml = SimHost::config({{"Echo", "EchoPlugin"}, {"Probe", "ProbePlugin"}});
        o.appFiles = {{"www/index.html", "<html></html>"}, {"www/css/app.css", "body{}"}};
        return o;
    }
    ProbePlugin& probe() {
        return dynamic_cast<ProbePlugin&>(*sim.host()->getCommandInstance("Probe"));
    }
    // Builds a command in its wire form: callback id, service, action, then the argument array.
    static json::value command(const std::string& id, const std::string& service,
                               const std::string& action, json::array args) {
        return json::array{json::string(id), json::string(service), json::string(action),
                           std::move(args)};
    }
    // The page hands a batch back as the answer to the next evaluated script.
    void deliverBatch(const std::string& text) {
        // Only the first script that mentions nativeEvalAndFetch is answered, and its answer is
        // the batch text. Every other script returns nullopt. The used flag is captured by value
        // in a mutable lambda, so it persists between calls.
        sim.webView().scriptHandler =
            [text, used = false](
                const std::string& script) mutable -> std::optional<platform::ScriptResult> {
            if (used || script.find("nativeEvalAndFetch") == std::string::npos) return std::nullopt;
            used = true;
            return platform::ScriptResult{json::value(json::string(text)), std::nullopt};
        };
        // Any evaluated script will do. As EvaluatedScriptsFetchAndRunQueuedCommands shows, it
        // goes out wrapped in nativeEvalAndFetch, which triggers the handler.
        sim.host()->commandDelegate()->evalJs("1;");
        sim.runUntilIdle();
    }

    LogCapture log;
    SimHost sim;
};

}  // namespace

TEST_F(BridgeSim, ResultsReachTheirCallbacks) {
    sim.exec("Echo1", "Echo", "echo", json::array{json::object{{"a", 1.5}}});
    sim.exec("Echo2", "Echo", "fail", json::array{"bad"});
    // keep answers three times. The first two keep the callback, and the last releases it with the
    // message 2.
    sim.exec("Echo3", "Echo", "keep");
    sim.runUntilIdle();
    auto ok = sim.lastCallback("Echo1");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 1);
    EXPECT_EQ(ok->message, (json::object{{"a", 1.5}}));
    EXPECT_EQ(sim.lastCallback("Echo2")->status, 9);
    auto kept = sim.callbacksFor("Echo3");
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_TRUE(kept[0].keepCallback);
    EXPECT_TRUE(kept[1].keepCallback);
    EXPECT_FALSE(kept[2].keepCallback);
    EXPECT_EQ(kept[2].message, json::value(2));
}

TEST_F(BridgeSim, BatchesRunInArrivalOrderEvenWhenTheBigOneParsesLater) {
    std::string padding(5000, 'x');
    json::array big{command("", "Probe", "mark", {"first", padding})};
    json::array small{command("", "Probe", "mark", {"second"})};
    auto queue = sim.host()->commandQueue();
    queue->enqueueCommandBatch(writeJSON(big).value());
    queue->enqueueCommandBatch(writeJSON(small).value());
    queue->executePending();  // the big batch is still parsing: nothing may run yet
    sim.runUntilIdle();
    EXPECT_EQ(probe().order, (std::vector<std::string>{"first", "second"}));
}

TEST_F(BridgeSim, BudgetSplitsPassesOnlyWhileOtherBatchesWait) {
    // One batch of 100 quick commands: one pass.
    json::array many;
    // Worked numbers: 100 commands at 0.05 ms each use 5 ms of simulated time. That stays within
    // the budget, so a single executePending runs them all.
    for (int i = 0; i < 100; ++i)
        many.push_back(command("", "Probe", "slow", {0.05, std::to_string(i)}));
    auto queue = sim.host()->commandQueue();
    queue->enqueueCommandBatch(writeJSON(many).value());
    queue->executePending();
    EXPECT_EQ(probe().order.size(), 100u);

    // Two batches of 3 ms commands: the pass stops once more than 8 ms are used.
    probe().order.clear();
    // Worked numbers: a1 and a2 use 6 ms, and a3 brings the total to 9 ms. That is over 8 ms while
    // batch b waits, so the pass stops. a4 and b1 run on later turns, still in arrival order.
    json::array a{command("", "Probe", "slow", {3, "a1"}), command("", "Probe", "slow", {3, "a2"}),
                  command("", "Probe", "slow", {3, "a3"}), command("", "Probe", "slow", {3, "a4"})};
    json::array b{command("", "Probe", "slow", {3, "b1"})};
    queue->enqueueCommandBatch(writeJSON(a).value());
    queue->enqueueCommandBatch(writeJSON(b).value());
    queue->executePending();
    EXPECT_EQ(probe().order, (std::vector<std::string>{"a1", "a2", "a3"}));
    sim.runUntilIdle();
    EXPECT_EQ(probe().order, (std::vector<std::string>{"a1", "a2", "a3", "a4", "b1"}));
}

TEST_F(BridgeSim, ExecuteLogsProblemsWithTheirExactLines) {
    // 12 ms of simulated time triggers the slow-action warning, which prints the duration with six
    // decimals.
    sim.exec("P1", "Probe", "slow", json::array{12, "x"});
    EXPECT_TRUE(log.contains(
        "THREAD WARNING: ['Probe'] took '12.000000' ms. Plugin should use a background thread."));
    // The cases are an unknown method, an unknown service, an empty service name and a throwing
    // action. Each one logs its own exact line.
    sim.exec("E1", "Echo", "nothing");
    EXPECT_TRUE(log.contains("ERROR: Method 'nothing:' not defined in Plugin 'Echo'"));
    sim.exec("E2", "Nobody", "echo");
    EXPECT_TRUE(
        log.contains("ERROR: Plugin 'Nobody' not found, or is not a VLMPlugin. Check your plugin "
                     "mapping in config.xml."));
    sim.exec("E3", "", "echo");
    EXPECT_TRUE(log.contains("ERROR: Classname and/or methodName not found for command."));
    sim.exec("E4", "Probe", "throws");
    EXPECT_TRUE(log.contains("ERROR: Method 'throws:' of Plugin 'Probe' failed: boom"));
    sim.runUntilIdle();
    EXPECT_TRUE(sim.callbacksFor("E1").empty());
    EXPECT_TRUE(sim.callbacksFor("E2").empty());
    // Even after an action threw, the queue is no longer marked as executing.
    EXPECT_FALSE(sim.host()->commandQueue()->currentlyExecuting());
}

TEST_F(BridgeSim, CallbackIdsAreValidatedBeforeDelivery) {
    struct Case {
        std::string id;
        bool delivered;
        bool logged;
    };
    // 100 characters are delivered but 101 are rejected with a log line. A space or a quote is
    // also rejected. a.b_c-9 shows that dots, underscores and hyphens pass. The literal INVALID is
    // not delivered and logs nothing.
    const std::vector<Case> cases = {{std::string(100, 'a'), true, false},
                                     {std::string(101, 'a'), false, true},
                                     {"Echo 1", false, true},
                                     {"Echo'1", false, true},
                                     {"a.b_c-9", true, false},
                                     {"INVALID", false, false}};
    for (const auto& c : cases) {
        // The log is cleared for each case, so a line logged by an earlier case cannot satisfy a
        // later check.
        log.clear();
        sim.exec(c.id, "Echo", "echo", json::array{1});
        sim.runUntilIdle();
        EXPECT_EQ(!sim.callbacksFor(c.id).empty(), c.delivered) << c.id;
        EXPECT_EQ(log.contains("Invalid callback id received by sendPluginResult"), c.logged)
            << c.id;
    }
}

TEST_F(BridgeSim, InlineDeliveryDuringAPassDeferredOtherwise) {
    // From inside a queue pass the result is evaluated before the action returns.
    auto queue = sim.host()->commandQueue();
    queue->enqueueCommandBatch(
        writeJSON(json::array{command("In1", "Probe", "answerInline", {})}).value());
    queue->executePending();
    // No callback existed before, so a count of 1 means the result was evaluated while
    // answerInline was still running.
    EXPECT_EQ(probe().evaluatedBeforeReturn, 1u);

    // Straight from the channel (no pass): a later turn of the run loop.
    size_t before = sim.callbacks().size();
    sim.exec("In2", "Probe", "answerInline");
    // The count equals the one taken before the call, so nothing was evaluated before the action
    // returned.
    EXPECT_EQ(probe().evaluatedBeforeReturn, before);
    sim.runUntilIdle();
    EXPECT_TRUE(sim.lastCallback("In2"));
}

TEST_F(BridgeSim, BackgroundResultsHopToTheMainThread) {
    constexpr int kThreads = 4, kPerThread = 50;
    auto delegate = sim.host()->commandDelegate();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread sends 50 results under its own id, T0 to T3, with messages 0 to 49 in order.
        threads.emplace_back([delegate, t] {
            for (int i = 0; i < kPerThread; ++i)
                delegate->sendPluginResult(
                    VLMPluginResult::resultWithStatusMessageAsInt(VLMCommandStatus::Ok, i),
                    "T" + std::to_string(t));
        });
    }
    for (auto& th : threads) th.join();
    // Results sent from other threads are only scheduled. They are evaluated when the main loop
    // runs, and each id's results arrive in the order they were sent.
    EXPECT_TRUE(sim.callbacks().empty());  // nothing evaluated off the main thread
    sim.runUntilIdle();
    for (int t = 0; t < kThreads; ++t) {
        auto got = sim.callbacksFor("T" + std::to_string(t));
        ASSERT_EQ(got.size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(got[static_cast<size_t>(i)].message, json::value(i));
    }

    // echoAsync answers later, and running the loop until idle still delivers that answer.
    sim.exec("A1", "Echo", "echoAsync", json::array{"later"});
    sim.runUntilIdle();
    EXPECT_EQ(sim.lastCallback("A1")->message, json::value("later"));
}

TEST_F(BridgeSim, BadBatchesNeitherBlockNorStall) {
    auto queue = sim.host()->commandQueue();
    // Not JSON (short and long), not an array, an empty batch, a non-command element.
    queue->enqueueCommandBatch("[[\"x\", \"Probe\"");
    queue->enqueueCommandBatch("{" + std::string(5000, ' '));
    queue->enqueueCommandBatch("{\"a\":1}");
    queue->enqueueCommandBatch("[]");
    // The non-command element 42 is dropped with a log line, while the valid command after it in
    // the same batch still runs.
    queue->enqueueCommandBatch(
        writeJSON(json::array{json::value(42), command("", "Probe", "mark", {"after"})}).value());
    queue->executePending();
    sim.runUntilIdle();
    EXPECT_EQ(probe().order, (std::vector<std::string>{"after"}));
    // The bad batches are removed rather than left blocking the queue.
    EXPECT_EQ(queue->pendingBatchCount(), 0u);
    EXPECT_TRUE(log.contains("ERROR: Malformed command dropped"));
    EXPECT_TRUE(log.contains("ERROR: Command batch dropped: not an array of commands."));
}

TEST_F(BridgeSim, EvaluatedScriptsFetchAndRunQueuedCommands) {
    // queueCommand leaves the command for the page to hand over instead of executing it.
    // Evaluating a script wrapped in nativeEvalAndFetch brings it back and runs it.
    sim.queueCommand("Q1", "Echo", "echo", json::array{"queued"});
    sim.host()->commandDelegate()->evalJs("doSomething();");
    sim.runUntilIdle();
    const auto& scripts = sim.webView().evaluatedScripts;
    EXPECT_NE(std::find(scripts.begin(), scripts.end(),
                        "try{velmora.require('velmora/"
                        "exec').nativeEvalAndFetch(function(){doSomething();})}catch(e)"
                        "{console.log('exception nativeEvalAndFetch : '+e);};"),
              scripts.end());
    EXPECT_EQ(sim.lastCallback("Q1")->message, json::value("queued"));

    // A batch answered by the page runs through the queue too.
    deliverBatch(writeJSON(json::array{command("Q2", "Echo", "echo", {2})}).value());
    EXPECT_EQ(sim.lastCallback("Q2")->message, json::value(2));
}

TEST_F(BridgeSim, PathForResourceLooksInTheWebFolder) {
    auto delegate = sim.host()->commandDelegate();
    auto app = sim.device().appDirectory();
    EXPECT_EQ(delegate->pathForResource("index.html"), (app / "www/index.html").string());
    EXPECT_EQ(delegate->pathForResource("css/app.css"), (app / "www/css/app.css").string());
    EXPECT_EQ(delegate->pathForResource("/index.html"), (app / "www/index.html").string());
    EXPECT_FALSE(delegate->pathForResource("missing.html"));
    EXPECT_FALSE(delegate->pathForResource("css"));  // a folder is not a resource
}
