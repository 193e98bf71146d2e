#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/VLMBridgeHost.h"
#include "bridge/VLMInvokedUrlCommand.h"
#include "host/VLMJSON.h"

namespace velmora {

// Runs the page's commands on plugin actions: single commands at once (execute), batches
// (JSON text of an array of command arrays) in arrival order within a time budget per turn of
// the main run loop.
//
// A batch text that is not JSON (or not an array) is logged and skipped, so it never blocks
// the batches behind it; an element that is not a command array is dropped with a log line.
// A plugin action that throws is logged and the pass goes on: nothing propagates into the
// run loop.
//
// Thread rules: main thread only, except enqueueCommandBatch (any thread; a batch of 4096
// characters or more is parsed on the background pool) and currentlyExecuting (any thread).
class VLMCommandQueue : public std::enable_shared_from_this<VLMCommandQueue> {
public:
    static constexpr size_t kBackgroundParseThreshold = 4096;
    static constexpr double kExecutionBudgetSeconds = 0.008;
    static constexpr double kThreadWarningMilliseconds = 10.0;

    explicit VLMCommandQueue(std::weak_ptr<VLMBridgeHost> host);

    void dispose();
    void resetRequestId() { lastCommandQueueFlushRequestId_ = 0; }
    bool currentlyExecuting() const { return executing_.load(); }

    void enqueueCommandBatch(const std::string& batchJSON);
    void fetchCommandsFromJs();
    void executePending();
    // Runs one command; whether a plugin action was called.
    bool execute(const VLMInvokedUrlCommand& command);

    // Batches waiting (for tests and diagnostics).
    size_t pendingBatchCount() const { return queue_.size(); }

private:
    // Empty until its batch is parsed; `parsed` then holds the commands still to run.
    struct BatchHolder {
        std::mutex lock;
        bool parsed = false;
        json::array batch;
        size_t next = 0;  // commands before it have been taken
    };

    static void fill(BatchHolder& holder, std::optional<json::value> value);

    std::int64_t lastCommandQueueFlushRequestId_ = 0;
    std::weak_ptr<VLMBridgeHost> host_;
    std::deque<std::shared_ptr<BatchHolder>> queue_;
    std::atomic<bool> executing_{false};
    double startExecutionTime_ = 0;
};

}  // namespace velmora
