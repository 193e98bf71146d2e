#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bridge/VLMPluginResult.h"
#include "plugins/file/VLMFilesystemURL.h"

namespace velmora {

// File error codes the page understands (the W3C file-system API's FileError codes).
enum VLMFileError : std::int32_t {
    kNotFoundErr = 1,
    kSecurityErr = 2,
    kAbortErr = 3,
    kNotReadableErr = 4,
    kEncodingErr = 5,
    kNoModificationAllowedErr = 6,
    kInvalidStateErr = 7,
    kSyntaxErr = 8,
    kInvalidModificationErr = 9,
    kQuotaExceededErr = 10,
    kTypeMismatchErr = 11,
    kPathExistsErr = 12,
};

// Maps the text of a "nativeURL" before it reaches the page (identity when unset).
using VLMURLTransformer = std::function<std::string(const std::string& url)>;
using VLMResultCallback = std::function<void(VLMPluginResult)>;
// Bytes (none when the file could not be read), MIME type (none when unknown), error code
// (0 on success).
using VLMReadCallback = std::function<void(std::optional<Bytes> data,
                                           std::optional<std::string> mimeType, int errorCode)>;

// A failure result of the file plugin: the status with the error code as an integer message.
inline VLMPluginResult fileErrorResult(VLMCommandStatus status, VLMFileError code) {
    return VLMPluginResult::resultWithStatusMessageAsInt(status, code);
}

// The contract every named file system fulfils. Results go to the page unchanged.
// Thread rules: name and transformer are set once at registration on the main thread, before
// any other call; afterwards every operation may run on any thread (they keep no state).
class VLMFileSystem {
public:
    virtual ~VLMFileSystem() = default;

    virtual VLMPluginResult entryForLocalURI(const VLMFilesystemURL& url) = 0;
    virtual VLMPluginResult getFileForURL(const VLMFilesystemURL& url,
                                          const std::string& requestedPath,
                                          const json::object& options) = 0;
    virtual VLMPluginResult getParentForURL(const VLMFilesystemURL& url) = 0;
    virtual VLMPluginResult setMetadataForURL(const VLMFilesystemURL& url,
                                              const json::object& metadata) = 0;
    virtual VLMPluginResult removeFileAtURL(const VLMFilesystemURL& url) = 0;
    virtual VLMPluginResult recursiveRemoveFileAtURL(const VLMFilesystemURL& url) = 0;
    virtual VLMPluginResult readEntriesAtURL(const VLMFilesystemURL& url) = 0;
    virtual VLMPluginResult truncateFileAtURL(const VLMFilesystemURL& url,
                                              std::uint64_t position) = 0;
    virtual VLMPluginResult writeToFileAtURL(const VLMFilesystemURL& url, const Bytes& data,
                                             bool append) = 0;
    // Called on the destination file system; the callback receives exactly one result.
    virtual void copyFileToURL(const VLMFilesystemURL& destURL, const std::string& newName,
                               VLMFileSystem& srcFs, const VLMFilesystemURL& srcURL, bool copy,
                               const VLMResultCallback& callback) = 0;
    virtual void readFileAtURL(const VLMFilesystemURL& url, std::int64_t start, std::int64_t end,
                               const VLMReadCallback& callback) = 0;
    virtual void getFileMetadataForURL(const VLMFilesystemURL& url,
                                       const VLMResultCallback& callback) = 0;
    virtual std::optional<json::object> makeEntryForLocalURL(const VLMFilesystemURL& url) = 0;
    virtual json::object makeEntryForPath(const std::string& fullPath, bool isDirectory) = 0;

    // Optional: only file systems over a folder answer these.
    virtual std::optional<std::string> filesystemPathForURL(const VLMFilesystemURL&) {
        return std::nullopt;
    }
    virtual std::optional<VLMFilesystemURL> URLforFilesystemPath(const std::string&) {
        return std::nullopt;
    }
    // True for file systems over a sandbox folder (copy sources read through the path).
    virtual bool isLocal() const { return false; }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const VLMURLTransformer& urlTransformer() const { return urlTransformer_; }
    void setUrlTransformer(VLMURLTransformer transformer) {
        urlTransformer_ = std::move(transformer);
    }

    // Last path component as the platform computes it: "/" for "/", "" for "".
    static std::string lastPathComponent(const std::string& path);

protected:
    std::string transformedURL(const std::string& url) const {
        return urlTransformer_ ? urlTransformer_(url) : url;
    }
    // The entry object of the data model.
    json::object entryObject(const std::string& fullPath, bool isDirectory, std::string name,
                             std::string nativeURL) const;

private:
    std::string name_;
    VLMURLTransformer urlTransformer_;
};

}  // namespace velmora
