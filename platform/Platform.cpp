#include "platform/Platform.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace velmora::platform {
namespace {

std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Platform>& currentSlot() {
    static std::shared_ptr<Platform> slot;
    return slot;
}
// Read on every run-loop and pool access; the slot above keeps the object alive.
std::atomic<Platform*> currentPointer{nullptr};

}  // namespace

Platform& current() {
    Platform* platform = currentPointer.load(std::memory_order_acquire);
    if (!platform) std::abort();  // a backend must be installed before the host starts
    return *platform;
}

bool hasCurrent() {
    return currentPointer.load(std::memory_order_acquire) != nullptr;
}

void setCurrent(std::shared_ptr<Platform> platform) {
    std::lock_guard lock(currentMutex());
    currentPointer.store(platform.get(), std::memory_order_release);
    currentSlot() = std::move(platform);
}

}  // namespace velmora::platform
