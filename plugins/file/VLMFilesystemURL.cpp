/*
 * Splits URL text into the parts the file plugin uses and converts between paths and URL text.
 * parse tries uriparser on the text as given, then once more on a loosely escaped copy; the path
 * and query are then cut from the text itself and the path percent-decoded and UTF-8 checked.
 * VLMFilesystemURL's constructor derives the file-system name and full path from the parsed URL
 * once, through filesystemNameForLocalURI and fullPathForLocalURI. percentEscapePath,
 * percentDecodeUTF8 and fileURLForPath turn disk paths into URL text and back.
 */
#include "plugins/file/VLMFilesystemURL.h"

#include <uriparser/Uri.h>

#include <filesystem>
#include <system_error>

namespace velmora {
namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Precondition: c passed isHex; any other character gives a meaningless value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Uppercase hex, two digits per byte: a blank becomes "%20", byte 0xE9 becomes "%E9".
void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

// Letters, digits, unreserved marks, sub-delims, ':', '@' and '/' stay; '%', '?', '#' and blanks
// are escaped, so a name holding '?' never turns into a query and a literal '%' becomes "%25".
bool isPathCharacter(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':  // unreserved
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':  // sub-delims
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
        case '@':
        case '/':
            return true;
        default:
            return false;
    }
}

}  // namespace

// Each lead byte fixes how many continuation bytes follow (one to three); the decoded code point
// must be at least the smallest value that needs that length, at most 0x10FFFF and outside the
// surrogates. An empty string is valid.
bool isValidUTF8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text fails: for a three-byte lead at the last two
        // positions, i + 2 reaches size.
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

namespace {

// Pages (and older callers) sometimes hand over URLs with raw blanks or non-ASCII text; the
// platform parser of the original system accepted those by escaping them first.
std::string escapeLoosely(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A '%' counts as an escape only when two hex digits follow; any other '%' is escaped
        // itself, so "50%" becomes "50%25" while "a%20b" stays.
        bool strayPercent =
            c == '%' && !(i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]));
        // Control bytes, blanks, DEL, every non-ASCII byte and the characters a URL may not hold
        // raw are escaped; everything else, including '?', '#' and '/', keeps its meaning.
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
            c == '`' || c == '{' || c == '|' || c == '}' || strayPercent) {
            appendEscaped(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string rangeText(const UriTextRangeA& r) {
    // An absent part (null pointers) gives an empty string.
    if (!r.first || !r.afterLast) return {};
    return std::string(r.first, r.afterLast);
}

bool parseStrict(const std::string& text, VLMParsedURL& out) {
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&uri, text.c_str(), &errorPos) != URI_SUCCESS) return false;
    // A relative reference parses but has no scheme; the result then stays invalid and untouched.
    bool ok = uri.scheme.first != nullptr;  // only absolute URLs name a file
    if (ok) {
        out.valid = true;
        out.absoluteString = text;
        out.scheme = rangeText(uri.scheme);
        if (uri.hostText.first) out.host = rangeText(uri.hostText);
        // The parser may point empty parts at storage of its own, so the path and query are
        // located in the text itself: after "scheme:" and the authority, up to "?" or "#".
        std::string_view rest(text);
        rest.remove_prefix(out.scheme.size() + 1);
        if (rest.starts_with("//")) {
            size_t authorityEnd = rest.find_first_of("/?#", 2);
            rest.remove_prefix(authorityEnd == std::string_view::npos ? rest.size() : authorityEnd);
        }
        // The fragment is cut first, then the query: the example gives rawPath "/persistent/a.png"
        // and query "x".
        size_t hash = rest.find('#');
        if (hash != std::string_view::npos) rest = rest.substr(0, hash);
        size_t question = rest.find('?');
        out.rawPath = std::string(rest.substr(0, question));
        if (question != std::string_view::npos) out.query = std::string(rest.substr(question + 1));
        // path stays empty when decoding yields a NUL byte or invalid UTF-8, while rawPath still
        // holds the text.
        out.path = percentDecodeUTF8(out.rawPath);
    }
    // Releases uriparser's members on success and on failure alike.
    uriFreeUriMembersA(&uri);
    return ok;
}

}  // namespace

VLMParsedURL VLMParsedURL::parse(std::string_view text) {
    VLMParsedURL url;
    // The strict attempt may have filled parts before failing, hence the reset.
    if (parseStrict(std::string(text), url)) return url;
    url = {};
    std::string escaped = escapeLoosely(text);
    // A retry is made only when escaping changed something; text that was already clean and failed
    // once would fail again.
    if (escaped != text && parseStrict(escaped, url)) return url;
    return {};
}

// Works byte by byte, so each byte of a multi-byte UTF-8 character is escaped on its own: "é"
// becomes "%C3%A9".
std::string percentEscapePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (isPathCharacter(c))
            out += ch;
        else
            appendEscaped(out, c);
    }
    return out;
}

std::optional<std::string> percentDecodeUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded; "%zz" and a trailing "%4" are kept as
        // written.
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    // A decoded NUL would end the path early for the C file calls, so it is refused with invalid
    // UTF-8.
    if (out.find('\0') != std::string::npos || !isValidUTF8(out)) return std::nullopt;
    return out;
}

std::string fileURLForPath(const std::string& path) {
    std::string url = "file://" + percentEscapePath(path);
    std::error_code ec;
    if (!url.ends_with('/') && std::filesystem::is_directory(path, ec)) url += '/';
    return url;
}

// Both parts are derived here once; the object offers no way to change them afterwards.
VLMFilesystemURL::VLMFilesystemURL(VLMParsedURL url) : url_(std::move(url)) {
    fileSystemName_ = filesystemNameForLocalURI(url_);
    fullPath_ = fullPathForLocalURI(url_);
}

VLMFilesystemURL VLMFilesystemURL::fileSystemURLWithString(std::string_view text) {
    return VLMFilesystemURL(VLMParsedURL::parse(text));
}

// Only "vlmfile" URLs with host "localhost" carry a name, the first component of the decoded path:
// "/persistent/a.png" gives "persistent". Every photo-library URL has the fixed name
// "assets-library"; any other scheme, an undecodable path or a path without a component gives
// none.
std::optional<std::string> VLMFilesystemURL::filesystemNameForLocalURI(const VLMParsedURL& url) {
    if (!url.valid) return std::nullopt;
    if (url.scheme == kVLMFileScheme && url.host == "localhost") {
        if (!url.path) return std::nullopt;
        // Path components: "/" first, then the names between runs of "/".
        const std::string& p = *url.path;
        size_t start = p.find_first_not_of('/');
        if (p.empty() || p[0] != '/' || start == std::string::npos) return std::nullopt;
        size_t end = p.find('/', start);
        return p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    if (url.scheme == kAssetsLibraryScheme) return std::string(kAssetsLibraryScheme);
    return std::nullopt;
}

std::optional<std::string> VLMFilesystemURL::fullPathForLocalURI(const VLMParsedURL& url) {
    if (!url.valid) return std::nullopt;
    if (url.scheme == kVLMFileScheme && url.host == "localhost") {
        if (!url.path) return std::nullopt;
        std::string path = *url.path;
        if (url.query) path += "?" + *url.query;
        // Everything from the second slash on: "/persistent/a.png" gives "/a.png", while
        // "/persistent" and "/" give the empty full path of the root.
        size_t slash = path.size() > 1 ? path.find('/', 1) : std::string::npos;
        if (slash == std::string::npos) return std::string();
        return path.substr(slash);
    }
    if (url.scheme == kAssetsLibraryScheme) {
        size_t cut = kAssetsLibraryScheme.size() + 2;
        if (url.absoluteString.size() < cut) return std::string();
        return url.absoluteString.substr(cut);
    }
    return std::nullopt;
}

std::string VLMFilesystemURL::absoluteURL() const {
    return "vlmfile://localhost/" + fileSystemName_.value_or("") + fullPath_.value_or("");
}

}  // namespace velmora
