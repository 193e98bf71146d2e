#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora {

// One named stopwatch.
struct VLMTimerItem {
    std::string name;  // as first given
    double started = 0;
    double ended = 0;
    // "[VLMTimer][name] 12.345678ms"
    void log() const;
};

// Process-wide named stopwatches that log their elapsed time; names ignore letter case.
// Times come from the run loop's clock when a platform is installed (so the simulated device
// keeps them exact), otherwise from the steady clock.
// Thread rules: the shared instance is created once, thread-safely; the timers themselves
// are meant for the main thread (a lock keeps other callers safe anyway).
class VLMTimer {
public:
    static VLMTimer& sharedInstance();
    static void start(std::string_view name) { sharedInstance().add(name); }
    static void stop(std::string_view name) { sharedInstance().remove(name); }
    static void clearAll() { sharedInstance().removeAll(); }

    void add(std::string_view name);
    void remove(std::string_view name);
    void removeAll();
    bool contains(std::string_view name) const;

private:
    static double currentTime();
    mutable std::mutex mutex_;
    std::map<std::string, VLMTimerItem> items_;  // lower-cased name
};

}  // namespace velmora
