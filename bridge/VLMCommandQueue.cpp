/*
 * Keeps the page's command batches in a first-in-first-out deque of holders. enqueueCommandBatch
 * queues a holder immediately and fills it either inline or, for text of 4096 characters or more,
 * by a background parse that then posts a new pass. executePending runs on the main thread and
 * takes commands in order. It stops at the first holder not yet parsed, and yields once the 8 ms
 * budget is spent by posting another pass. execute finds the plugin through the host and the
 * action in the plugin's action table, logging exceptions and slow actions.
 */
#include "bridge/VLMCommandQueue.h"

#include <exception>

#include "bridge/VLMCommandDelegate.h"
#include "bridge/VLMPlugin.h"
#include "bridge/VLMWebViewEngineProtocol.h"
#include "host/VLMLog.h"
#include "platform/Platform.h"

namespace velmora {

VLMCommandQueue::VLMCommandQueue(std::weak_ptr<VLMBridgeHost> host) : host_(std::move(host)) {}

void VLMCommandQueue::dispose() {
    // Without the host, fetchCommandsFromJs does nothing and execute finds no plugin.
    host_.reset();
}

void VLMCommandQueue::fill(BatchHolder& holder, std::optional<json::value> value) {
    // The lock is needed because fill may run on the background pool while executePending reads
    // `parsed` on the main thread.
    std::lock_guard lock(holder.lock);
    // `parsed` is set even on failure, so executePending pops the holder as empty instead of
    // waiting on it forever.
    holder.parsed = true;
    if (!value) return;  // the reader logged why; the holder stays empty and is skipped
    if (auto* array = value->if_array()) {
        holder.batch = std::move(*array);
    } else {
        VLMLog("ERROR: Command batch dropped: not an array of commands.");
    }
}

void VLMCommandQueue::enqueueCommandBatch(const std::string& batchJSON) {
    // Empty text adds no holder at all.
    if (batchJSON.empty()) return;
    auto holder = std::make_shared<BatchHolder>();
    // The holder takes its place now, so a batch parsed late still runs in arrival order.
    queue_.push_back(holder);
    if (batchJSON.size() >= kBackgroundParseThreshold) {
        std::weak_ptr<VLMCommandQueue> weakSelf = weak_from_this();
        // The holder and a copy of the text are captured by value, so the parse does not depend on
        // the caller's string. The posted pass does nothing if the queue is gone by then.
        platform::current().backgroundPool().run([weakSelf, holder, batchJSON] {
            fill(*holder, vlm_JSONObject(batchJSON));
            platform::runLoop().post([weakSelf] {
                if (auto self = weakSelf.lock()) self->executePending();
            });
        });
    } else {
        // A short batch is parsed before this returns, so an executePending called right after
        // sees it as ready.
        fill(*holder, vlm_JSONObject(batchJSON));
    }
}

void VLMCommandQueue::fetchCommandsFromJs() {
    auto host = host_.lock();
    auto engine = host ? host->webViewEngine() : nullptr;
    if (!engine) return;
    std::weak_ptr<VLMCommandQueue> weakSelf = weak_from_this();
    engine->evaluateJavaScript(
        "velmora.require('velmora/exec').nativeFetchMessages()",
        [weakSelf](const platform::ScriptResult& result) {
            auto self = weakSelf.lock();
            // Only a string result is treated as batch text; anything else is dropped.
            if (!self || result.error || !result.value || !result.value->is_string()) return;
            self->enqueueCommandBatch(std::string(result.value->get_string()));
            self->executePending();
        });
}

void VLMCommandQueue::executePending() {
    if (executing_) return;  // a pass further up the stack picks up the new batches
    executing_ = true;
    auto& loop = platform::runLoop();
    startExecutionTime_ = loop.now();
    // Keeps the queue alive if a plugin action drops the host (and with it this queue).
    auto keepAlive = shared_from_this();

    bool outOfTime = false;
    while (!queue_.empty() && !outOfTime) {
        std::shared_ptr<BatchHolder> holder = queue_.front();
        {
            std::lock_guard lock(holder->lock);
            // This is break rather than continue: batches parsed later wait behind this one, which
            // keeps arrival order.
            if (!holder->parsed) break;  // its background parse starts a new pass
        }
        // A parsed batch is touched only here, on the main thread: no lock per command.
        json::array& batch = holder->batch;
        if (holder->next >= batch.size()) {
            // Nothing (left) to run: an empty, malformed or finished batch.
            queue_.pop_front();
            continue;
        }
        while (holder->next < batch.size()) {
            json::value commandArray = std::move(batch[holder->next++]);
            // The holder is popped as soon as its last command is taken, before that command runs.
            // The budget check below then sees only work that is truly left and posts no empty
            // pass.
            if (holder->next >= batch.size()) queue_.pop_front();
            if (auto command = VLMInvokedUrlCommand::commandFromJson(std::move(commandArray)))
                execute(*command);

            // At least one command runs per pass. Example: a pass starting at 1.000 s that reaches
            // 1.009 s with batches still queued posts a new pass and stops; `next` resumes in the
            // same holder.
            if (!queue_.empty() && loop.now() - startExecutionTime_ > kExecutionBudgetSeconds) {
                std::weak_ptr<VLMCommandQueue> weakSelf = weak_from_this();
                loop.post([weakSelf] {
                    if (auto self = weakSelf.lock()) self->executePending();
                });
                outOfTime = true;
                break;
            }
        }
    }
    startExecutionTime_ = 0;
    executing_ = false;
}

bool VLMCommandQueue::execute(const VLMInvokedUrlCommand& command) {
    // Such a command is rejected before any plugin lookup.
    if (command.className().empty() || command.methodName().empty()) {
        VLMLog("ERROR: Classname and/or methodName not found for command.");
        return false;
    }
    auto host = host_.lock();
    std::shared_ptr<VLMPlugin> plugin =
        host ? host->getCommandInstance(command.className()) : nullptr;
    if (!plugin) {
        VLMLogf(
            "ERROR: Plugin '%@' not found, or is not a VLMPlugin. Check your plugin mapping in "
            "config.xml.",
            command.className());
        return false;
    }

    auto& loop = platform::runLoop();
    double started = loop.now();
    bool found = false;
    // `found` stays true even when the action throws; it reports only that an action existed.
    if (const auto* action = plugin->actionTable().find(command.methodName())) {
        found = true;
        try {
            (*action)(*plugin, command);
        } catch (const std::exception& e) {
            VLMLogf("ERROR: Method '%@:' of Plugin '%@' failed: %@", command.methodName(),
                    command.className(), e.what());
        } catch (...) {
            VLMLogf("ERROR: Method '%@:' of Plugin '%@' failed.", command.methodName(),
                    command.className());
        }
    } else {
        VLMLogf("ERROR: Method '%@' not defined in Plugin '%@'", command.methodName() + ":",
                command.className());
    }
    // The time includes exception handling. For example, an action taking 0.015 s gives 15 ms,
    // which is above the 10 ms limit and is logged.
    double elapsedMs = (loop.now() - started) * 1000.0;
    if (elapsedMs > kThreadWarningMilliseconds) {
        VLMLogf("THREAD WARNING: ['%@'] took '%f' ms. Plugin should use a background thread.",
                command.className(), elapsedMs);
    }
    return found;
}

}  // namespace velmora
