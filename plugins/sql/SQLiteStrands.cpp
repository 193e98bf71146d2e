#include "plugins/sql/SQLiteStrands.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace velmora {

struct SQLiteStrands::State : std::enable_shared_from_this<State> {
    struct Lane {
        std::deque<Job> jobs;  // waiting, oldest first; the running job is not in here
    };

    explicit State(Post p) : post(std::move(p)) {}

    // Runs the oldest job of the key, then hands the next one (if any) back to the pool.
    void runNext(const std::string& key) {
        Job job;
        {
            std::lock_guard lock(mutex);
            Lane& lane = lanes.at(key);
            job = std::move(lane.jobs.front());
            lane.jobs.pop_front();
        }
        job();
        finish(key);
    }

    // Called when a job of the key has ended: the lane goes idle or the next job is scheduled.
    void finish(const std::string& key) {
        {
            std::lock_guard lock(mutex);
            auto it = lanes.find(key);
            if (it->second.jobs.empty()) {
                lanes.erase(it);
                return;
            }
        }
        schedule(key);
    }

    void schedule(const std::string& key) {
        post([self = shared_from_this(), key] { self->runNext(key); });
    }

    const Post post;
    mutable std::mutex mutex;
    // A key is present exactly while one of its jobs is running or scheduled on the pool.
    std::unordered_map<std::string, Lane> lanes;
};

SQLiteStrands::SQLiteStrands(Post post) : state_(std::make_shared<State>(std::move(post))) {}

void SQLiteStrands::post(const std::string& key, Job job) {
    bool idle = false;
    {
        std::lock_guard lock(state_->mutex);
        auto [it, inserted] = state_->lanes.try_emplace(key);
        it->second.jobs.push_back(std::move(job));
        idle = inserted;
    }
    if (idle) state_->schedule(key);
}

void SQLiteStrands::runNowOrPost(const std::string& key, Job job) {
    {
        std::lock_guard lock(state_->mutex);
        auto [it, inserted] = state_->lanes.try_emplace(key);
        if (!inserted) {
            it->second.jobs.push_back(std::move(job));
            return;
        }
    }
    // The empty lane marks the key busy while the job runs here.
    job();
    state_->finish(key);
}

size_t SQLiteStrands::busyKeys() const {
    std::lock_guard lock(state_->mutex);
    return state_->lanes.size();
}

}  // namespace velmora
