/*
 * Keeps observers as shared entries in subscription order. subscribe returns a token whose cancel
 * removes the entry. post copies the matching entries under the mutex, then calls them outside it,
 * so observers may subscribe, post or cancel from inside a call.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace velmora::platform {

NotificationToken NotificationCenter::subscribe(std::string name, Observer observer,
                                                const void* sender) {
    auto entry = std::make_shared<Entry>(Entry{std::move(name), sender, std::move(observer)});
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::weak_ptr<bool> centreAlive = lifetime_;
    std::weak_ptr<Entry> weakEntry = entry;
    // The weak pointers let a token outlive the centre or its entry: once lifetime_ is gone or the
    // entry is already removed, cancelling does nothing.
    return NotificationToken([this, centreAlive, weakEntry] {
        if (centreAlive.expired()) return;
        std::lock_guard lock(mutex_);
        auto e = weakEntry.lock();
        if (!e) return;
        e->alive = false;
        std::erase(entries_, e);
    });
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (e->name == notification.name &&
                (e->sender == nullptr || e->sender == notification.sender))
                matching.push_back(e);
        }
    }
    // Each call rechecks the alive flag under the lock, so an observer cancelled earlier in this
    // same post is skipped.
    for (const auto& e : matching) {
        bool alive;
        {
            std::lock_guard lock(mutex_);
            alive = e->alive;
        }
        if (alive) e->observer(notification);
    }
}

void NotificationCenter::post(std::string name, const void* sender, std::any object) {
    post(Notification{std::move(name), sender, std::move(object)});
}

std::size_t NotificationCenter::observerCount(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [&](const auto& e) { return e->name == name; }));
}

}  // namespace velmora::platform
