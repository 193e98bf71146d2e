/*
 * Serves assets-library URLs through the file plugin's filesystem interface, backed by a platform
 * photo library that is either injected or fetched from platform::photoLibrary() on each call.
 * Reads and metadata queries turn the request URL into assets-library text, look the asset up
 * asynchronously and answer through the caller's callback. A missing asset and a lookup error map
 * to different codes. Entries are built from the path alone, without a lookup. Listing, parent
 * lookup, removal, truncation, writes, copies and metadata changes are refused at once with fixed
 * statuses.
 */
#include "plugins/file/VLMAssetLibraryFilesystem.h"

#include "host/VLMLog.h"
#include "plugins/file/VLMLocalFilesystem.h"
#include "plugins/file/VLMMimeTypes.h"

namespace velmora {
namespace {

// assetLibraryURLForLocalURL drops as many leading characters as this prefix has, without
// comparing them.
constexpr std::string_view kAssetsPrefix = "vlmfile://localhost/assets-library";

// Refusals carry a status plus a file error code; malformed gives a MalformedUrlException with
// text instead.
VLMPluginResult refused(VLMCommandStatus status, VLMFileError code) {
    return fileErrorResult(status, code);
}

VLMPluginResult malformed(std::string_view text) {
    return VLMPluginResult::resultWithStatusMessageAsString(VLMCommandStatus::MalformedUrlException,
                                                            text);
}

}  // namespace

// A null library is accepted; library() then falls back to the platform default.
VLMAssetLibraryFilesystem::VLMAssetLibraryFilesystem(
    std::string name, std::shared_ptr<platform::PhotoLibrary> library)
    : library_(std::move(library)) {
    setName(std::move(name));
}

std::shared_ptr<platform::PhotoLibrary> VLMAssetLibraryFilesystem::library() const {
    // Resolved on each call, so the default is used whenever none was injected.
    return library_ ? library_ : platform::photoLibrary();
}

std::string VLMAssetLibraryFilesystem::assetLibraryURLForLocalURL(const VLMFilesystemURL& url) {
    const std::string& text = url.url().absoluteString;
    if (url.url().scheme == kVLMFileScheme) {
        std::string rest =
            text.size() > kAssetsPrefix.size() ? text.substr(kAssetsPrefix.size()) : "";
        return "assets-library:/" + rest;
    }
    return text;
}

std::optional<std::string> VLMAssetLibraryFilesystem::getMimeTypeFromPath(
    const std::optional<std::string>& path) {
    // Delegates to VLMLocalFilesystem so both filesystems report the same types.
    return VLMLocalFilesystem::getMimeTypeFromPath(path);
}

std::optional<std::string> VLMAssetLibraryFilesystem::filesystemPathForURL(
    const VLMFilesystemURL& url) {
    std::optional<std::string> path;
    if (url.url().scheme == kAssetsLibraryScheme)
        path = url.url().path;
    else
        path = url.fullPath();
    // One trailing slash is dropped, so "/a/" becomes "/a", but a lone "/" is kept.
    if (path && path->size() > 1 && path->back() == '/') path->pop_back();
    return path;
}

// ---- Entries ------------------------------------------------------------------------------

json::object VLMAssetLibraryFilesystem::makeEntryForPath(const std::string& fullPath,
                                                         bool isDirectory) {
    std::string entryPath = fullPath;
    // Directories get a trailing slash and files keep the path as given. The name comes from the
    // unslashed fullPath, and the URL comes from the slashed entry path.
    if (isDirectory && !entryPath.ends_with('/')) entryPath += '/';
    return entryObject(entryPath, isDirectory, lastPathComponent(fullPath),
                       transformedURL("assets-library:/" + entryPath));
}

std::optional<json::object> VLMAssetLibraryFilesystem::makeEntryForLocalURL(
    const VLMFilesystemURL& url) {
    // Never returns nullopt and always describes a file; a URL without a full path yields an entry
    // for the empty path.
    return makeEntryForPath(url.fullPath().value_or(""), false);
}

VLMPluginResult VLMAssetLibraryFilesystem::entryForLocalURI(const VLMFilesystemURL& url) {
    // The dereference relies on makeEntryForLocalURL always returning a value.
    return VLMPluginResult::resultWithStatusMessageAsDictionary(VLMCommandStatus::Ok,
                                                                *makeEntryForLocalURL(url));
}

// ---- Refused operations -------------------------------------------------------------------

VLMPluginResult VLMAssetLibraryFilesystem::getFileForURL(const VLMFilesystemURL&,
                                                         const std::string&, const json::object&) {
    // Unsupported calls report MalformedUrlException with text. Modifications report IOException
    // with a file error code, and setMetadata reports a bare Error.
    return malformed("getFile not supported for assets-library URLs.");
}

VLMPluginResult VLMAssetLibraryFilesystem::getParentForURL(const VLMFilesystemURL&) {
    return refused(VLMCommandStatus::IOException, kNotReadableErr);
}

VLMPluginResult VLMAssetLibraryFilesystem::setMetadataForURL(const VLMFilesystemURL&,
                                                             const json::object&) {
    return VLMPluginResult::resultWithStatus(VLMCommandStatus::Error);
}

VLMPluginResult VLMAssetLibraryFilesystem::removeFileAtURL(const VLMFilesystemURL&) {
    return refused(VLMCommandStatus::IOException, kInvalidModificationErr);
}

VLMPluginResult VLMAssetLibraryFilesystem::recursiveRemoveFileAtURL(const VLMFilesystemURL&) {
    return malformed("removeRecursively not supported for assets-library URLs.");
}

VLMPluginResult VLMAssetLibraryFilesystem::readEntriesAtURL(const VLMFilesystemURL&) {
    return malformed("readEntries not supported for assets-library URLs.");
}

VLMPluginResult VLMAssetLibraryFilesystem::truncateFileAtURL(const VLMFilesystemURL&,
                                                             std::uint64_t) {
    return refused(VLMCommandStatus::IOException, kNoModificationAllowedErr);
}

VLMPluginResult VLMAssetLibraryFilesystem::writeToFileAtURL(const VLMFilesystemURL&, const Bytes&,
                                                            bool) {
    return refused(VLMCommandStatus::IOException, kNoModificationAllowedErr);
}

void VLMAssetLibraryFilesystem::copyFileToURL(const VLMFilesystemURL&, const std::string&,
                                              VLMFileSystem&, const VLMFilesystemURL&, bool,
                                              const VLMResultCallback& callback) {
    // The refusal reaches the callback before this call returns.
    callback(refused(VLMCommandStatus::IOException, kInvalidModificationErr));
}

// ---- Reading and metadata -----------------------------------------------------------------

void VLMAssetLibraryFilesystem::readFileAtURL(const VLMFilesystemURL& url, std::int64_t start,
                                              std::int64_t end, const VLMReadCallback& callback) {
    // A negative start reads from offset 0.
    std::uint64_t from = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    // callback is captured by copy because the lookup may answer after this call returns.
    library()->lookUp(
        assetLibraryURLForLocalURL(url),
        [callback, from, start, end](std::shared_ptr<const platform::PhotoLibraryAsset> asset) {
            if (!asset) return callback(std::nullopt, std::nullopt, kNotFoundErr);
            // A range without a positive length reads the rest of the item.
            std::uint64_t length =
                end > start ? static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start)
                            : asset->size();
            Bytes data = asset->bytes(from, length);
            // Success reports error code 0 and the MIME type registered for the asset's type
            // identifier.
            callback(std::move(data),
                     VLMTypeRegistry::preferredMIMETypeForIdentifier(asset->typeIdentifier()), 0);
        },
        [callback](const std::string& error) {
            // Lookup failures are logged and reported as kSecurityErr, unlike the kNotFoundErr of
            // a missing asset.
            VLMLogf("Error: %@", error);
            callback(std::nullopt, std::nullopt, kSecurityErr);
        });
}

void VLMAssetLibraryFilesystem::getFileMetadataForURL(const VLMFilesystemURL& url,
                                                      const VLMResultCallback& callback) {
    // Copied into the closure so the answer does not depend on url once this call has returned.
    std::string fullPath = url.fullPath().value_or("");
    library()->lookUp(
        assetLibraryURLForLocalURL(url),
        [callback, fullPath](std::shared_ptr<const platform::PhotoLibraryAsset> asset) {
            // A missing asset gives IOException with kNotFoundErr, while a lookup failure below
            // passes the library's error text.
            if (!asset)
                return callback(fileErrorResult(VLMCommandStatus::IOException, kNotFoundErr));
            json::object metadata;
            metadata["size"] = asset->size();
            metadata["fullPath"] = fullPath;
            metadata["name"] = asset->filename();
            // A name without any known type still says what it is: bytes.
            metadata["type"] =
                getMimeTypeFromPath(asset->filename()).value_or("application/octet-stream");
            // An asset without a date reports 0.
            metadata["lastModifiedDate"] = asset->dateMilliseconds().value_or(0.0);
            callback(VLMPluginResult::resultWithStatusMessageAsDictionary(VLMCommandStatus::Ok,
                                                                          std::move(metadata)));
        },
        [callback](const std::string& error) {
            callback(VLMPluginResult::resultWithStatusMessageAsString(VLMCommandStatus::IOException,
                                                                      error));
        });
}

}  // namespace velmora
