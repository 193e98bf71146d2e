#pragma once

#include <cstdint>
#include <functional>

namespace velmora::platform {

// The main run loop: every user-interface call, plugin action and delivery to the page runs
// on it. Thread rules: post, postAfter, cancel and isMainThread may be called from any
// thread; tasks always run on the main thread, in posting order for equal due times.
class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;  // 0 is never a valid timer

    virtual ~RunLoop() = default;

    // Runs the task on a later turn of the main loop (never inside this call).
    virtual void post(Task task) = 0;
    // Runs the task once, after the delay; cancel() before it ran drops it.
    virtual TimerId postAfter(double delaySeconds, Task task) = 0;
    virtual void cancel(TimerId timer) = 0;
    virtual bool isMainThread() const = 0;
    // Seconds on the loop's clock (monotonic; virtual on the simulated device). Budgets and
    // stopwatches measure with this clock so the simulated device can make them exact.
    virtual double now() const = 0;
};

}  // namespace velmora::platform
