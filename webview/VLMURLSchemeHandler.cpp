/*
 * Answers the web view's requests for the application scheme. Each request is first offered to
 * every plugin; if none takes it over, the URL's decoded path is mapped to a file in the web
 * folder, a device file behind the "/_app_file_" prefix, or the start page, and the file is read
 * from disk. Media files are memory-mapped and sent as a plain response; everything else is read
 * into memory and answered with status 200 or 404, both carrying the MIME type and "Cache-Control:
 * no-cache". The plugin asked last is remembered so a stopped task can be passed to it.
 */
#include "webview/VLMURLSchemeHandler.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "bridge/VLMPlugin.h"
#include "host/VLMSettings.h"
#include "host/VLMURL.h"
#include "host/VLMViewController.h"
#include "platform/Platform.h"

namespace velmora {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAppFilePrefix = "/_app_file_";

std::string lowercased(std::string_view text) {
    return VLMSettings::lowercased(text);
}

// The encoded path of an absolute URL: after "scheme://authority", before "?" or "#".
std::string encodedPathOf(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view rest = url.substr(colon + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return {};
        rest.remove_prefix(slash);
    }
    return std::string(rest);
}

// The path extension of the last path segment ("" when it has none).
std::string extensionOf(std::string_view path) {
    // Only the last segment counts: "/a.b/c" has no extension, "/a/b.tar.gz" gives "gz", and a
    // leading dot ("/.hidden") or trailing dot ("/b.") gives "".
    std::string_view last =
        path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return {};
    return std::string(last.substr(dot + 1));
}

// Runs on the percent-decoded path, so "%2e%2e" is caught once decoded; only a segment that is
// exactly ".." counts, so "a..b" passes.
bool escapesFolder(std::string_view decodedPath) {
    if (decodedPath.find('\0') != std::string_view::npos) return true;
    size_t start = 0;
    // The loop runs while start <= size so the final segment is tested too, including one after a
    // trailing slash; "/.." splits into "" and "..".
    while (start <= decodedPath.size()) {
        size_t end = decodedPath.find('/', start);
        if (end == std::string_view::npos) end = decodedPath.size();
        if (decodedPath.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

std::optional<std::vector<std::uint8_t>> readPlain(const std::string& path) {
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing; directories and missing paths
    // both give nothing, which becomes a 404.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    // An empty regular file yields an empty vector, answered as a 200 with no body.
    if (in.bad()) return std::nullopt;
    return data;
}

// A read-only private mapping of a whole regular file; nothing for empty or unmappable files.
std::optional<platform::SharedBytes> readMapped(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // Empty files are excluded here because a zero-length mapping cannot be made; the caller then
    // falls back to a plain read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return std::nullopt;
    }
    auto size = static_cast<std::size_t>(info.st_size);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (address == MAP_FAILED) return std::nullopt;
    // The mapping is released when the last holder of the shared bytes lets go, so the response
    // can outlive this function.
    std::shared_ptr<const void> owner(
        address, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
    return platform::SharedBytes{static_cast<const std::uint8_t*>(address), size, std::move(owner)};
}

}  // namespace

VLMURLSchemeHandler::VLMURLSchemeHandler(std::weak_ptr<VLMViewController> viewController)
    : viewController_(std::move(viewController)) {}

std::string VLMURLSchemeHandler::getMimeType(std::string_view extension) {
    // Extension-less paths are routes that filePathForURL serves from the start page, hence HTML.
    if (extension.empty()) return "text/html";
    static const std::map<std::string, std::string, std::less<>> kTypes = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"xhtml", "application/xhtml+xml"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"xml", "application/xml"},
        {"txt", "text/plain"},
        {"csv", "text/csv"},
        {"md", "text/markdown"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"bmp", "image/bmp"},
        {"ico", "image/vnd.microsoft.icon"},
        {"heic", "image/heic"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wasm", "application/wasm"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"mp4", "video/mp4"},
        {"m4v", "video/x-m4v"},
        {"mov", "video/quicktime"},
        {"webm", "video/webm"},
        {"ogv", "video/ogg"},
        {"aac", "audio/aac"},
        {"ac3", "audio/ac3"},
        {"aiff", "audio/aiff"},
        {"au", "audio/basic"},
        {"flac", "audio/flac"},
        {"m4a", "audio/mp4"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"oga", "audio/ogg"},
        {"opus", "audio/opus"},
    };
    // Lookup is case-insensitive through lowercasing, so "PNG" and "png" give the same type.
    auto it = kTypes.find(lowercased(extension));
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

bool VLMURLSchemeHandler::isMediaExtension(std::string_view extension) {
    // Only these eleven types are memory-mapped; other media such as "webm" or "ogg" are read into
    // memory like any file.
    static constexpr std::string_view kMedia[] = {"m4v", "mov",  "mp4", "aac", "ac3", "aiff",
                                                  "au",  "flac", "m4a", "mp3", "wav"};
    std::string lower = lowercased(extension);
    return std::find(std::begin(kMedia), std::end(kMedia), lower) != std::end(kMedia);
}

std::optional<std::string> VLMURLSchemeHandler::filePathForURL(const std::string& url) const {
    auto host = viewController_.lock();
    // Without a view controller there is no web folder to resolve against, so the request ends as
    // a 404.
    if (!host) return std::nullopt;
    fs::path wwwFolder = platform::current().mainBundle().bundlePath() / host->wwwFolderName();

    std::string scheme = schemeOfURL(url).value_or("");
    // A URL whose scheme is not the application scheme maps to the web folder itself, which
    // readPlain rejects as not a regular file.
    if (!host->appScheme || scheme != lowercased(*host->appScheme)) return wwwFolder.string();

    std::string path = percentDecode(encodedPathOf(url));
    // The escape test runs before the "/_app_file_" branch, so device paths with ".." segments are
    // refused too.
    if (escapesFolder(path)) return std::nullopt;
    if (path.starts_with(kAppFilePrefix)) {
        std::string device = path;
        // Every occurrence of the prefix is removed, not only the leading one:
        // "/_app_file_/var/x.png" becomes "/var/x.png".
        for (size_t at; (at = device.find(kAppFilePrefix)) != std::string::npos;)
            device.erase(at, kAppFilePrefix.size());
        return device;
    }
    // relative_path drops the leading "/" so that joining keeps the web folder; an absolute right
    // operand would replace it. "/" or "/about" serves www/index.html unless a start page is set.
    if (path.empty() || extensionOf(path).empty())
        return (wwwFolder / fs::path(host->startPage().value_or("index.html")).relative_path())
            .string();
    // Example: "/css/a.css" becomes "<bundle>/<www>/css/a.css".
    return (wwwFolder / fs::path(path).relative_path()).string();
}

void VLMURLSchemeHandler::startTask(const std::shared_ptr<platform::SchemeTask>& task) {
    if (!task) return;
    if (auto host = viewController_.lock()) {
        // Iterating a copy keeps the loop valid if a plugin is created while serving.
        auto plugins = host->pluginObjects();  // a snapshot: serving may create plugins
        for (const auto& [name, plugin] : plugins) {
            // Set before each call, so after the loop it holds the plugin that took the task over,
            // or the last one asked when none did.
            schemePlugin = plugin;
            if (plugin->overrideSchemeTask(task).value_or(false)) return;
        }
    }

    const std::string& url = task->url();
    // The extension comes from the decoded path, so an encoded dot still selects the right MIME
    // type.
    std::string extension = extensionOf(percentDecode(encodedPathOf(url)));
    std::string mimeType = getMimeType(extension);
    std::optional<std::string> filePath = filePathForURL(url);

    if (filePath && isMediaExtension(extension)) {
        // If mapping fails (empty or unreadable file) the request falls through to the plain read
        // below instead of failing.
        if (auto mapped = readMapped(*filePath)) {
            task->respondPlain(mimeType, std::move(*mapped));
            return;
        }
    }
    std::optional<std::vector<std::uint8_t>> data;
    if (filePath) data = readPlain(*filePath);
    std::map<std::string, std::string> headers = {{"Content-Type", mimeType},
                                                  {"Cache-Control", "no-cache"}};
    // Success and failure share the same two headers; the 404 has an empty body.
    if (data)
        task->respond(200, headers, std::move(*data));
    else
        task->respond(404, headers, {});
}

void VLMURLSchemeHandler::stopTask(const std::shared_ptr<platform::SchemeTask>& task) {
    // Stopping is forwarded only to the remembered plugin; a task served from disk has already
    // completed synchronously.
    if (schemePlugin) schemePlugin->stopSchemeTask(task);
}

}  // namespace velmora
