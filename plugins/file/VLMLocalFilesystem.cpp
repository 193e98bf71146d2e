/*
 * Maps file-system URLs onto a folder on disk (the root) and carries out the plugin's operations
 * there with POSIX calls and std::filesystem. Each operation first turns the URL's full path into
 * a disk path through filesystemPathForFullPath, which strips the query and refuses any "..", then
 * checks the kind with stat, acts, and answers with an entry from makeEntryForPath or a FileError
 * code. copyFileToURL runs on the destination: a local source is copied or moved on disk, any
 * other source is read whole through its readFileAtURL and written atomically. The root string and
 * the inherited name are the only state.
 */
#include "plugins/file/VLMLocalFilesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "host/VLMLog.h"
#include "plugins/file/VLMMimeTypes.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Extended attribute that marks an item as excluded from backup; its value is "1".
constexpr const char* kBackupAttribute = "user.velmora.excluded-from-backup";

// Both fields stay false when the path cannot be stat'ed.
struct PathKind {
    bool exists = false;
    bool isDirectory = false;
};

// Existence and kind, following symbolic links.
PathKind kindOf(const std::string& path) {
    struct stat st;
    // Any stat failure, whether missing, no permission or a dangling link, counts as not existing.
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode)};
}

// A directory that cannot be opened counts as empty.
bool directoryHasContent(const std::string& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    return !ec && it != fs::directory_iterator();
}

VLMPluginResult ioError(VLMFileError code) {
    return fileErrorResult(VLMCommandStatus::IOException, code);
}

// Platform copy/move failures as the page sees them.
VLMFileError copyMoveErrorCode(const std::error_code& ec) {
    switch (ec.value()) {
        case EIO:
        case EFBIG:
            return kNotReadableErr;
        case ENOSPC:
        case EDQUOT:
            return kQuotaExceededErr;
        case EACCES:
        case EPERM:
        case EROFS:
            return kNoModificationAllowedErr;
        default:
            return kInvalidModificationErr;
    }
}

std::error_code copyItem(const std::string& src, const std::string& dest, bool isDirectory) {
    std::error_code ec;
    // Links are copied as links, not as the files they point to; only directories are copied
    // recursively.
    auto options = fs::copy_options::copy_symlinks;
    if (isDirectory) options |= fs::copy_options::recursive;
    fs::copy(src, dest, options, ec);
    return ec;
}

// A rename replaces an empty directory or a file in one step, so nothing is lost when it
// fails; across volumes the item is copied and the source removed afterwards.
std::error_code moveItem(const std::string& src, const std::string& dest, bool isDirectory) {
    std::error_code ec;
    // Any result other than a cross-volume error, success included, is final.
    fs::rename(src, dest, ec);
    if (ec.value() != EXDEV) return ec;
    // Across volumes the copy lands beside the destination first ("/b/x" is staged as
    // "/b/x.vlmmove") and is renamed into place, so a half-finished copy never stands at the
    // destination name; the source is removed only once the destination is complete.
    std::string staging = dest + ".vlmmove";
    ec = copyItem(src, staging, isDirectory);
    if (!ec) {
        fs::rename(staging, dest, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove_all(staging, ignored);
        }
    } else {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    }
    if (!ec) fs::remove_all(src, ec);
    return ec;
}

// Loops over short writes and retries after a signal; a write of zero bytes counts as failure so
// the loop cannot spin forever.
bool writeAll(int fd, const std::uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes the bytes to a fresh file next to the path, then renames it over the path.
bool writeAtomically(const std::string& path, const Bytes& data) {
    // mkstemp replaces the trailing "XXXXXX" in place, so the name needs a writable,
    // NUL-terminated buffer.
    std::string tmpl = path + ".vlmtmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    // The data is flushed before the rename, so the path never names a file whose bytes are still
    // unwritten; readers see either the old file or the whole new one.
    bool ok = writeAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // A failed close also counts, as it can report a delayed write error; on any failure the
    // temporary file is removed.
    if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
    if (!ok) ::unlink(name.data());
    return ok;
}

}  // namespace

// Joins with exactly one slash, dropping slashes at the seams: ("/a/", "/b/") gives "/a/b", ("/",
// "x") gives "/x", ("", "x") gives "x", and an empty or all-slash component returns the base
// unchanged.
std::string appendPathComponent(const std::string& base, const std::string& component) {
    std::string b = base;
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    size_t start = component.find_first_not_of('/');
    std::string c = start == std::string::npos ? std::string() : component.substr(start);
    while (!c.empty() && c.back() == '/') c.pop_back();
    if (c.empty()) return b;
    if (b.empty()) return c;
    if (b == "/") return "/" + c;
    return b + "/" + c;
}

// True only for a whole ".." component: "a/../b" and "/.." match, "a..b" and "/..x" do not. The
// loop runs until pos passes the end, so a trailing component is checked too.
bool hasParentReference(const std::string& path) {
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        if (path.compare(pos, end - pos, "..") == 0 && end - pos == 2) return true;
        pos = end + 1;
    }
    return false;
}

bool setExcludedFromBackup(const std::string& path, bool excluded) {
    // A missing item cannot be marked and gives false.
    if (!kindOf(path).exists) return false;
    int rc = excluded ? ::setxattr(path.c_str(), kBackupAttribute, "1", 1, 0)
                      : ::removexattr(path.c_str(), kBackupAttribute);
    if (rc == 0) return true;
    // A volume without extended attributes counts as success, and so does removing a mark that was
    // never set.
    return errno == ENOTSUP || (!excluded && errno == ENODATA);
}

// A value read back whose first byte is '1' means excluded, and a missing attribute means not
// excluded; any other failure, such as a value longer than four bytes, gives none.
std::optional<bool> isExcludedFromBackup(const std::string& path) {
    char value[4];
    ssize_t n = ::getxattr(path.c_str(), kBackupAttribute, value, sizeof value);
    if (n > 0) return value[0] == '1';
    if (errno == ENODATA) return false;
    return std::nullopt;
}

VLMLocalFilesystem::VLMLocalFilesystem(std::string name, std::string root)
    : fsRoot_(std::move(root)) {
    setName(std::move(name));
    while (fsRoot_.size() > 1 && fsRoot_.back() == '/') fsRoot_.pop_back();
}

// ---- Path mapping -----------------------------------------------------------------------

std::string VLMLocalFilesystem::stripQueryParametersFromPath(const std::string& fullPath) {
    // Everything before the first '?': "/a.txt?x=1" gives "/a.txt"; a path without '?' is returned
    // whole.
    return fullPath.substr(0, fullPath.find('?'));
}

std::optional<std::string> VLMLocalFilesystem::filesystemPathForFullPath(
    const std::string& fullPath) const {
    std::string stripped = stripQueryParametersFromPath(fullPath);
    // A ".." would lead out of the root; such a path names nothing here.
    if (hasParentReference(stripped)) return std::nullopt;
    // With root "/data/docs", "/a/" maps to "/data/docs/a"; with root "/" the full path is used as
    // it is, so "/a" does not become "//a". A trailing slash is dropped so stat and open see the
    // plain name.
    std::string path = fsRoot_ == "/" && stripped.starts_with('/') ? stripped : fsRoot_ + stripped;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<std::string> VLMLocalFilesystem::filesystemPathForURL(const VLMFilesystemURL& url) {
    if (!url.fullPath()) return std::nullopt;
    return filesystemPathForFullPath(*url.fullPath());
}

std::optional<std::string> VLMLocalFilesystem::fullPathForFileSystemPath(
    const std::string& absPath) const {
    // The inverse of filesystemPathForFullPath: with root "/data/docs", "/data/docs/a" gives "/a"
    // and "/data/docs" gives the empty full path of the root.
    if (!absPath.starts_with(fsRoot_)) return std::nullopt;
    // The root must end at a component boundary: /docs2/x does not lie inside /docs.
    bool boundary = fsRoot_.ends_with('/') || absPath.size() == fsRoot_.size() ||
                    absPath[fsRoot_.size()] == '/';
    if (!boundary) return std::nullopt;
    return absPath.substr(fsRoot_.size());
}

std::optional<VLMFilesystemURL> VLMLocalFilesystem::URLforFullPath(
    const std::optional<std::string>& fullPath) const {
    if (!fullPath) return std::nullopt;
    std::string escaped = percentEscapePath(*fullPath);
    std::string text = std::string(kVLMFileScheme) + "://localhost/" + name() +
                       (fullPath->starts_with('/') ? "" : "/") + escaped;
    return VLMFilesystemURL::fileSystemURLWithString(text);
}

std::optional<VLMFilesystemURL> VLMLocalFilesystem::URLforFilesystemPath(const std::string& path) {
    auto fullPath = fullPathForFileSystemPath(path);
    if (!fullPath) return std::nullopt;
    return URLforFullPath(fullPath);
}

// Empty components are dropped and each ".." removes the component before it, or nothing at the
// top; "." is kept. "/a//b/../c/" gives "/a/c", "../x" gives "x", and the leading slash is kept
// only when the input had one.
std::string VLMLocalFilesystem::normalizePath(const std::string& path) {
    bool absolute = path.starts_with('/');
    std::string rest = absolute ? path.substr(1) : path;
    std::vector<std::string> components;
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t end = rest.find('/', pos);
        if (end == std::string::npos) end = rest.size();
        if (end > pos) {
            std::string component = rest.substr(pos, end - pos);
            if (component == "..") {
                if (!components.empty()) components.pop_back();
            } else {
                components.push_back(std::move(component));
            }
        }
        pos = end + 1;
    }
    std::string joined;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i) joined += '/';
        joined += components[i];
    }
    return absolute ? "/" + joined : joined;
}

bool VLMLocalFilesystem::valueForKeyIsNumber(const json::object& dict, std::string_view key) {
    const json::value* v = dict.if_contains(key);
    // Booleans count as numbers, so a page may send true or 1 alike.
    return v && (v->is_number() || v->is_bool());
}

bool VLMLocalFilesystem::isRootPath(const std::string& path) const {
    // The second comparison appends a slash to both sides, since lexical normalisation keeps a
    // trailing slash: "/data/docs/" and "/data/docs" name the same root.
    return fs::path(path).lexically_normal() == fs::path(fsRoot_).lexically_normal() ||
           fs::path(path + "/").lexically_normal() == fs::path(fsRoot_ + "/").lexically_normal();
}

// ---- Entries ----------------------------------------------------------------------------

json::object VLMLocalFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory) {
    std::string entryPath = fullPath;
    if (isDirectory && !entryPath.ends_with('/')) entryPath += '/';
    auto sandboxPath = filesystemPathForFullPath(entryPath);
    std::string nativeURL = sandboxPath ? transformedURL(fileURLForPath(*sandboxPath)) : "";
    return entryObject(entryPath, isDirectory,
                       lastPathComponent(stripQueryParametersFromPath(fullPath)), nativeURL);
}

// The kind comes from the disk, not from the URL text; a path that maps nowhere or where nothing
// exists gives none.
std::optional<json::object> VLMLocalFilesystem::makeEntryForLocalURL(const VLMFilesystemURL& url) {
    auto path = filesystemPathForURL(url);
    if (!path) return std::nullopt;
    PathKind kind = kindOf(*path);
    if (!kind.exists) return std::nullopt;
    return makeEntryForPath(url.fullPath().value_or(""), kind.isDirectory);
}

VLMPluginResult VLMLocalFilesystem::entryForLocalURI(const VLMFilesystemURL& url) {
    auto entry = makeEntryForLocalURL(url);
    if (!entry) return ioError(kNotFoundErr);
    return VLMPluginResult::resultWithStatusMessageAsDictionary(VLMCommandStatus::Ok,
                                                                std::move(*entry));
}

VLMPluginResult VLMLocalFilesystem::getFileForURL(const VLMFilesystemURL& url,
                                                  const std::string& requestedPath,
                                                  const json::object& options) {
    // An absent option and a non-number both read as false; a number is true when nonzero.
    auto flag = [&](std::string_view key) {
        if (!valueForKeyIsNumber(options, key)) return false;
        const json::value& v = options.at(key);
        return v.is_bool() ? v.get_bool() : v.to_number<double>() != 0;
    };
    bool create = flag("create");
    bool exclusive = flag("exclusive");
    bool getDir = flag("getDir");

    // A colon in the requested name is refused before any path is built.
    if (requestedPath.find(':') != std::string::npos) return ioError(kEncodingErr);

    // A leading slash in requestedPath does not reset the path: from full path "/docs", "/x" gives
    // "/docs/x", while "../a.txt" gives "/docs/../a.txt" and, once normalised, "/a.txt".
    std::string fullPath =
        normalizePath(appendPathComponent(url.fullPath().value_or(""), requestedPath));
    // The path goes through URL text and back, so the entry reports the same full path a later
    // call with its URL would derive.
    auto entryURL = URLforFullPath(fullPath);
    auto path = entryURL ? filesystemPathForURL(*entryURL) : std::nullopt;
    // Reached when the rebuilt URL yields no full path or its full path maps to no disk path.
    if (!path) return ioError(kEncodingErr);
    PathKind kind = kindOf(*path);

    // The checks run in this order: wrong kind without create, missing without create, existing
    // with create and exclusive, then a wrong kind with create; only a missing item of either kind
    // is created.
    bool otherKind = kind.exists && kind.isDirectory != getDir;
    if (kind.exists && !create && otherKind) return ioError(kTypeMismatchErr);
    if (!kind.exists && !create) return ioError(kNotFoundErr);
    if (kind.exists && create && exclusive) return ioError(kPathExistsErr);
    // An entry that claims the wrong kind would mislead every later call on it.
    if (otherKind) return ioError(kTypeMismatchErr);
    if (!kind.exists) {
        if (getDir) {
            // A missing parent folder or no permission makes the create fail with kAbortErr.
            if (::mkdir(path->c_str(), 0755) != 0) {
                VLMLogf("error creating directory: %@", std::strerror(errno));
                return ioError(kAbortErr);
            }
        } else {
            // O_EXCL makes the create fail, rather than open the item, if something appeared at
            // the path since the stat.
            int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) return ioError(kAbortErr);
            ::close(fd);
        }
    }
    return VLMPluginResult::resultWithStatusMessageAsDictionary(
        VLMCommandStatus::Ok, makeEntryForPath(entryURL->fullPath().value_or(""), getDir));
}

VLMPluginResult VLMLocalFilesystem::getParentForURL(const VLMFilesystemURL& url) {
    VLMFilesystemURL parent = url;
    // The root (empty full path) is its own parent and skips the trimming.
    if (url.fullPath() && !url.fullPath()->empty()) {
        // Drop the last path component of the URL text (and its query).
        const VLMParsedURL& u = url.url();
        std::string rawPath = u.rawPath;
        while (rawPath.size() > 1 && rawPath.back() == '/') rawPath.pop_back();
        // Cuts the raw path, so escapes survive: "/persistent/a/b.txt" gives "/persistent/a/",
        // full path "/a/", and "/persistent/a" gives "/persistent/", full path "/". Query and
        // fragment are not carried over.
        rawPath = rawPath.substr(0, rawPath.find_last_of('/') + 1);
        parent = VLMFilesystemURL::fileSystemURLWithString(u.scheme + "://" + u.host.value_or("") +
                                                           rawPath);
    }
    auto path = parent.fullPath() ? filesystemPathForFullPath(*parent.fullPath()) : std::nullopt;
    if (!path) return ioError(kNotFoundErr);
    PathKind kind = kindOf(*path);
    if (!kind.exists) return ioError(kNotFoundErr);
    return VLMPluginResult::resultWithStatusMessageAsDictionary(
        VLMCommandStatus::Ok, makeEntryForPath(*parent.fullPath(), kind.isDirectory));
}

VLMPluginResult VLMLocalFilesystem::setMetadataForURL(const VLMFilesystemURL& url,
                                                      const json::object& metadata) {
    // Only the backup key is acted upon; every other key is ignored.
    const json::value* backup = metadata.if_contains("com.apple.MobileBackup");
    auto path = filesystemPathForURL(url);
    // Ok needs a number or boolean value, a mappable path and a successful mark; every other case,
    // including metadata without the key, gives Error.
    if (backup && (backup->is_number() || backup->is_bool()) && path) {
        bool excluded = backup->is_bool() ? backup->get_bool() : backup->to_number<double>() != 0;
        if (setExcludedFromBackup(*path, excluded))
            return VLMPluginResult::resultWithStatus(VLMCommandStatus::Ok);
    }
    return VLMPluginResult::resultWithStatus(VLMCommandStatus::Error);
}

// ---- Removal ----------------------------------------------------------------------------

VLMPluginResult VLMLocalFilesystem::removeFileAtURL(const VLMFilesystemURL& url) {
    // Removes a file or an empty directory only; the recursive variant removes whole trees.
    auto path = filesystemPathForURL(url);
    if (!path) return ioError(kNotFoundErr);
    if (isRootPath(*path)) return ioError(kNoModificationAllowedErr);
    PathKind kind = kindOf(*path);
    if (!kind.exists) return ioError(kNotFoundErr);
    // An unreadable directory counts as empty here and is left to the removal itself to refuse.
    if (kind.isDirectory && directoryHasContent(*path)) return ioError(kInvalidModificationErr);
    return doRemove(*path);
}

VLMPluginResult VLMLocalFilesystem::recursiveRemoveFileAtURL(const VLMFilesystemURL& url) {
    // The root check and the existence check happen in doRemove.
    auto path = filesystemPathForURL(url);
    if (!path) return ioError(kNotFoundErr);
    return doRemove(*path);
}

VLMPluginResult VLMLocalFilesystem::doRemove(const std::string& path) {
    // The root folder itself belongs to the file system, not to the page.
    if (isRootPath(path)) return ioError(kNoModificationAllowedErr);
    try {
        std::error_code ec;
        // symlink_status looks at a link itself, so a dangling link still exists and remove_all
        // removes the link, never its target.
        fs::file_status status = fs::symlink_status(path, ec);
        if (!ec && !fs::exists(status))
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (!ec) fs::remove_all(path, ec);
        if (!ec) return VLMPluginResult::resultWithStatus(VLMCommandStatus::Ok);
        VLMLogf("error removing filesystem entry at %@: %@", path, ec.message());
        // Missing items, permission and read-only errors get their own codes; any other failure is
        // kAbortErr.
        if (ec.value() == ENOENT) return ioError(kNotFoundErr);
        if (ec.value() == EACCES || ec.value() == EPERM || ec.value() == EROFS)
            return ioError(kNoModificationAllowedErr);
        return ioError(kAbortErr);
    } catch (const std::exception&) {
        // Reached only when the removal throws despite the error-code overloads, for example when
        // memory runs out.
        return fileErrorResult(VLMCommandStatus::Error, kSyntaxErr);
    }
}

// ---- Listing, truncation, writing ----------------------------------------------------------

VLMPluginResult VLMLocalFilesystem::readEntriesAtURL(const VLMFilesystemURL& url) {
    auto path = filesystemPathForURL(url);
    // Files, missing paths and unmappable paths all give kNotFoundErr.
    if (!path || !kindOf(*path).isDirectory) return ioError(kNotFoundErr);
    std::error_code ec;
    fs::directory_iterator it(*path, ec);
    if (ec) return ioError(kNotFoundErr);
    json::array entries;
    // Entries come in the order the directory yields them, unsorted; a child whose path does not
    // map back under the root is skipped.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::string child = appendPathComponent(*path, it->path().filename().string());
        auto fullPath = fullPathForFileSystemPath(child);
        if (!fullPath) continue;
        // stat follows links, so a link to a folder is listed as a directory and a dangling link
        // as a file.
        entries.push_back(makeEntryForPath(*fullPath, kindOf(child).isDirectory));
    }
    return VLMPluginResult::resultWithStatusMessageAsArray(VLMCommandStatus::Ok,
                                                           std::move(entries));
}

// Gives 0 when the file cannot be opened. ftruncate also lengthens a file with zero bytes: for a
// 10-byte file, position 4 gives 4 and position 20 gives a 20-byte file and 20.
std::uint64_t VLMLocalFilesystem::truncateFile(const std::string& path, std::uint64_t position) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::uint64_t offset = 0;
    // A position beyond the largest off_t is not tried at all and falls through to reporting the
    // current size.
    if (position <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
        ::ftruncate(fd, static_cast<off_t>(position)) == 0) {
        offset = position;
    } else {
        // Cut refused (a position beyond what the volume allows): report the length kept.
        struct stat st;
        if (::fstat(fd, &st) == 0) offset = static_cast<std::uint64_t>(st.st_size);
    }
    ::fsync(fd);
    ::close(fd);
    return offset;
}

VLMPluginResult VLMLocalFilesystem::truncateFileAtURL(const VLMFilesystemURL& url,
                                                      std::uint64_t position) {
    auto path = filesystemPathForURL(url);
    // Always Ok with the offset reached; an unmappable path, like a file that cannot be opened,
    // reports 0.
    std::uint64_t offset = path ? truncateFile(*path, position) : 0;
    return VLMPluginResult::resultWithStatusMessageAsNSInteger(VLMCommandStatus::Ok,
                                                               static_cast<std::int64_t>(offset));
}

VLMPluginResult VLMLocalFilesystem::writeToFileAtURL(const VLMFilesystemURL& url, const Bytes& data,
                                                     bool append) {
    auto path = filesystemPathForURL(url);
    if (!path) return fileErrorResult(VLMCommandStatus::Error, kNotFoundErr);
    // An empty write returns 0 without opening the file, so it neither creates a missing file nor
    // truncates an existing one.
    if (data.empty())
        return VLMPluginResult::resultWithStatusMessageAsDouble(VLMCommandStatus::Ok, 0);
    // The file is created when missing (its folder must exist); without append its old content is
    // discarded before the write.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(path->c_str(), flags, 0644);
    if (fd < 0) return fileErrorResult(VLMCommandStatus::Error, kInvalidModificationErr);
    bool ok = writeAll(fd, data.data(), data.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) return fileErrorResult(VLMCommandStatus::Error, kInvalidModificationErr);
    // Reports the number of bytes written, which is always the whole buffer on success.
    return VLMPluginResult::resultWithStatusMessageAsNSInteger(
        VLMCommandStatus::Ok, static_cast<std::int64_t>(data.size()));
}

// ---- Copy and move ------------------------------------------------------------------------

bool VLMLocalFilesystem::canCopyMoveSrc(const std::string& src, const std::string& dest) {
    // Refused exactly when the destination is the source or lies below it; a sibling that
    // merely shares a leading text (/r/ab, /r/ax/y beside /r/a) is a different folder.
    if (dest == src) return false;
    // Comparing against src with a trailing slash refuses "/r/a/b" for source "/r/a" but allows
    // "/r/ab".
    std::string prefix = src.ends_with('/') ? src : src + "/";
    return !dest.starts_with(prefix);
}

void VLMLocalFilesystem::copyFileToURL(const VLMFilesystemURL& destURL, const std::string& newName,
                                       VLMFileSystem& srcFs, const VLMFilesystemURL& srcURL,
                                       bool copy, const VLMResultCallback& callback) {
    // A new name may not climb out of the destination folder.
    if (newName.find(':') != std::string::npos || hasParentReference(newName))
        return callback(ioError(kEncodingErr));
    // The destination URL must name an existing directory; the new item goes inside it under
    // newName.
    auto destPath = filesystemPathForURL(destURL);
    if (!destPath || !kindOf(*destPath).isDirectory) return callback(ioError(kNotFoundErr));
    std::string newPath = appendPathComponent(*destPath, newName);
    // Refuses a new path that does not map back under this root.
    auto newFullPath = fullPathForFileSystemPath(newPath);
    if (!newFullPath) return callback(ioError(kNotFoundErr));
    PathKind newKind = kindOf(newPath);

    if (!srcFs.isLocal()) {
        // The photo library (or any other non-folder source) is read whole and written here.
        VLMLocalFilesystem self = *this;
        srcFs.readFileAtURL(
            srcURL, 0, -1,
            [self, newPath, fullPath = *newFullPath, callback](
                std::optional<Bytes> data, std::optional<std::string>, int code) mutable {
                // The source's read code is passed on as the error; the destination is written
                // only after the whole read succeeded.
                if (!data) {
                    return callback(ioError(static_cast<VLMFileError>(code)));
                }
                // A non-local source always gives a file, written atomically, replacing any file
                // already at the new path.
                if (!writeAtomically(newPath, *data)) return callback(ioError(kAbortErr));
                callback(VLMPluginResult::resultWithStatusMessageAsDictionary(
                    VLMCommandStatus::Ok, self.makeEntryForPath(fullPath, false)));
            });
        return;
    }

    // isLocal() true is taken to mean the source is a VLMLocalFilesystem, so its own root maps the
    // source URL.
    auto& localSrc = static_cast<VLMLocalFilesystem&>(srcFs);
    auto srcPath = localSrc.filesystemPathForURL(srcURL);
    PathKind srcKind = srcPath ? kindOf(*srcPath) : PathKind{};
    if (!srcKind.exists) return callback(ioError(kNotFoundErr));
    // Copying or moving an item onto itself is refused whatever its kind.
    if (newPath == *srcPath) return callback(ioError(kInvalidModificationErr));
    // A directory never replaces a file, for copy or move.
    if (srcKind.isDirectory && newKind.exists && !newKind.isDirectory)
        return callback(ioError(kInvalidModificationErr));

    std::error_code ec;
    if (copy) {
        // A copy never overwrites: a directory may not be copied into itself, and any existing
        // item at the new path gives kPathExistsErr.
        if (srcKind.isDirectory && !canCopyMoveSrc(*srcPath, newPath))
            return callback(ioError(kInvalidModificationErr));
        if (newKind.exists) return callback(ioError(kPathExistsErr));
        ec = copyItem(*srcPath, newPath, srcKind.isDirectory);
    } else {
        // A move may replace a file or an empty directory through rename, but a file never
        // replaces a directory, a directory never moves into itself, and a non-empty directory is
        // never replaced.
        if (!srcKind.isDirectory && newKind.exists && newKind.isDirectory)
            return callback(ioError(kInvalidModificationErr));
        if (srcKind.isDirectory && !canCopyMoveSrc(*srcPath, newPath))
            return callback(ioError(kInvalidModificationErr));
        if (newKind.exists && newKind.isDirectory && directoryHasContent(newPath))
            return callback(ioError(kInvalidModificationErr));
        ec = moveItem(*srcPath, newPath, srcKind.isDirectory);
    }
    // Platform errors from the copy or move are turned into the page's codes by copyMoveErrorCode.
    if (ec) return callback(ioError(copyMoveErrorCode(ec)));
    // The entry's kind is taken from the source, which is what now stands at the new path.
    callback(VLMPluginResult::resultWithStatusMessageAsDictionary(
        VLMCommandStatus::Ok, makeEntryForPath(*newFullPath, srcKind.isDirectory)));
}

// ---- Reading and metadata -----------------------------------------------------------------

void VLMLocalFilesystem::readFileAtURL(const VLMFilesystemURL& url, std::int64_t start,
                                       std::int64_t end, const VLMReadCallback& callback) {
    auto path = filesystemPathForURL(url);
    std::string mimeType = getMimeTypeFromPath(path).value_or("*/*");
    std::optional<Bytes> data;
    int fd = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
        // A range before the start of the file begins at its start; an end before the start
        // is an empty range.
        std::int64_t from = std::max<std::int64_t>(start, 0);
        std::int64_t size = st.st_size;
        std::int64_t until = end < 0 ? size : std::min(end, size);
        std::int64_t count = std::max<std::int64_t>(until - from, 0);
        Bytes bytes(static_cast<size_t>(count));
        size_t got = 0;
        bool failed = false;
        // Short reads continue from where they stopped; end of file before the stat'ed size gives
        // fewer bytes, while a read error discards all bytes read.
        while (got < bytes.size()) {
            ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got,
                                static_cast<off_t>(from) + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        if (!failed) data = std::move(bytes);
    }
    if (fd >= 0) ::close(fd);
    // A directory, an unopenable path and a read error all report kNotFoundErr; the callback is
    // always called once, before this method returns.
    int code = data ? 0 : kNotFoundErr;
    callback(std::move(data), mimeType, code);
}

void VLMLocalFilesystem::getFileMetadataForURL(const VLMFilesystemURL& url,
                                               const VLMResultCallback& callback) {
    auto path = filesystemPathForURL(url);
    struct stat st;
    // lstat reports on a link itself, not on its target; a path that does not map counts as
    // missing.
    if (!path || ::lstat(path->c_str(), &st) != 0) {
        int err = path ? errno : ENOENT;
        VLMLogf("error getting metadata: %@", std::strerror(err));
        return callback(fileErrorResult(
            VLMCommandStatus::Error, err == ENOENT || err == ENOTDIR ? kNotFoundErr : kAbortErr));
    }
    json::object metadata;
    metadata["fullPath"] = url.fullPath().value_or("");
    auto type = mimeTypeForFileAtPath(*path);
    // mimeTypeForFileAtPath gives none only when its own lstat fails, so "type" is otherwise a
    // real MIME type or "application/octet-stream".
    metadata["type"] = type ? json::value(*type) : json::value(nullptr);
    metadata["name"] = lastPathComponent(*path);
    // Only regular files report a size; directories and links report 0.
    metadata["size"] = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0u;
    // Milliseconds since the epoch, with nanoseconds cut to whole milliseconds: 1 second and
    // 999999999 nanoseconds give 1999.
    metadata["lastModifiedDate"] = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                                   static_cast<double>(st.st_mtim.tv_nsec / 1000000);
    callback(VLMPluginResult::resultWithStatusMessageAsDictionary(VLMCommandStatus::Ok,
                                                                  std::move(metadata)));
}

// ---- MIME types ---------------------------------------------------------------------------

std::optional<std::string> VLMLocalFilesystem::getMimeTypeFromPath(
    const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    std::string extension = VLMTypeRegistry::pathExtension(*path);
    auto identifier = VLMTypeRegistry::typeIdentifierForExtension(extension);
    if (!identifier) return std::nullopt;
    if (auto mime = VLMTypeRegistry::preferredMIMETypeForIdentifier(*identifier)) return mime;
    if (identifier->find("m4a-audio") != std::string::npos) return "audio/mp4";
    if (extension.find("wav") != std::string::npos) return "audio/wav";
    if (extension.find("css") != std::string::npos) return "text/css";
    return std::nullopt;
}

// Unlike getMimeTypeFromPath this checks that the item exists and has no fallbacks: any item that
// exists gets either its preferred MIME type or "application/octet-stream".
std::optional<std::string> VLMLocalFilesystem::mimeTypeForFileAtPath(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    auto identifier =
        VLMTypeRegistry::typeIdentifierForExtension(VLMTypeRegistry::pathExtension(path));
    auto mime =
        identifier ? VLMTypeRegistry::preferredMIMETypeForIdentifier(*identifier) : std::nullopt;
    return mime.value_or("application/octet-stream");
}

}  // namespace velmora
