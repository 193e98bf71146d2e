/*
 * Swaps in a log sink that appends each line under a mutex, and puts the previous sink back when
 * destroyed, so captures nest when destroyed in reverse order.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/VLMLog.h"

namespace velmora::testing {

// Captures the system log for the lifetime of the object.
class LogCapture {
public:
    LogCapture() {
        // The lock guards against lines arriving from other threads while a test reads them.
        previous_ = setLogSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { setLogSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a copy, so callers can iterate over it while logging goes on.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& fragment) const {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_)
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogSink previous_;
};

}  // namespace velmora::testing
