#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/file/VLMFileSystem.h"

namespace velmora {

// A named file system over one folder of the application's sandbox (its root).
// Every path that comes from a URL is kept below the root: a full path with a ".." component
// has no sandbox path, and new names may not climb out of their folder.
// Thread rules: immutable after registration (see VLMFileSystem); operations may run on any
// thread; concurrent operations on the same files are not coordinated.
class VLMLocalFilesystem : public VLMFileSystem {
public:
    VLMLocalFilesystem(std::string name, std::string root);

    const std::string& fsRoot() const { return fsRoot_; }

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
    std::optional<VLMFilesystemURL> URLforFilesystemPath(const std::string& path) override;
    bool isLocal() const override { return true; }

    static std::string stripQueryParametersFromPath(const std::string& fullPath);
    std::optional<std::string> filesystemPathForFullPath(const std::string& fullPath) const;
    std::optional<std::string> fullPathForFileSystemPath(const std::string& absPath) const;
    std::optional<VLMFilesystemURL> URLforFullPath(
        const std::optional<std::string>& fullPath) const;
    static std::string normalizePath(const std::string& path);
    static bool valueForKeyIsNumber(const json::object& dict, std::string_view key);
    VLMPluginResult doRemove(const std::string& path);
    static std::uint64_t truncateFile(const std::string& path, std::uint64_t position);
    // True when a directory may be copied or moved to the destination (not onto or below itself).
    static bool canCopyMoveSrc(const std::string& src, const std::string& dest);
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);

private:
    bool isRootPath(const std::string& path) const;

    std::string fsRoot_;
};

// NSString-style path helpers shared by the file plugin.
std::string appendPathComponent(const std::string& base, const std::string& component);
// True when the path has a ".." component (it could leave the folder it is resolved against).
bool hasParentReference(const std::string& path);

// Marks a file or folder as one that backups skip (an extended attribute; file systems without
// extended attributes have nothing to back up from and count as success). False when the path
// does not exist or cannot be marked.
bool setExcludedFromBackup(const std::string& path, bool excluded);
std::optional<bool> isExcludedFromBackup(const std::string& path);

}  // namespace velmora
