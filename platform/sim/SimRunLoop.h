#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/RunLoop.h"

namespace velmora::platform::sim {

// A run loop driven by the test, with a virtual clock (starts at 1000 s; moves only when the
// test says so). The "main thread" is the thread that created the loop.
// Thread rules: post, postAfter, cancel, now and isMainThread from any thread; the driving
// calls (runReady, advance, advanceClock) from the main thread only.
class SimRunLoop : public RunLoop {
public:
    SimRunLoop();

    void post(Task task) override;
    TimerId postAfter(double delaySeconds, Task task) override;
    void cancel(TimerId timer) override;
    bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }
    double now() const override { return now_.load(); }

    // Runs every task that is due, including tasks they post, until none is due.
    // Returns how many ran.
    size_t runReady();
    // Moves the clock forward, running timers as they fall due (in due order).
    void advance(double seconds);
    // Moves the clock without running anything (simulates a slow action on the main thread).
    void advanceClock(double seconds);
    std::optional<double> nextDueTime() const;
    size_t pendingCount() const;

private:
    struct Key {
        double due;
        std::uint64_t sequence;
        bool operator<(const Key& o) const {
            return due != o.due ? due < o.due : sequence < o.sequence;
        }
    };
    std::optional<Task> takeDue(double limit);

    std::thread::id mainThread_;
    std::atomic<double> now_{1000.0};
    mutable std::mutex mutex_;
    std::uint64_t sequence_ = 0;
    std::map<Key, std::pair<TimerId, Task>> tasks_;
    std::unordered_map<TimerId, Key> timers_;
};

}  // namespace velmora::platform::sim
