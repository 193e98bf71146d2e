/*
 * Tasks sit in a map ordered by (due time, sequence), so the earliest runs first and ties run in
 * posting order; timers_ maps a timer id back to its key for cancel. takeDue removes one task
 * under the lock and its callers run it outside the lock, so tasks can post more. Only takeDue,
 * advance and advanceClock move the clock.
 */
#include "platform/sim/SimRunLoop.h"

namespace velmora::platform::sim {

SimRunLoop::SimRunLoop() : mainThread_(std::this_thread::get_id()) {}

void SimRunLoop::post(Task task) {
    std::lock_guard lock(mutex_);
    // Id 0 marks an immediate task, which has no timers_ entry and cannot be cancelled.
    tasks_.emplace(Key{now_.load(), ++sequence_}, std::make_pair(TimerId{0}, std::move(task)));
}

RunLoop::TimerId SimRunLoop::postAfter(double delaySeconds, Task task) {
    std::lock_guard lock(mutex_);
    // Negative delays are clamped to now; reusing the sequence number as the id keeps ids unique
    // and never 0.
    Key key{now_.load() + (delaySeconds > 0 ? delaySeconds : 0), ++sequence_};
    TimerId id = sequence_;
    tasks_.emplace(key, std::make_pair(id, std::move(task)));
    timers_.emplace(id, key);
    return id;
}

void SimRunLoop::cancel(TimerId timer) {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(timer);
    // Ids of timers that already ran are ignored, because takeDue erases their timers_ entry.
    if (it == timers_.end()) return;
    tasks_.erase(it->second);
    timers_.erase(it);
}

std::optional<RunLoop::Task> SimRunLoop::takeDue(double limit) {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return std::nullopt;
    auto first = tasks_.begin();
    if (first->first.due > limit) return std::nullopt;
    // The clock reaches a timer when it runs.
    if (first->first.due > now_.load()) now_ = first->first.due;
    Task task = std::move(first->second.second);
    if (first->second.first) timers_.erase(first->second.first);
    tasks_.erase(first);
    return task;
}

size_t SimRunLoop::runReady() {
    size_t count = 0;
    // The limit is reread each pass, so tasks posted for now run in this call, while later timers
    // wait.
    while (auto task = takeDue(now_.load())) {
        (*task)();
        ++count;
    }
    return count;
}

// From 1000, advance(3) with timers at 1001 and 1005 runs the first (clock 1001), then sets the
// clock to 1003.
void SimRunLoop::advance(double seconds) {
    double target = now_.load() + seconds;
    while (auto task = takeDue(target)) (*task)();
    if (now_.load() < target) now_ = target;
}

void SimRunLoop::advanceClock(double seconds) {
    now_ = now_.load() + seconds;
}

std::optional<double> SimRunLoop::nextDueTime() const {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return std::nullopt;
    return tasks_.begin()->first.due;
}

size_t SimRunLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace velmora::platform::sim
