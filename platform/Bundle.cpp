/*
 * Resolves files inside a bundle folder and reads the bundle's Info.plist once, in the
 * constructor, into a JSON object. Lookups use the error_code filesystem overloads, so a missing
 * path answers nothing rather than throwing. Localised strings are searched through the user's
 * language folder, then Base.lproj, then the bundle root. Each call rereads and parses the table
 * files, with no caching.
 */
#include "platform/Bundle.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/VLMLog.h"
#include "host/VLMPlist.h"

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& p) {
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    return fs::is_regular_file(p, ec);
}

std::optional<std::string> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// "de_DE.UTF-8" -> "de"; the first entry of LANGUAGE wins over LANG.
std::string userLanguage() {
    std::string language = "en";
    for (const char* var : {"LANGUAGE", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v) continue;
        // Cuts at the first of ':', '_', '.' or '@'. For example, LANGUAGE "fr:en" gives "fr", and
        // LANG "C.UTF-8" gives "C", which is skipped.
        std::string_view s(v, std::strcspn(v, ":_.@"));
        if (s.empty() || s == "C" || s == "POSIX") continue;
        language.assign(s);
        break;
    }
    return language;
}

}  // namespace

Bundle::Bundle(fs::path path) : path_(std::move(path)) {
    fs::path plist = path_ / "Info.plist";
    // A bundle without Info.plist is valid and keeps an empty info_ without logging; only an
    // unreadable or non-dictionary plist is logged.
    if (!isFile(plist)) return;
    std::string error;
    auto info = readPropertyListFile(plist.string(), &error);
    if (info && info->is_object())
        info_ = std::move(info->get_object());
    else
        VLMLogf("Failed to read %@: %@", plist.string(),
                error.empty() ? "not a dictionary" : error);
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view directory) const {
    if (name.empty()) return std::nullopt;
    std::string file(name);
    if (!type.empty()) {
        file.push_back('.');
        file.append(type);
    }
    fs::path candidate = path_;
    // relative_path() drops any root, so "/img" is joined as "img" under the bundle and cannot
    // replace it.
    if (!directory.empty()) candidate /= fs::path(directory).relative_path();
    // For example, name "config" with type "xml" and no directory gives path_/config.xml.
    candidate /= fs::path(file).relative_path();
    if (!isFile(candidate)) return std::nullopt;
    return candidate.lexically_normal().string();
}

const json::value* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    return info_.if_contains(key);
}

std::optional<std::string> Bundle::stringForInfoDictionaryKey(std::string_view key) const {
    const json::value* v = objectForInfoDictionaryKey(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

std::optional<Color> Bundle::namedColor(std::string_view name) const {
    // Colours live in the VLMNamedColors dictionary; a missing dictionary, a missing name or a
    // non-string value all give nothing.
    const json::value* colors = objectForInfoDictionaryKey("VLMNamedColors");
    if (!colors || !colors->is_object()) return std::nullopt;
    const json::value* hex = colors->get_object().if_contains(name);
    if (!hex || !hex->is_string()) return std::nullopt;
    return colorFromHexString(hex->get_string());
}

std::optional<Bundle> Bundle::resourceBundle(std::string_view name) const {
    // For example, name "VLMCamera" gives path_/VLMCamera.bundle, which must be a directory.
    fs::path p = path_ / (std::string(name) + ".bundle");
    std::error_code ec;
    if (!fs::is_directory(p, ec)) return std::nullopt;
    return Bundle(p);
}

std::optional<std::string> Bundle::localizedString(std::string_view key) const {
    fs::path languageFolder(userLanguage());
    languageFolder += ".lproj";
    // First hit wins. A table that is missing, is not valid JSON, is not an object, or holds a
    // non-string value for the key passes the search on to the next table.
    for (const fs::path& table :
         {path_ / languageFolder / "Localizable.json", path_ / "Base.lproj" / "Localizable.json",
          path_ / "Localizable.json"}) {
        auto text = readFile(table);
        if (!text) continue;
        auto strings = vlm_JSONObject(*text);
        if (!strings || !strings->is_object()) continue;
        if (const json::value* v = strings->get_object().if_contains(key); v && v->is_string())
            return std::string(v->get_string());
    }
    return std::nullopt;
}

std::optional<std::string> Bundle::imagePath(std::string_view name) const {
    if (name.empty()) return std::nullopt;
    fs::path base = path_ / fs::path(name).relative_path();
    for (const char* suffix : {"", ".png", "@2x.png", "@3x.png", ".jpg", ".jpeg"}) {
        fs::path candidate = base;
        candidate += suffix;
        if (isFile(candidate)) return candidate.lexically_normal().string();
    }
    return std::nullopt;
}

std::optional<Color> colorFromHexString(std::string_view text) {
    // A string shorter than two characters has no digits after the skipped first character.
    if (text.size() < 2) return std::nullopt;
    // For example, "#FF8000" reads 0xFF8000, giving red 255, green 128 and blue 0, with alpha
    // always 255. strtoul stops at the first character that is not a hex digit.
    unsigned long rgb = std::strtoul(std::string(text.substr(1)).c_str(), nullptr, 16);
    return Color{static_cast<std::uint8_t>((rgb >> 16) & 0xFF),
                 static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                 static_cast<std::uint8_t>(rgb & 0xFF), 255};
}

}  // namespace velmora::platform
