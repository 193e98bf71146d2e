#include "platform/Platform.h"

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

}  // namespace

Platform& current() {
    std::lock_guard lock(currentMutex());
    if (!currentSlot()) std::abort();  // a backend must be installed before the host starts
    return *currentSlot();
}

bool hasCurrent() {
    std::lock_guard lock(currentMutex());
    return currentSlot() != nullptr;
}

void setCurrent(std::shared_ptr<Platform> platform) {
    std::lock_guard lock(currentMutex());
    currentSlot() = std::move(platform);
}

}  // namespace velmora::platform
