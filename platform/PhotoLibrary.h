#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

// One item of the device's photo library, through its default representation.
// Thread rules: immutable; any thread.
class PhotoLibraryAsset {
public:
    virtual ~PhotoLibraryAsset() = default;
    virtual std::uint64_t size() const = 0;
    virtual std::string filename() const = 0;
    // Type identifier of the representation (for example "public.jpeg").
    virtual std::string typeIdentifier() const = 0;
    // The item's date in milliseconds since 1970-01-01 UTC, when it has one.
    virtual std::optional<double> dateMilliseconds() const = 0;
    // Up to `length` bytes from `offset`; fewer at the end of the item.
    virtual std::vector<std::uint8_t> bytes(std::uint64_t offset, std::uint64_t length) const = 0;
};

// Looks items up by their photo-library URL ("assets-library://asset/asset.JPG?id=...").
// Thread rules: lookUp may be called from any thread; exactly one of the handlers is called,
// on a thread of the service's choosing (possibly before lookUp returns).
class PhotoLibrary {
public:
    using ResultHandler = std::function<void(std::shared_ptr<const PhotoLibraryAsset> asset)>;
    using FailureHandler = std::function<void(const std::string& errorDescription)>;

    virtual ~PhotoLibrary() = default;
    // The result handler receives nothing when no item has the URL; the failure handler is
    // called when the library cannot be searched (for example, access refused).
    virtual void lookUp(const std::string& url, ResultHandler result, FailureHandler failure) = 0;
};

// A backend without a photo library: every item is not found.
class UnavailablePhotoLibrary : public PhotoLibrary {
public:
    void lookUp(const std::string&, ResultHandler result, FailureHandler) override {
        result(nullptr);
    }
};

namespace detail {
struct PhotoLibrarySlot {
    std::mutex mutex;
    std::shared_ptr<PhotoLibrary> library = std::make_shared<UnavailablePhotoLibrary>();
};
inline PhotoLibrarySlot& photoLibrarySlot() {
    static PhotoLibrarySlot slot;
    return slot;
}
}  // namespace detail

// The process's photo library: the unavailable one until a backend installs its own.
// Thread rules: any thread.
inline std::shared_ptr<PhotoLibrary> photoLibrary() {
    auto& slot = detail::photoLibrarySlot();
    std::lock_guard lock(slot.mutex);
    return slot.library;
}
inline void setPhotoLibrary(std::shared_ptr<PhotoLibrary> library) {
    auto& slot = detail::photoLibrarySlot();
    std::lock_guard lock(slot.mutex);
    slot.library = library ? std::move(library) : std::make_shared<UnavailablePhotoLibrary>();
}

}  // namespace velmora::platform
