#pragma once

#include <functional>
#include <memory>
#include <string>

namespace velmora {

// Runs jobs in arrival order, one at a time per key (one key per database), while jobs of
// different keys run in parallel on a shared pool. Each job is handed to the pool separately,
// so a busy database never holds a pool thread away from the others for long.
// Thread rules: post() and runIfIdle() may be called from any thread; posted jobs run on pool
// threads, runIfIdle's on the caller's. The shared state stays alive until the last queued job
// has run, even if this object is destroyed first.
class SQLiteStrands {
public:
    using Job = std::function<void()>;
    using Post = std::function<void(Job)>;  // hands a job to the background pool

    explicit SQLiteStrands(Post post);

    // Queues a job behind the earlier jobs of its key.
    void post(const std::string& key, Job job);

    // Runs job at once on the calling thread when nothing of its key is queued or running, and
    // returns true; otherwise runs nothing and returns false (the caller posts it instead).
    // Either way it never overlaps another job of its key. Nothing is copied or allocated for
    // a job run here: a short statement answered on the spot costs no more than it must.
    template <class F>
    bool runIfIdle(const std::string& key, F&& job) {
        if (!enter(key)) return false;
        struct Leave {
            SQLiteStrands* strands;
            const std::string& key;
            ~Leave() { strands->leave(key); }
        } leave{this, key};
        job();
        return true;
    }

    // Keys with queued or running jobs (for tests).
    size_t busyKeys() const;

private:
    bool enter(const std::string& key);
    void leave(const std::string& key);

    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velmora
