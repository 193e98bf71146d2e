#include "plugins/sql/SQLiteStrands.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace velmora {

struct SQLiteStrands::State : std::enable_shared_from_this<State> {
    // One per key ever used (a database name): kept when idle, so a job run on the spot
    // allocates nothing.
    struct Lane {
        bool busy = false;     // a job of the key is running or scheduled on the pool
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
            Lane& lane = lanes.at(key);
            if (lane.jobs.empty()) {
                lane.busy = false;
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
    std::unordered_map<std::string, Lane> lanes;
};

SQLiteStrands::SQLiteStrands(Post post) : state_(std::make_shared<State>(std::move(post))) {}

void SQLiteStrands::post(const std::string& key, Job job) {
    bool idle = false;
    {
        std::lock_guard lock(state_->mutex);
        State::Lane& lane = state_->lanes[key];
        lane.jobs.push_back(std::move(job));
        idle = !lane.busy;
        lane.busy = true;
    }
    if (idle) state_->schedule(key);
}

bool SQLiteStrands::enter(const std::string& key) {
    std::lock_guard lock(state_->mutex);
    State::Lane& lane = state_->lanes[key];
    if (lane.busy) return false;
    lane.busy = true;
    return true;
}

void SQLiteStrands::leave(const std::string& key) {
    state_->finish(key);
}

size_t SQLiteStrands::busyKeys() const {
    std::lock_guard lock(state_->mutex);
    size_t busy = 0;
    for (const auto& [key, lane] : state_->lanes) busy += lane.busy;
    return busy;
}

}  // namespace velmora
