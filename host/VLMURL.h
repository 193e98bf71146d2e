#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// URL text helpers (RFC 3986). URLs are plain strings throughout the system.
// Thread rules: pure functions; any thread.

enum class URLAllowedCharacters { Path, Query, Fragment };

// Percent-encodes every byte outside the allowed set (letters, digits and the set's marks:
// path "!$&'()*+,-./:;=@_~", query and fragment additionally "?").
std::string percentEncode(std::string_view text, URLAllowedCharacters allowed);
// Decodes %XX sequences; invalid sequences stay as they are.
std::string percentDecode(std::string_view text);

// "file://" + the percent-encoded absolute path.
std::string fileURLWithPath(std::string_view absolutePath);
bool isFileURL(std::string_view url);
// The decoded path of a file URL, or nothing for other URLs.
std::optional<std::string> filePathOfURL(std::string_view url);

// Resolves a reference against a base URL; nothing when either does not parse.
std::optional<std::string> resolveURL(std::string_view reference, std::string_view base);
// True when the text parses as a URL reference.
bool isValidURL(std::string_view url);
// The decoded path of a (possibly relative) URL: the text before the first "?" or "#".
std::string pathOfRelativeURL(std::string_view url);
// Lower-cased scheme, or nothing.
std::optional<std::string> schemeOfURL(std::string_view url);

}  // namespace velmora
