/*
 * In-memory photo library for tests: addItem wraps each fixture in an immutable Asset keyed by
 * URL, replacing any earlier item under that URL. lookUp counts each call and reads the refusal
 * flag and the asset under the mutex, then calls one handler after the lock is released, on the
 * calling thread. An unknown URL is not a failure: the result handler receives a null asset.
 */
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/PhotoLibrary.h"

namespace velmora::platform::sim {

// A photo library holding fixture items, looked up by their URL. Answers synchronously,
// inside lookUp. Access can be refused, as a user may refuse it on a device.
// Thread rules: every member may be called from any thread.
class SimPhotoLibrary : public PhotoLibrary {
public:
    struct Item {
        std::string filename;
        std::string typeIdentifier;        // e.g. "public.jpeg"
        std::optional<double> dateMillis;  // since 1970-01-01 UTC
        std::vector<std::uint8_t> data;
    };

    void addItem(const std::string& url, Item item) {
        std::lock_guard lock(mutex_);
        // Assets already handed to callers stay valid after a replacement because they are shared.
        items_[url] = std::make_shared<Asset>(std::move(item));
    }
    void setAccessRefused(bool refused) {
        std::lock_guard lock(mutex_);
        accessRefused_ = refused;
    }
    // Every lookUp counts, including refused ones and unknown URLs.
    int lookUps() const {
        std::lock_guard lock(mutex_);
        return lookUps_;
    }

    void lookUp(const std::string& url, ResultHandler result, FailureHandler failure) override {
        std::shared_ptr<const PhotoLibraryAsset> asset;
        bool refused;
        {
            std::lock_guard lock(mutex_);
            ++lookUps_;
            refused = accessRefused_;
            auto it = items_.find(url);
            if (it != items_.end()) asset = it->second;
        }
        // Refusal wins over a found asset; handlers run outside the lock, so they may call back
        // into the library without deadlocking.
        if (refused) return failure("User denied access to the photo library.");
        result(std::move(asset));
    }

private:
    class Asset : public PhotoLibraryAsset {
    public:
        explicit Asset(Item item) : item_(std::move(item)) {}
        std::uint64_t size() const override { return item_.data.size(); }
        std::string filename() const override { return item_.filename; }
        std::string typeIdentifier() const override { return item_.typeIdentifier; }
        std::optional<double> dateMilliseconds() const override { return item_.dateMillis; }
        std::vector<std::uint8_t> bytes(std::uint64_t offset, std::uint64_t length) const override {
            // An offset at or past the end gives an empty vector, and the length is clamped: with
            // 10 bytes, offset 8 and length 5 give n = 2, bytes 8 and 9.
            if (offset >= item_.data.size()) return {};
            std::uint64_t n = std::min<std::uint64_t>(length, item_.data.size() - offset);
            auto begin = item_.data.begin() + static_cast<std::ptrdiff_t>(offset);
            return {begin, begin + static_cast<std::ptrdiff_t>(n)};
        }

    private:
        Item item_;
    };

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Asset>> items_;
    bool accessRefused_ = false;
    int lookUps_ = 0;
};

}  // namespace velmora::platform::sim
