#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A URL split the way the file plugin needs it. `path` is percent-decoded (UTF-8); `rawPath`
// and `query` are as written. A text that is no URL gives `valid` false and empty parts.
// Thread rules: a plain value.
struct VLMParsedURL {
    bool valid = false;
    std::string absoluteString;
    std::string scheme;  // as written
    std::optional<std::string> host;
    std::string rawPath;
    std::optional<std::string> path;  // none when the decoded path is not clean UTF-8
    std::optional<std::string> query;

    static VLMParsedURL parse(std::string_view text);
};

// Escapes every byte of a path that may not stand in a URL path; "/" stays as it is.
std::string percentEscapePath(std::string_view path);

// Decodes percent escapes; none when the result is not UTF-8 or holds a NUL byte.
std::optional<std::string> percentDecodeUTF8(std::string_view text);

// True for well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUTF8(std::string_view text);

// The "file" URL text of an absolute path; an existing directory's URL ends in "/".
std::string fileURLForPath(const std::string& path);

// The file-system URL: "vlmfile://localhost/<file-system name><full path>", or a photo-library
// URL ("assets-library://..."). Set once by the constructor.
// Thread rules: immutable; may be copied to and read on any thread.
class VLMFilesystemURL {
public:
    VLMFilesystemURL() = default;
    explicit VLMFilesystemURL(VLMParsedURL url);

    static VLMFilesystemURL fileSystemURLWithString(std::string_view text);
    static VLMFilesystemURL fileSystemURLWithURL(VLMParsedURL url) {
        return VLMFilesystemURL(std::move(url));
    }

    static std::optional<std::string> filesystemNameForLocalURI(const VLMParsedURL& url);
    static std::optional<std::string> fullPathForLocalURI(const VLMParsedURL& url);

    const VLMParsedURL& url() const { return url_; }
    const std::optional<std::string>& fileSystemName() const { return fileSystemName_; }
    const std::optional<std::string>& fullPath() const { return fullPath_; }

    // "vlmfile://localhost/<name><full path>", both inserted as they are (no escaping).
    std::string absoluteURL() const;

private:
    VLMParsedURL url_;
    std::optional<std::string> fileSystemName_;
    std::optional<std::string> fullPath_;
};

inline constexpr std::string_view kVLMFileScheme = "vlmfile";
inline constexpr std::string_view kAssetsLibraryScheme = "assets-library";

}  // namespace velmora
