/*
 * Parses allow-list entries into URL patterns and tests URLs against them. addAllowListEntry
 * splits each entry with a fixed grammar into scheme, host, port and path. It builds a
 * VLMAllowListPattern from them, whose text parts compile into bounded regular expressions, and
 * records each named scheme in permittedSchemes_. URLIsAllowed parses a URL with uriparser into
 * VLMURLParts, checks the scheme against that set, then tries the patterns until one matches. The
 * entry "*" drops both the list and the set, after which every URL passes and later entries are
 * ignored.
 */
#include "webview/VLMAllowList.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "host/VLMLog.h"

namespace velmora {

namespace {

// Only A to Z change, so bytes of multi-byte UTF-8 pass through untouched, whatever the locale.
std::string lowercaseASCII(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

// uriparser marks an absent part with null pointers; an absent part and an empty one both come
// back as an empty view.
std::string_view rangeText(const UriTextRangeA& range) {
    if (!range.first || !range.afterLast) return {};
    return std::string_view(range.first, static_cast<size_t>(range.afterLast - range.first));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" becomes one byte only when two hex digits follow, so "a%2Fb" gives "a/b" while "%G1" and a
// trailing "%4" are copied as they are.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The whole text must be consumed, so "80x" and an empty text give nothing, as does a value that
// overflows int64.
std::optional<std::int64_t> decimalValue(std::string_view digits) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The caller lower-cases the scheme first; "HTTP" returns false.
bool isWebScheme(std::string_view lowercasedScheme) {
    return lowercasedScheme == "http" || lowercasedScheme == "https" || lowercasedScheme == "ftp" ||
           lowercasedScheme == "ftps";
}

// Every ASCII punctuation character is escaped: a backslash before any of them is a literal in
// ICU syntax, and the set covers all metacharacters.
bool needsEscape(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// An entry: scheme (group 2), host (group 3), port (group 7) and path (group 8), each optional.
const VLMBoundedRegex& entryGrammar() {
    static const VLMBoundedRegex grammar(
        R"(^((\*|[A-Za-z-]+):/?/?)?(((\*\.)?[^*/:]+)|\*)?(:(\d+))?(/.*)?)", false);
    return grammar;
}

}  // namespace

std::optional<VLMURLParts> VLMURLParts::parse(std::string_view url) {
    UriUriA uri;
    const char* errorPos = nullptr;
    // The URL is parsed over the view's exact range, so no terminating NUL is needed.
    if (uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &errorPos) != URI_SUCCESS) {
        return std::nullopt;
    }
    std::optional<VLMURLParts> parts;
    const std::string_view scheme = rangeText(uri.scheme);
    const std::string_view portText = rangeText(uri.portText);
    std::optional<std::int64_t> port;
    if (!portText.empty()) port = decimalValue(portText);
    // The result is built only inside this branch rather than returned early, so
    // uriFreeUriMembersA below runs on every successful parse. A port written as text that is not
    // a decimal number rejects the whole URL.
    if (!scheme.empty() && (portText.empty() || port)) {
        parts.emplace();
        parts->absoluteString = std::string(url);
        parts->scheme = std::string(scheme);
        const std::string_view host = rangeText(uri.hostText);
        if (!host.empty()) parts->host = std::string(host);
        parts->port = port;
        std::string rawPath;
        const bool hasAuthority = uri.hostText.first != nullptr;
        if (uri.pathHead && (hasAuthority || uri.absolutePath)) rawPath = "/";
        for (const UriPathSegmentA* segment = uri.pathHead; segment; segment = segment->next) {
            if (segment != uri.pathHead) rawPath += '/';
            rawPath += rangeText(segment->text);
        }
        // Decoding comes after joining, so an encoded "%2F" inside a segment turns into a slash
        // that cannot be told from a separator.
        parts->path = percentDecode(rawPath);
    }
    uriFreeUriMembersA(&uri);
    return parts;
}

std::string VLMAllowListPattern::regexFromPattern(std::string_view text, bool allowWildcards) {
    std::string regex;
    // Each character can double with a backslash, and the extra room covers the optional-slash
    // suffix.
    regex.reserve(text.size() * 2 + 8);
    for (char c : text) {
        if (c == '*' && allowWildcards) {
            regex += ".*";
        } else {
            if (needsEscape(c)) regex += '\\';
            regex += c;
        }
    }
    constexpr std::string_view kTrailingSlashWildcard = "\\/.*";
    if (allowWildcards && regex.ends_with(kTrailingSlashWildcard)) {
        regex.resize(regex.size() - kTrailingSlashWildcard.size());
        regex += "(\\/.*)?";
    }
    regex += '$';
    return regex;
}

VLMAllowListPattern::VLMAllowListPattern(std::optional<std::string_view> scheme,
                                         std::optional<std::string_view> host,
                                         std::optional<std::string_view> port,
                                         std::optional<std::string_view> path) {
    // A "*" scheme or host, like a missing one, leaves the field absent, which matches anything.
    // Scheme and host regexes are compiled case-insensitive.
    if (scheme && *scheme != "*") scheme_.emplace(regexFromPattern(*scheme, false), true);
    if (host && *host != "*") {
        if (host->starts_with("*.")) {
            // "*.example.com" becomes "([a-z0-9.-]*\.)?example\.com$", which matches "example.com"
            // as well as "a.b.example.com".
            host_.emplace("([a-z0-9.-]*\\.)?" + regexFromPattern(host->substr(2), false), true);
        } else {
            host_.emplace(regexFromPattern(*host, false), true);
        }
    }
    // A port that is not a plain decimal number (digits of another script, or too long) keeps
    // the pattern but can match no URL.
    if (port && *port != "*") port_ = decimalValue(*port).value_or(-1);
    if (path && *path != "/*") path_.emplace(regexFromPattern(*path, true), false);
}

bool VLMAllowListPattern::matches(std::string_view url) const {
    auto parts = VLMURLParts::parse(url);
    return parts && matches(*parts);
}

bool VLMAllowListPattern::matches(const VLMURLParts& url) const {
    if (scheme_ && !scheme_->matchesAtStart(url.scheme)) return false;
    if (host_ && (!url.host || !host_->matchesAtStart(*url.host))) return false;
    if (port_ && (!url.port || *url.port != *port_)) return false;
    // Each regex is anchored at the start by matchesAtStart and at the end by its "$", so every
    // part must match whole.
    if (path_ && !path_->matchesAtStart(url.path)) return false;
    return true;
}

VLMAllowList::VLMAllowList(const std::vector<std::string>& entries)
    : allowList_(std::in_place), permittedSchemes_(std::in_place) {
    for (const auto& entry : entries) addAllowListEntry(entry);
}

void VLMAllowList::addAllowListEntry(std::string_view entry) {
    if (!allowList_) return;
    if (entry == "*") {
        VLMLog("Unlimited access to network resources");
        allowList_.reset();
        permittedSchemes_.reset();
        return;
    }
    auto groups = entryGrammar().capturesAtStart(entry);
    // Every group of the grammar is optional, so this returns only when the match itself fails.
    if (!groups) return;
    const std::optional<std::string>& scheme = (*groups)[2];
    std::optional<std::string> host = (*groups)[3];
    const std::optional<std::string>& port = (*groups)[7];
    const std::optional<std::string>& path = (*groups)[8];
    if (!host && scheme && (*scheme == "file" || *scheme == "content")) host = "*";

    auto view = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
        if (!s) return std::nullopt;
        return std::string_view(*s);
    };
    // An entry without a scheme, such as "*.example.com", becomes two patterns, one for http and
    // one for https.
    if (!scheme) {
        allowList_->emplace_back("http", view(host), view(port), view(path));
        allowList_->emplace_back("https", view(host), view(port), view(path));
    } else {
        allowList_->emplace_back(view(scheme), view(host), view(port), view(path));
    }

    if (permittedSchemes_ && scheme) {
        if (*scheme == "*") {
            // Once the set is gone, schemeIsAllowed accepts every scheme, and later entries no
            // longer add to it.
            permittedSchemes_.reset();
        } else {
            // Schemes are case-insensitive and URLs are tested with their lower-cased scheme,
            // so the set holds lower-cased names.
            permittedSchemes_->insert(lowercaseASCII(*scheme));
        }
    }
}

bool VLMAllowList::schemeIsAllowed(std::string_view scheme) const {
    // The scheme must already be lower-cased, because the set holds lower-cased names.
    if (isWebScheme(scheme)) return true;
    return !permittedSchemes_ || permittedSchemes_->contains(std::string(scheme));
}

bool VLMAllowList::URLIsAllowed(std::string_view url, bool logFailure) const {
    // With no list, nothing is parsed or logged.
    if (!allowList_) return true;
    auto parts = VLMURLParts::parse(url);
    // A URL that does not parse is rejected, and is logged like any other rejection.
    if (parts && allows(*parts)) return true;
    if (logFailure) VLMLog(errorStringForURL(url));
    return false;
}

bool VLMAllowList::allows(const VLMURLParts& url) const {
    const std::string scheme = lowercaseASCII(url.scheme);
    if (!schemeIsAllowed(scheme)) return false;
    // Entries with the scheme "vlm-default-scheme" (or "*") cover all four web schemes at once:
    // the URL is first tested with that scheme in place of its own, without its port.
    if (isWebScheme(scheme)) {
        VLMURLParts generic{.absoluteString = {},
                            .scheme = "vlm-default-scheme",
                            .host = url.host,
                            .port = std::nullopt,
                            .path = url.path};
        if (allows(generic)) return true;
    }
    return std::any_of(allowList_->begin(), allowList_->end(),
                       [&](const VLMAllowListPattern& p) { return p.matches(url); });
}

std::string VLMAllowList::errorStringForURL(std::string_view url) const {
    return formatMessage(rejectionFormat_, url);
}

}  // namespace velmora
