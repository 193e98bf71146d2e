#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora::platform {

// The shared default-priority background pool (real threads on every backend), unordered.
// Thread rules: run() and waitIdle() may be called from any thread; tasks run on pool
// threads. waitIdle() must not be called from a pool thread.
class BackgroundPool {
public:
    explicit BackgroundPool(std::size_t threads = 2);
    ~BackgroundPool();  // waits for queued tasks
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    void run(std::function<void()> task);

    // Blocks until no task is queued or running; false when the timeout passed first.
    bool waitIdle(double timeoutSeconds = 30.0);
    std::size_t pending() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t inFlight_ = 0;
};

}  // namespace velmora::platform
