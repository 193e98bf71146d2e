/*
 * Starts the file plugin, keeps its registry of named file systems and answers each page action.
 * pluginInitialize builds the ordered registry: "temporary" when its folder can be made,
 * "persistent" when configured, then "assets-library", then the extra file systems named in a
 * setting. A file system's position in that list is the type number requestFileSystem takes. Most
 * actions pass their first argument through resolve, which uses fileSystemURLforArg and
 * filesystemForURL, then hand the call to that file system and send its result to the command's
 * callback id. Copy, move, the reads and write do their work through inBackground, and their
 * callbacks hold only weak references.
 */
#include "plugins/file/VLMFile.h"

#include <sys/statvfs.h>

#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "host/VLMLog.h"
#include "platform/Platform.h"
#include "plugins/file/VLMAssetLibraryFilesystem.h"
#include "plugins/file/VLMLocalFilesystem.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Logged by pluginInitialize when the lowercased location setting is neither "library" nor
// "compatibility".
constexpr const char* kConfigurationError =
    "File plugin configuration error: Please set iosPersistentFileLocation in config.xml to one "
    "of \"library\" (for new applications) or \"compatibility\" (for compatibility with previous "
    "versions)";

// Guards gShared, because pluginInitialize writes it and shared() may read it from other threads.
std::mutex gSharedMutex;
// Weak, so the owner alone decides the plugin's lifetime; shared() yields null before any
// initialisation and after the plugin is destroyed.
std::weak_ptr<VLMFile> gShared;

// The failure shape most actions use: IOException status carrying a file error code.
VLMPluginResult ioError(VLMFileError code) {
    return fileErrorResult(VLMCommandStatus::IOException, code);
}

// Casting to unsigned char keeps std::tolower defined for bytes above 127; "Compatibility" becomes
// "compatibility", so setting values match in any case.
std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Creates a folder with its intermediate folders; an existing folder counts as success.
bool createFolder(const std::string& path, std::string* error = nullptr) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories reports nothing for a folder already present, so is_directory decides
    // success; the error code left by either call picks the message, and "Not a directory" covers
    // a path that exists but is no folder.
    if (!ec && fs::is_directory(path, ec)) return true;
    if (error) *error = ec ? ec.message() : "Not a directory";
    return false;
}

// lexically_normal drops "." parts and doubled slashes but keeps a trailing slash, so the loop
// trims it: "/var/tmp/./a/" becomes "/var/tmp/a/", then "/var/tmp/a"; a lone "/" stays.
std::string standardized(const std::string& path) {
    std::string p = fs::path(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

const VLMActionTable& VLMFile::actionTable() const {
    // Built once, on first use, and shared by every instance; it maps each action name the page
    // sends to the member that handles it.
    static const auto table = VLMActionTable::of<VLMFile>({
        {"requestFileSystem", &VLMFile::requestFileSystem},
        {"requestAllFileSystems", &VLMFile::requestAllFileSystems},
        {"requestAllPaths", &VLMFile::requestAllPaths},
        {"resolveLocalFileSystemURI", &VLMFile::resolveLocalFileSystemURI},
        {"getDirectory", &VLMFile::getDirectory},
        {"getFile", &VLMFile::getFile},
        {"getParent", &VLMFile::getParent},
        {"setMetadata", &VLMFile::setMetadata},
        {"remove", &VLMFile::remove},
        {"removeRecursively", &VLMFile::removeRecursively},
        {"copyTo", &VLMFile::copyTo},
        {"moveTo", &VLMFile::moveTo},
        {"getFileMetadata", &VLMFile::getFileMetadata},
        {"readEntries", &VLMFile::readEntries},
        {"readAsText", &VLMFile::readAsText},
        {"readAsDataURL", &VLMFile::readAsDataURL},
        {"readAsArrayBuffer", &VLMFile::readAsArrayBuffer},
        {"readAsBinaryString", &VLMFile::readAsBinaryString},
        {"truncate", &VLMFile::truncate},
        {"write", &VLMFile::write},
        {"testFileExists", &VLMFile::testFileExists},
        {"testDirectoryExists", &VLMFile::testDirectoryExists},
        {"getFreeDiskSpace", &VLMFile::getFreeDiskSpace},
        {"_getLocalFilesystemPath", &VLMFile::_getLocalFilesystemPath},
    });
    return table;
}

std::shared_ptr<VLMFile> VLMFile::shared() {
    std::lock_guard lock(gSharedMutex);
    return gShared.lock();
}

// ---- Start-up ---------------------------------------------------------------------------

void VLMFile::pluginInitialize() {
    {
        std::lock_guard lock(gSharedMutex);
        // The last plugin to initialise replaces any earlier one here.
        gShared = std::static_pointer_cast<VLMFile>(shared_from_this());
    }
    // Clearing lets a repeated initialisation start a fresh registry; registration order sets type
    // numbers, so when the temporary folder cannot be made, "persistent" becomes type 0.
    fileSystems_.clear();
    fileSystems_.reserve(3);

    const platform::SandboxFolders& sandbox = platform::current().sandbox();
    // The Library "files" folder is used only for the "library" location; the temporary path is
    // standardized so it matches the spelling fileSystemURLforArg produces for "file" URLs.
    appLibraryPath_ = (sandbox.library / "files").string();
    appTempPath_ = standardized(sandbox.tmp.string());
    // Also the folder whose volume the free-space checks measure.
    rootDocsPath_ = sandbox.documents.string();

    // A missing setting, or one that is not a string, falls back to "compatibility", the Documents
    // folder.
    std::string location =
        lowercased(settingString("iospersistentfilelocation").value_or("compatibility"));

    // One error string serves both createFolder calls; it is read only right after a failure has
    // filled it.
    std::string error;
    if (createFolder(appTempPath_, &error)) {
        registerFilesystem(std::make_shared<VLMLocalFilesystem>("temporary", appTempPath_));
    } else {
        VLMLogf("Unable to create temporary directory: %@", error);
    }

    if (location == "library") {
        if (createFolder(appLibraryPath_, &error)) {
            registerFilesystem(std::make_shared<VLMLocalFilesystem>("persistent", appLibraryPath_));
        } else {
            VLMLogf("Unable to create library directory: %@", error);
        }
    } else if (location == "compatibility") {
        registerFilesystem(std::make_shared<VLMLocalFilesystem>("persistent", rootDocsPath_));
    } else {
        // Start-up goes on without "persistent"; the page sees that file system missing.
        VLMLog(kConfigurationError);
    }

    // Registered in every case, with no library given, so it uses the process's photo library at
    // each lookup.
    registerFilesystem(std::make_shared<VLMAssetLibraryFilesystem>("assets-library"));
    // Extras come after the three built-ins, so their type numbers follow them.
    registerExtraFileSystems(getExtraFileSystemsPreference(), getAvailableFileSystems());
}

std::optional<std::string> VLMFile::settingString(const char* name) const {
    // Only the host's own preferences count; a plugin without a host uses the defaults.
    if (!viewController()) return std::nullopt;
    auto delegate = commandDelegate();
    VLMSettingsPtr settings = delegate ? delegate->settings() : nullptr;
    if (!settings) return std::nullopt;
    // Only a string value counts; a number or boolean setting yields nothing, so the caller's
    // default applies.
    auto value = settings->velmoraSettingForKey(name);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
}

// Splits on every comma with no trimming, keeping empty pieces: "cache,,root" gives "cache", "",
// "root", and the empty name is later logged as unrecognized; " cache" with a space matches
// nothing.
std::vector<std::string> VLMFile::getExtraFileSystemsPreference() const {
    std::string list = lowercased(
        settingString("iosextrafilesystems")
            .value_or("library,library-nosync,documents,documents-nosync,cache,bundle,root"));
    std::vector<std::string> names;
    size_t pos = 0;
    while (true) {
        size_t comma = list.find(',', pos);
        names.push_back(
            list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return names;
}

// Maps each extra file-system name to its folder; the two "nosync" entries are NoCloud subfolders,
// and "root" is the whole device tree.
std::vector<std::pair<std::string, std::string>> VLMFile::getAvailableFileSystems() const {
    const platform::SandboxFolders& sandbox = platform::current().sandbox();
    return {
        {"library", sandbox.library.string()},
        {"library-nosync", (sandbox.library / "NoCloud").string()},
        {"documents", sandbox.documents.string()},
        {"documents-nosync", (sandbox.documents / "NoCloud").string()},
        {"cache", sandbox.caches.string()},
        {"bundle", platform::current().mainBundle().bundlePath().string()},
        {"root", "/"},
    };
}

// Folder creation failures are ignored here; the backup exclusion is attempted either way.
void VLMFile::makeNonSyncable(const std::string& path) {
    createFolder(path);
    setExcludedFromBackup(path, true);
}

void VLMFile::registerExtraFileSystems(
    const std::vector<std::string>& requested,
    const std::vector<std::pair<std::string, std::string>>& available) {
    auto contains = [](const auto& list, const std::string& name) {
        for (const auto& item : list)
            if (item == name) return true;
        return false;
    };
    auto folderOf = [&](const std::string& name) -> std::optional<std::string> {
        for (const auto& [n, folder] : available)
            if (n == name) return folder;
        return std::nullopt;
    };
    // Only requested nosync folders are created and excluded from backup, before any registration,
    // so they exist when their file systems are built.
    for (const char* name : {"library-nosync", "documents-nosync"}) {
        if (contains(requested, name))
            if (auto folder = folderOf(name)) makeNonSyncable(*folder);
    }
    // Names already installed in this call are skipped, so "cache,cache" registers one "cache".
    std::vector<std::string> installed;
    for (const auto& name : requested) {
        if (contains(installed, name)) continue;
        if (auto folder = folderOf(name)) {
            registerFilesystem(std::make_shared<VLMLocalFilesystem>(name, *folder));
            installed.push_back(name);
        } else {
            VLMLogf("Unrecognized extra filesystem identifier: %@", name);
        }
    }
}

void VLMFile::registerFilesystem(std::shared_ptr<VLMFileSystem> fileSystem) {
    // A null file system is ignored rather than stored.
    if (!fileSystem) return;
    // The delegate's transformer is looked up on every call, so a later one applies too.
    std::weak_ptr<VLMCommandDelegate> delegate = commandDelegate();
    fileSystem->setUrlTransformer([delegate](const std::string& url) {
        auto d = delegate.lock();
        auto transformer = d ? d->urlTransformer() : nullptr;
        return transformer ? transformer(url) : url;
    });
    fileSystems_.push_back(std::move(fileSystem));
}

// ---- Registry and resolution --------------------------------------------------------------

std::shared_ptr<VLMFileSystem> VLMFile::fileSystemByName(const std::string& name) const {
    // Linear scan in registration order; with duplicate names the first registered wins.
    for (const auto& fileSystem : fileSystems_)
        if (fileSystem->name() == name) return fileSystem;
    return nullptr;
}

std::shared_ptr<VLMFileSystem> VLMFile::filesystemForURL(const VLMFilesystemURL& url) const {
    // A URL without a file-system name resolves to no file system.
    if (!url.fileSystemName()) return nullptr;
    return fileSystemByName(*url.fileSystemName());
}

std::optional<VLMFilesystemURL> VLMFile::fileSystemURLforArg(const std::string& text) const {
    // "file" URLs are mapped to whichever registered file system holds the path; any other text is
    // parsed as a file-system URL.
    if (text.starts_with("file://")) {
        VLMParsedURL url = VLMParsedURL::parse(text);
        // An invalid URL or an empty path gives nothing rather than the root of some file system.
        if (!url.valid || !url.path || url.path->empty()) return std::nullopt;
        fs::path path = fs::path(*url.path).lexically_normal();
        std::error_code ec;
        // weakly_canonical resolves links for the existing part of the path; the resolved spelling
        // is tried first and the lexical one second.
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec) {
            if (auto found = fileSystemURLforLocalPath(standardized(resolved.string())))
                return found;
        }
        // Folders reached through a link (a linked temporary folder) keep their own spelling.
        return fileSystemURLforLocalPath(standardized(path.string()));
    }
    return VLMFilesystemURL::fileSystemURLWithString(text);
}

std::optional<VLMFilesystemURL> VLMFile::fileSystemURLforLocalPath(const std::string& path) const {
    // The file system giving the shortest full path wins, which is the one with the deepest root:
    // for a Documents file, "root" yields the whole absolute path while "documents" yields
    // "/a.txt", so "documents" is chosen. Ties keep the earlier registration.
    std::optional<VLMFilesystemURL> best;
    for (const auto& fileSystem : fileSystems_) {
        auto url = fileSystem->URLforFilesystemPath(path);
        if (!url || !url->fullPath()) continue;
        if (!best || url->fullPath()->size() < best->fullPath()->size()) best = std::move(url);
    }
    return best;
}

std::optional<std::string> VLMFile::filesystemPathForURL(const VLMFilesystemURL& url) const {
    if (!url.fileSystemName()) return std::nullopt;
    // Every file system with the matching name is tried in order until one yields a native path.
    for (const auto& fileSystem : fileSystems_) {
        if (fileSystem->name() != *url.fileSystemName()) continue;
        if (auto path = fileSystem->filesystemPathForURL(url)) return path;
    }
    return std::nullopt;
}

std::optional<json::object> VLMFile::makeEntryForPath(const std::string& fullPath,
                                                      const std::string& fileSystemName,
                                                      bool isDirectory) const {
    auto fileSystem = fileSystemByName(fileSystemName);
    if (!fileSystem) return std::nullopt;
    return fileSystem->makeEntryForPath(fullPath, isDirectory);
}

std::optional<json::object> VLMFile::makeEntryForLocalURL(const VLMFilesystemURL& url) const {
    auto fileSystem = filesystemForURL(url);
    if (!fileSystem) return std::nullopt;
    return fileSystem->makeEntryForLocalURL(url);
}

std::optional<json::object> VLMFile::makeEntryForURL(const std::string& url) const {
    auto fsURL = fileSystemURLforArg(url);
    if (!fsURL) return std::nullopt;
    return makeEntryForLocalURL(*fsURL);
}

// Maps a native path to a file system first; isDirectory is passed through as given, not checked
// on disk.
std::optional<json::object> VLMFile::getDirectoryEntry(const std::string& path,
                                                       bool isDirectory) const {
    auto url = fileSystemURLforLocalPath(path);
    if (!url || !url->fileSystemName() || !url->fullPath()) return std::nullopt;
    return makeEntryForPath(*url->fullPath(), *url->fileSystemName(), isDirectory);
}

std::optional<std::string> VLMFile::getMimeTypeFromPath(const std::optional<std::string>& path) {
    return VLMLocalFilesystem::getMimeTypeFromPath(path);
}

// f_bavail counts blocks free to unprivileged processes, multiplied by the fragment size: 1000
// blocks of 4096 bytes give 4096000. A failing statvfs yields nothing.
std::optional<std::uint64_t> VLMFile::checkFreeDiskSpace(const std::string& path) {
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

std::string VLMFile::encodePath(const std::string& text) {
    // Decode, then escape again what may not stand in a URL; URL punctuation stays.
    std::string decoded = percentDecodeUTF8(text).value_or(text);
    std::string out;
    out.reserve(decoded.size());
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : decoded) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool keep = std::isalnum(c) ||
                    std::string_view("-._~:/?#[]@!$&'()*+,;=").find(ch) != std::string_view::npos;
        // std::isalnum may accept bytes above 127 under some locales, so the c < 0x80 test makes
        // each non-ASCII byte escaped: "a b" becomes "a%20b", and byte 0xC3 becomes "%C3".
        if (keep && c < 0x80) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// ---- Helpers ------------------------------------------------------------------------------

void VLMFile::send(const VLMPluginResult& result, const VLMInvokedUrlCommand& command) const {
    // Without a command delegate the result is dropped and the page gets no answer.
    if (auto delegate = commandDelegate()) delegate->sendPluginResult(result, command.callbackId());
}

void VLMFile::inBackground(std::function<void(VLMFile&)> body) {
    auto delegate = commandDelegate();
    // Without a delegate the body never runs, so the action answers nothing.
    if (!delegate) return;
    std::weak_ptr<VLMPlugin> weak = weak_from_this();
    delegate->runInBackground([weak, body = std::move(body)] {
        // A plugin that went away meanwhile answers nothing.
        if (auto plugin = weak.lock()) body(static_cast<VLMFile&>(*plugin));
    });
}

std::optional<VLMFile::Resolved> VLMFile::resolve(const VLMInvokedUrlCommand& command,
                                                  size_t index) const {
    // A missing or non-string argument defaults to "", which resolves to nothing.
    auto text = command.argumentAtIndex<std::string>(index, "");
    if (text.empty()) return std::nullopt;
    auto url = fileSystemURLforArg(text);
    if (!url) return std::nullopt;
    auto fileSystem = filesystemForURL(*url);
    if (!fileSystem) return std::nullopt;
    return Resolved{std::move(*url), std::move(fileSystem)};
}

// ---- Actions ------------------------------------------------------------------------------

void VLMFile::requestFileSystem(const VLMInvokedUrlCommand& command) {
    // Read wide so that a number beyond 32 bits is refused rather than wrapped to a valid type.
    auto type = command.argumentAtIndex<std::int64_t>(0, 0);
    auto size = command.argumentAtIndex<std::int64_t>(1, 0);
    // The type is an index into the registration order.
    if (type < 0 || static_cast<size_t>(type) >= fileSystems_.size()) {
        VLMLog("No filesystem of type requested");
        return send(fileErrorResult(VLMCommandStatus::Error, kNotFoundErr), command);
    }
    // Free space is measured on the Documents volume whatever file system is asked for; when it
    // cannot be measured, the size check is skipped, and a size of 0 always passes.
    auto freeSpace = checkFreeDiskSpace(rootDocsPath_);
    if (freeSpace && *freeSpace < static_cast<std::uint64_t>(size))
        return send(ioError(kQuotaExceededErr), command);
    const auto& fileSystem = fileSystems_[static_cast<size_t>(type)];
    json::object answer;
    answer["name"] = fileSystem->name();
    answer["root"] = fileSystem->makeEntryForPath("/", true);
    send(VLMPluginResult::resultWithStatusMessageAsDictionary(VLMCommandStatus::Ok,
                                                              std::move(answer)),
         command);
}

// Roots come in registration order, so entry i matches requestFileSystem type i.
void VLMFile::requestAllFileSystems(const VLMInvokedUrlCommand& command) {
    json::array roots;
    for (const auto& fileSystem : fileSystems_)
        roots.push_back(fileSystem->makeEntryForPath("/", true));
    send(VLMPluginResult::resultWithStatusMessageAsArray(VLMCommandStatus::Ok, std::move(roots)),
         command);
}

void VLMFile::requestAllPaths(const VLMInvokedUrlCommand& command) {
    const platform::SandboxFolders& sandbox = platform::current().sandbox();
    std::string cloud = (sandbox.library / "Cloud").string();
    std::string noCloud = (sandbox.library / "NoCloud").string();
    // Both folders are created on every call and NoCloud is excluded from backup, so the returned
    // data directory exists when the page gets it.
    createFolder(cloud);
    createFolder(noCloud);
    setExcludedFromBackup(noCloud, true);
    json::object paths;
    paths["applicationDirectory"] =
        fileURLForPath(platform::current().mainBundle().bundlePath().string());
    // The application storage directory is the parent of the Library folder.
    paths["applicationStorageDirectory"] = fileURLForPath(sandbox.library.parent_path().string());
    paths["dataDirectory"] = fileURLForPath(noCloud);
    paths["syncedDataDirectory"] = fileURLForPath(cloud);
    paths["documentsDirectory"] = fileURLForPath(sandbox.documents.string());
    paths["cacheDirectory"] = fileURLForPath(sandbox.caches.string());
    paths["tempDirectory"] = fileURLForPath(sandbox.tmp.string());
    send(VLMPluginResult::resultWithStatusMessageAsDictionary(VLMCommandStatus::Ok,
                                                              std::move(paths)),
         command);
}

void VLMFile::resolveLocalFileSystemURI(const VLMInvokedUrlCommand& command) {
    auto text = command.argumentAtIndex<std::string>(0, "");
    // Escaping first lets page text with spaces or non-ASCII characters parse as a URL; a failed
    // parse and an unknown file system both answer an encoding error with Error status.
    auto url = fileSystemURLforArg(encodePath(text));
    auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem) return send(fileErrorResult(VLMCommandStatus::Error, kEncodingErr), command);
    send(fileSystem->entryForLocalURI(*url), command);
}

void VLMFile::getDirectory(const VLMInvokedUrlCommand& command) {
    json::object options = command.argumentAtIndex<json::object>(2, {});
    // Forces directory mode whatever the page's options say.
    options["getDir"] = 1;
    getFileWithOptions(command, std::move(options));
}

void VLMFile::getFile(const VLMInvokedUrlCommand& command) {
    getFileWithOptions(command, command.argumentAtIndex<json::object>(2, {}));
}

void VLMFile::getFileWithOptions(const VLMInvokedUrlCommand& command, json::object options) {
    auto target = resolve(command, 0);
    if (!target) return send(ioError(kNotFoundErr), command);
    // Argument 1 is the path asked for relative to the URL at argument 0; it defaults to "".
    auto requestedPath = command.argumentAtIndex<std::string>(1, "");
    send(target->fileSystem->getFileForURL(target->url, requestedPath, options), command);
}

void VLMFile::getParent(const VLMInvokedUrlCommand& command) {
    auto target = resolve(command, 0);
    if (!target) return send(ioError(kNotFoundErr), command);
    send(target->fileSystem->getParentForURL(target->url), command);
}

void VLMFile::setMetadata(const VLMInvokedUrlCommand& command) {
    auto target = resolve(command, 0);
    if (!target) return send(ioError(kNotFoundErr), command);
    send(target->fileSystem->setMetadataForURL(target->url,
                                               command.argumentAtIndex<json::object>(1, {})),
         command);
}

void VLMFile::remove(const VLMInvokedUrlCommand& command) {
    auto target = resolve(command, 0);
    if (!target) return send(ioError(kNotFoundErr), command);
    // A URL whose full path is missing or empty is refused before the file system is asked.
    if (target->url.fullPath().value_or("").empty())
        return send(ioError(kNoModificationAllowedErr), command);
    send(target->fileSystem->removeFileAtURL(target->url), command);
}

void VLMFile::removeRecursively(const VLMInvokedUrlCommand& command) {
    auto target = resolve(command, 0);
    if (!target) return send(ioError(kNotFoundErr), command);
    if (target->url.fullPath().value_or("").empty())
        return send(ioError(kNoModificationAllowedErr), command);
    send(target->fileSystem->recursiveRemoveFileAtURL(target->url), command);
}

void VLMFile::copyTo(const VLMInvokedUrlCommand& command) {
    doCopyMove(command, true);
}

void VLMFile::moveTo(const VLMInvokedUrlCommand& command) {
    doCopyMove(command, false);
}

void VLMFile::doCopyMove(const VLMInvokedUrlCommand& command, bool isCopy) {
    // Both arguments must be present before either is resolved.
    if (!command.argumentAtIndex(0) || !command.argumentAtIndex(1))
        return send(ioError(kNotFoundErr), command);
    auto source = resolve(command, 0);
    auto destination = resolve(command, 1);
    if (!source || !destination) return send(ioError(kNotFoundErr), command);

    std::string newName;
    // A third argument must be a string; bytes or any other JSON value is an encoding error.
    if (command.arguments().size() > 2) {
        const VLMArgument* arg = command.argumentAtIndex(2);
        if (!arg || arg->isBytes() || !arg->json().is_string())
            return send(ioError(kEncodingErr), command);
        newName = std::string(arg->json().get_string());
    } else {
        // Without a new name, the source keeps its own last path component.
        newName = VLMFileSystem::lastPathComponent(source->url.url().path.value_or(""));
    }
    // A name may neither carry a colon nor climb out of the destination folder.
    if (newName.find(':') != std::string::npos || hasParentReference(newName))
        return send(ioError(kEncodingErr), command);

    // Source and destination are copied into the closure; the destination file system does the
    // copy or move, reading from the source file system.
    inBackground(
        [command, source = *source, destination = *destination, newName, isCopy](VLMFile& self) {
            std::weak_ptr<VLMPlugin> weak = self.weak_from_this();
            destination.fileSystem->copyFileToURL(
                destination.url, newName, *source.fileSystem, source.url, isCopy,
                [weak, command](VLMPluginResult result) {
                    if (auto plugin = weak.lock())
                        static_cast<VLMFile&>(*plugin).send(result, command);
                });
        });
}

void VLMFile::getFileMetadata(const VLMInvokedUrlCommand& command) {
    auto target = resolve(command, 0);
    if (!target) return send(ioError(kNotFoundErr), command);
    std::weak_ptr<VLMPlugin> weak = weak_from_this();
    // The photo library answers from its own callback, possibly on another thread; a plugin gone
    // by then sends nothing.
    target->fileSystem->getFileMetadataForURL(target->url, [weak, command](VLMPluginResult result) {
        if (auto plugin = weak.lock()) static_cast<VLMFile&>(*plugin).send(result, command);
    });
}

void VLMFile::readEntries(const VLMInvokedUrlCommand& command) {
    auto target = resolve(command, 0);
    if (!target) return send(ioError(kNotFoundErr), command);
    send(target->fileSystem->readEntriesAtURL(target->url), command);
}

void VLMFile::readAsText(const VLMInvokedUrlCommand& command) {
    // readAsText carries the encoding at argument 1, so its start and end sit at 2 and 3; the
    // other reads take them at 1 and 2.
    readAs(command, ReadKind::Text, 2);
}

void VLMFile::readAsDataURL(const VLMInvokedUrlCommand& command) {
    readAs(command, ReadKind::DataURL, 1);
}

void VLMFile::readAsArrayBuffer(const VLMInvokedUrlCommand& command) {
    readAs(command, ReadKind::ArrayBuffer, 1);
}

void VLMFile::readAsBinaryString(const VLMInvokedUrlCommand& command) {
    readAs(command, ReadKind::BinaryString, 1);
}

void VLMFile::readAs(const VLMInvokedUrlCommand& command, ReadKind kind, size_t startIndex) {
    auto target = resolve(command, 0);
    if (!target) return send(ioError(kNotFoundErr), command);
    // A missing encoding lowercases to "" and is refused; "UTF-8" and "utf-8" are both accepted.
    if (kind == ReadKind::Text &&
        lowercased(command.argumentAtIndex<std::string>(1, "")) != "utf-8") {
        VLMLog("Only UTF-8 encodings are currently supported by readAsText");
        return send(ioError(kEncodingErr), command);
    }
    auto start = command.argumentAtIndex<std::int64_t>(startIndex, 0);
    // Start defaults to 0 and end to -1; the file system interprets both.
    auto end = command.argumentAtIndex<std::int64_t>(startIndex + 1, -1);

    inBackground([command, target = *target, kind, start, end](VLMFile& self) {
        std::weak_ptr<VLMPlugin> weak = self.weak_from_this();
        target.fileSystem->readFileAtURL(
            target.url, start, end,
            [weak, command, kind](std::optional<Bytes> data, std::optional<std::string> mimeType,
                                  int code) {
                auto plugin = weak.lock();
                if (!plugin) return;
                auto& file = static_cast<VLMFile&>(*plugin);
                // With no data, the code the file system reported becomes the file error.
                if (!data) return file.send(ioError(static_cast<VLMFileError>(code)), command);
                VLMPluginResult result;
                switch (kind) {
                    case ReadKind::Text:
                        // Bytes that are not valid UTF-8 answer an encoding error instead of a
                        // damaged string.
                        result =
                            isValidUTF8(std::string_view(
                                reinterpret_cast<const char*>(data->data()), data->size()))
                                ? VLMPluginResult::resultWithStatusMessageAsString(
                                      VLMCommandStatus::Ok,
                                      std::string_view(reinterpret_cast<const char*>(data->data()),
                                                       data->size()))
                                : ioError(kEncodingErr);
                        break;
                    case ReadKind::DataURL: {
                        std::string text = "data:" + mimeType.value_or("*/*") + ";base64,";
                        text += base64Encode(*data);
                        result = VLMPluginResult::resultWithStatusMessageAsString(
                            VLMCommandStatus::Ok, text);
                        break;
                    }
                    case ReadKind::ArrayBuffer:
                        result = VLMPluginResult::resultWithStatusMessageAsArrayBuffer(
                            VLMCommandStatus::Ok, *data);
                        break;
                    case ReadKind::BinaryString: {
                        // Bytes above 127 have no ASCII text: the page gets an encoding error
                        // rather than a text that silently differs from the file.
                        bool ascii = true;
                        // Any byte of 0x80 or above turns the flag false for the whole read.
                        for (std::uint8_t b : *data) ascii = ascii && b < 0x80;
                        result = ascii ? VLMPluginResult::resultWithStatusMessageAsString(
                                             VLMCommandStatus::Ok,
                                             std::string(data->begin(), data->end()))
                                       : ioError(kEncodingErr);
                        break;
                    }
                }
                file.send(result, command);
            });
    });
}

void VLMFile::truncate(const VLMInvokedUrlCommand& command) {
    auto target = resolve(command, 0);
    if (!target) return send(ioError(kNotFoundErr), command);
    // The size defaults to 0, which asks the file system to cut the file to nothing.
    auto size = command.argumentAtIndex<std::int64_t>(1, 0);
    send(target->fileSystem->truncateFileAtURL(target->url, static_cast<std::uint64_t>(size)),
         command);
}

void VLMFile::write(const VLMInvokedUrlCommand& command) {
    // Resolution runs on the background pool too, so the main thread does no file work for writes.
    inBackground([command](VLMFile& self) {
        auto target = self.resolve(command, 0);
        if (!target)
            return self.send(fileErrorResult(VLMCommandStatus::Error, kNotFoundErr), command);
        // The data is checked before the file is cut at the position, so bad input loses nothing.
        const VLMArgument* data = command.argumentAtIndex(1);
        Bytes bytes;
        // Binary arguments are written as they are; a string is written as its raw bytes.
        if (data && data->isBytes()) {
            bytes = data->bytes();
        } else if (data && data->json().is_string()) {
            const json::string& text = data->json().get_string();
            bytes.assign(text.begin(), text.end());
        } else {
            return self.send(VLMPluginResult::resultWithStatusMessageAsString(
                                 VLMCommandStatus::Error, "Invalid parameter type"),
                             command);
        }
        auto position = command.argumentAtIndex<std::int64_t>(2, 0);
        // Cutting at the position, then appending, places the data at the position and drops
        // whatever followed: a 10-byte file written with "xy" at position 4 ends as 6 bytes. The
        // truncate result is not sent.
        target->fileSystem->truncateFileAtURL(target->url, static_cast<std::uint64_t>(position));
        self.send(target->fileSystem->writeToFileAtURL(target->url, bytes, true), command);
    });
}

void VLMFile::testFileExists(const VLMInvokedUrlCommand& command) {
    std::error_code ec;
    auto path = command.argumentAtIndex<std::string>(0, "");
    // The argument is a plain native path, not a URL; an error from the check counts as absent.
    bool exists = !path.empty() && fs::exists(path, ec);
    send(VLMPluginResult::resultWithStatusMessageAsInt(VLMCommandStatus::Ok, exists ? 1 : 0),
         command);
}

void VLMFile::testDirectoryExists(const VLMInvokedUrlCommand& command) {
    std::error_code ec;
    auto path = command.argumentAtIndex<std::string>(0, "");
    bool exists = !path.empty() && fs::is_directory(path, ec);
    send(VLMPluginResult::resultWithStatusMessageAsInt(VLMCommandStatus::Ok, exists ? 1 : 0),
         command);
}

void VLMFile::getFreeDiskSpace(const VLMInvokedUrlCommand& command) {
    // Unknown free space is reported as "0"; the count travels as a decimal string.
    auto freeSpace = checkFreeDiskSpace(rootDocsPath_);
    send(VLMPluginResult::resultWithStatusMessageAsString(VLMCommandStatus::Ok,
                                                          std::to_string(freeSpace.value_or(0))),
         command);
}

void VLMFile::_getLocalFilesystemPath(const VLMInvokedUrlCommand& command) {
    auto text = command.argumentAtIndex<std::string>(0, "");
    // An empty argument or an unresolvable URL answers the same error text.
    auto url = text.empty() ? std::nullopt : fileSystemURLforArg(text);
    auto path = url ? filesystemPathForURL(*url) : std::nullopt;
    if (!path)
        return send(VLMPluginResult::resultWithStatusMessageAsString(
                        VLMCommandStatus::Error, "Cannot resolve URL to a file"),
                    command);
    send(VLMPluginResult::resultWithStatusMessageAsString(VLMCommandStatus::Ok, *path), command);
}

}  // namespace velmora
