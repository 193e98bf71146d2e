#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// One posted notification. `sender` is an identity only (compared, never dereferenced);
// `object` carries the payload (a URL text, a JSON object, a size, ...).
struct Notification {
    std::string name;
    const void* sender = nullptr;
    std::any object;
};

// Unsubscribes when destroyed (or on reset()).
class NotificationToken {
public:
    NotificationToken() = default;
    explicit NotificationToken(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    NotificationToken(NotificationToken&& other) noexcept : cancel_(std::move(other.cancel_)) {
        other.cancel_ = nullptr;
    }
    NotificationToken& operator=(NotificationToken&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::move(other.cancel_);
            other.cancel_ = nullptr;
        }
        return *this;
    }
    NotificationToken(const NotificationToken&) = delete;
    NotificationToken& operator=(const NotificationToken&) = delete;
    ~NotificationToken() { reset(); }
    void reset() {
        if (cancel_) {
            auto cancel = std::move(cancel_);
            cancel_ = nullptr;
            cancel();
        }
    }

private:
    std::function<void()> cancel_;
};

// A small platform-free notification centre: observers by name with an optional sender
// filter, called synchronously on the posting thread in subscription order.
// Thread rules: all members may be called from any thread. An observer removed while a post
// is running is not called after removal returns (unless removed from another thread while
// its call is already in progress). The system posts application and web view
// notifications on the main thread.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    // sender nullptr: from any sender.
    [[nodiscard]] NotificationToken subscribe(std::string name, Observer observer,
                                              const void* sender = nullptr);
    void post(const Notification& notification);
    void post(std::string name, const void* sender = nullptr, std::any object = {});
    std::size_t observerCount(std::string_view name) const;

private:
    struct Entry {
        std::string name;
        const void* sender;
        Observer observer;
        bool alive = true;
    };
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::shared_ptr<bool> lifetime_ = std::make_shared<bool>(true);
};

}  // namespace velmora::platform
