/*
 * Wraps a boost::asio thread pool behind a private Impl and counts tasks that are queued or
 * running. run() raises the count before posting and each task lowers it when it finishes, waking
 * waiters when it reaches zero. The destructor joins the pool, so every task finishes before the
 * members it touches are destroyed.
 */
#include "platform/BackgroundPool.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <exception>

#include "host/VLMLog.h"

namespace velmora::platform {

struct BackgroundPool::Impl {
    explicit Impl(std::size_t threads) : pool(threads) {}
    boost::asio::thread_pool pool;
};

BackgroundPool::BackgroundPool(std::size_t threads)
    : impl_(std::make_unique<Impl>(threads == 0 ? 1 : threads)) {}

BackgroundPool::~BackgroundPool() {
    impl_->pool.join();
}

void BackgroundPool::run(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // Counting before the post ensures waitIdle() cannot see zero while this task is still
        // queued.
        ++inFlight_;
    }
    boost::asio::post(impl_->pool, [this, task = std::move(task)] {
        // A throwing task must not take the pool thread (and the process) down with it.
        try {
            task();
        } catch (const std::exception& e) {
            VLMLogf("Background task failed: %@", e.what());
        } catch (...) {
            VLMLog("Background task failed");
        }
        std::lock_guard lock(mutex_);
        // The count drops only after the task and its error handling, so idle means completely
        // finished.
        if (--inFlight_ == 0) idle_.notify_all();
    });
}

bool BackgroundPool::waitIdle(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups; wait_for returns its final value, which is
    // false when time ran out with tasks still counted.
    return idle_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                          [this] { return inFlight_ == 0; });
}

std::size_t BackgroundPool::pending() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

}  // namespace velmora::platform
