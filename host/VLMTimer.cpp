/*
 * Measures named intervals: add records a start time under the lower-cased name, and remove takes
 * the entry out under the mutex and logs the end time minus the start time. Times are seconds,
 * taken from the platform run loop when one is installed and otherwise from steady_clock.
 */
#include "host/VLMTimer.h"

#include <chrono>

#include "host/VLMLog.h"
#include "host/VLMSettings.h"
#include "platform/Platform.h"

namespace velmora {

void VLMTimerItem::log() const {
    // Times are in seconds, so a difference of 0.0125 prints as 12.5 ms.
    VLMLogf("[VLMTimer][%@] %fms", name, (ended - started) * 1000.0);
}

VLMTimer& VLMTimer::sharedInstance() {
    static VLMTimer instance;  // thread-safe once-only initialisation
    return instance;
}

double VLMTimer::currentTime() {
    if (platform::hasCurrent()) return platform::runLoop().now();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void VLMTimer::add(std::string_view name) {
    std::string key = VLMSettings::lowercased(name);
    std::lock_guard lock(mutex_);
    if (items_.contains(key)) {
        VLMLogf("Timer called '%@' already exists.", name);
        return;
    }
    // The name is kept as given for the log, while the key is lower-cased, so "Boot" and "boot"
    // are the same timer.
    items_.emplace(std::move(key), VLMTimerItem{std::string(name), currentTime(), 0});
}

void VLMTimer::remove(std::string_view name) {
    std::string key = VLMSettings::lowercased(name);
    VLMTimerItem item;
    {
        std::lock_guard lock(mutex_);
        auto it = items_.find(key);
        if (it == items_.end()) {
            VLMLogf("Timer called '%@' does not exist.", name);
            return;
        }
        // The entry is moved out and erased inside the lock; the end time is taken and the log
        // written after the lock is released, so logging never holds the mutex.
        item = std::move(it->second);
        items_.erase(it);
    }
    item.ended = currentTime();
    item.log();
}

void VLMTimer::removeAll() {
    std::lock_guard lock(mutex_);
    items_.clear();
}

bool VLMTimer::contains(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return items_.contains(VLMSettings::lowercased(name));
}

}  // namespace velmora
