/*
 * Percent-encodes and percent-decodes text byte by byte, and builds and takes apart file URLs with
 * plain string work. uriparser is used only to validate and to resolve references. ParsedUri pairs
 * a parsed UriUriA with the string it points into and frees the parse when it goes out of scope;
 * toString renders a UriUriA back to text.
 */
#include "host/VLMURL.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace velmora {
namespace {

// Letters, digits and the path marks pass for every set; '?' passes as well for Query and
// Fragment.
bool isUnreservedOrMark(unsigned char c, URLAllowedCharacters allowed) {
    if (std::isalnum(c)) return true;
    static constexpr std::string_view pathMarks = "!$&'()*+,-./:;=@_~";
    if (pathMarks.find(static_cast<char>(c)) != std::string_view::npos) return true;
    return allowed != URLAllowedCharacters::Path && c == '?';
}

// The parsed parts point into `text`, so the text lives as long as the parse.
struct ParsedUri {
    std::string text;
    UriUriA uri{};
    bool ok = false;
    // text is initialised before parsing, so the parse's pointers stay valid for the object's
    // whole life; copying is disabled because two copies would free the same members.
    explicit ParsedUri(std::string source) : text(std::move(source)) {
        const char* errorPos = nullptr;
        ok = uriParseSingleUriA(&uri, text.c_str(), &errorPos) == URI_SUCCESS;
    }
    ~ParsedUri() { uriFreeUriMembersA(&uri); }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
};

std::optional<std::string> toString(const UriUriA& uri) {
    int chars = 0;
    if (uriToStringCharsRequiredA(&uri, &chars) != URI_SUCCESS) return std::nullopt;
    // One more than the reported count leaves room for the terminating null that uriToStringA
    // writes.
    std::vector<char> buffer(static_cast<size_t>(chars) + 1);
    if (uriToStringA(buffer.data(), &uri, chars + 1, nullptr) != URI_SUCCESS) return std::nullopt;
    return std::string(buffer.data());
}

}  // namespace

// Each byte outside the set becomes three characters with upper-case hex digits: a space gives
// "%20", and the two UTF-8 bytes of "é" give "%C3%A9".
std::string percentEncode(std::string_view text, URLAllowedCharacters allowed) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isUnreservedOrMark(c, allowed)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it, as in "%zz", is copied unchanged; hex digits may
        // be of either case.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string fileURLWithPath(std::string_view absolutePath) {
    return "file://" + percentEncode(absolutePath, URLAllowedCharacters::Path);
}

bool isFileURL(std::string_view url) {
    return schemeOfURL(url) == "file";
}

std::optional<std::string> filePathOfURL(std::string_view url) {
    if (!isFileURL(url)) return std::nullopt;
    std::string_view rest = url.substr(5);  // after "file:"
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::string("/");
        rest.remove_prefix(slash);  // drops "localhost" or an empty host
    }
    return percentDecode(pathOfRelativeURL(rest));
}

std::optional<std::string> resolveURL(std::string_view reference, std::string_view base) {
    ParsedUri ref{std::string(reference)}, baseUri{std::string(base)};
    if (!ref.ok || !baseUri.ok) return std::nullopt;
    // The result owns its own members, which are freed on both the failure and the success path.
    UriUriA result{};
    if (uriAddBaseUriA(&result, &ref.uri, &baseUri.uri) != URI_SUCCESS) {
        uriFreeUriMembersA(&result);
        return std::nullopt;
    }
    auto text = toString(result);
    uriFreeUriMembersA(&result);
    return text;
}

bool isValidURL(std::string_view url) {
    return ParsedUri{std::string(url)}.ok;
}

std::string pathOfRelativeURL(std::string_view url) {
    return std::string(url.substr(0, url.find_first_of("?#")));
}

std::optional<std::string> schemeOfURL(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme(url.substr(0, colon));
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
    for (char& c : scheme) {
        auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
        c = static_cast<char>(std::tolower(u));
    }
    return scheme;
}

}  // namespace velmora
