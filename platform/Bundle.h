#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/VLMJSON.h"
#include "platform/View.h"

namespace velmora::platform {

// An application (or resource) bundle: a folder on disk. The application bundle holds
// config.xml, www/ and Info.plist (XML property list).
//
// Resource bundles of plugins live in the application bundle as "<ClassName>.bundle/":
//   Localizable.json             {"key": "text", ...} (the default table)
//   <lang>.lproj/Localizable.json  preferred for the user's language (LANGUAGE / LANG)
//   <name>, <name>.png, <name>@2x.png, <name>.jpg   images
// Named colours are the Info.plist dictionary "VLMNamedColors": name -> "#RRGGBB".
//
// Thread rules: immutable after construction; any thread.
class Bundle {
public:
    explicit Bundle(std::filesystem::path path);

    const std::filesystem::path& bundlePath() const { return path_; }
    // Path of an existing regular file "name[.type]" in the folder (relative to the bundle),
    // or nothing.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type = {},
                                               std::string_view directory = {}) const;
    // Info.plist as a JSON object (empty when missing or unreadable).
    const json::object& infoDictionary() const { return info_; }
    const json::value* objectForInfoDictionaryKey(std::string_view key) const;
    std::optional<std::string> stringForInfoDictionaryKey(std::string_view key) const;

    std::optional<Color> namedColor(std::string_view name) const;
    // A resource bundle "<name>.bundle" inside this one, or nothing.
    std::optional<Bundle> resourceBundle(std::string_view name) const;
    std::optional<std::string> localizedString(std::string_view key) const;
    // Image file for a name relative to the bundle (e.g. "VLMCamera.bundle/flash"), or nothing.
    std::optional<std::string> imagePath(std::string_view name) const;

private:
    std::filesystem::path path_;
    json::object info_;
};

// "#RRGGBB" (the first character is skipped, the rest read as hexadecimal).
std::optional<Color> colorFromHexString(std::string_view text);

}  // namespace velmora::platform
