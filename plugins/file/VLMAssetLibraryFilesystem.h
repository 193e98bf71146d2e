#pragma once

#include <memory>
#include <string>

#include "platform/PhotoLibrary.h"
#include "plugins/file/VLMFileSystem.h"

namespace velmora {

// The read-only file system "assets-library" over the device's photo library: items can be
// resolved, read, described and copied out; every modifying or listing operation is refused.
// Thread rules: as VLMFileSystem. Reads and metadata answer from the photo library's callback,
// which may run on another thread.
class VLMAssetLibraryFilesystem : public VLMFileSystem {
public:
    // Without a library, the process's photo library at the time of each lookup.
    explicit VLMAssetLibraryFilesystem(std::string name,
                                       std::shared_ptr<platform::PhotoLibrary> library = nullptr);

    static std::string assetLibraryURLForLocalURL(const VLMFilesystemURL& url);
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);

    VLMPluginResult entryForLocalURI(const VLMFilesystemURL& url) override;
    VLMPluginResult getFileForURL(const VLMFilesystemURL& url, const std::string& requestedPath,
                                  const json::object& options) override;
    VLMPluginResult getParentForURL(const VLMFilesystemURL& url) override;
    VLMPluginResult setMetadataForURL(const VLMFilesystemURL& url,
                                      const json::object& metadata) override;
    VLMPluginResult removeFileAtURL(const VLMFilesystemURL& url) override;
    VLMPluginResult recursiveRemoveFileAtURL(const VLMFilesystemURL& url) override;
    VLMPluginResult readEntriesAtURL(const VLMFilesystemURL& url) override;
    VLMPluginResult truncateFileAtURL(const VLMFilesystemURL& url, std::uint64_t position) override;
    VLMPluginResult writeToFileAtURL(const VLMFilesystemURL& url, const Bytes& data,
                                     bool append) override;
    void copyFileToURL(const VLMFilesystemURL& destURL, const std::string& newName,
                       VLMFileSystem& srcFs, const VLMFilesystemURL& srcURL, bool copy,
                       const VLMResultCallback& callback) override;
    void readFileAtURL(const VLMFilesystemURL& url, std::int64_t start, std::int64_t end,
                       const VLMReadCallback& callback) override;
    void getFileMetadataForURL(const VLMFilesystemURL& url,
                               const VLMResultCallback& callback) override;
    std::optional<json::object> makeEntryForLocalURL(const VLMFilesystemURL& url) override;
    json::object makeEntryForPath(const std::string& fullPath, bool isDirectory) override;
    std::optional<std::string> filesystemPathForURL(const VLMFilesystemURL& url) override;

private:
    std::shared_ptr<platform::PhotoLibrary> library() const;

    std::shared_ptr<platform::PhotoLibrary> library_;
};

}  // namespace velmora
