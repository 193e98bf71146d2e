#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "webview/VLMBoundedRegex.h"

namespace velmora {

// The parts of a URL that allow lists look at.
// Thread rules: a plain value.
struct VLMURLParts {
    std::string absoluteString;        // the URL text as given
    std::string scheme;                // as written
    std::optional<std::string> host;   // absent when the URL has none (or an empty one)
    std::optional<std::int64_t> port;  // only a port written in the URL
    std::string path;                  // percent-decoded

    // Nothing when the text is not a URL (RFC 3986) or has no scheme.
    static std::optional<VLMURLParts> parse(std::string_view url);
};

// One allow-list entry as a URL pattern; every absent field means "any".
// Thread rules: immutable after construction, usable from any thread.
class VLMAllowListPattern {
public:
    // Regular expression text matching the literal text (ICU syntax), anchored at its end by "$".
    // With wildcards every "*" matches any run of characters, and a trailing "/*" also matches
    // the bare path without the slash.
    static std::string regexFromPattern(std::string_view text, bool allowWildcards);

    VLMAllowListPattern(std::optional<std::string_view> scheme,
                        std::optional<std::string_view> host, std::optional<std::string_view> port,
                        std::optional<std::string_view> path);

    bool matches(std::string_view url) const;
    bool matches(const VLMURLParts& url) const;

    const std::optional<VLMBoundedRegex>& scheme() const { return scheme_; }
    const std::optional<VLMBoundedRegex>& host() const { return host_; }
    const std::optional<std::int64_t>& port() const { return port_; }
    const std::optional<VLMBoundedRegex>& path() const { return path_; }

private:
    std::optional<VLMBoundedRegex> scheme_;  // case-insensitive
    std::optional<VLMBoundedRegex> host_;    // case-insensitive
    std::optional<std::int64_t> port_;
    std::optional<VLMBoundedRegex> path_;  // case-sensitive
};

// A list of allow-list entries ("https://*.example.com/docs/*", "tel:*", "*") and the test of
// URLs against it.
// Thread rules: built on one thread; once complete, the const operations may be used from any
// thread at once.
class VLMAllowList {
public:
    explicit VLMAllowList(const std::vector<std::string>& entries);

    // Parses one entry; entries that do not parse are ignored without a message.
    void addAllowListEntry(std::string_view entry);

    bool schemeIsAllowed(std::string_view scheme) const;
    bool URLIsAllowed(std::string_view url) const { return URLIsAllowed(url, true); }
    bool URLIsAllowed(std::string_view url, bool logFailure) const;
    std::string errorStringForURL(std::string_view url) const;

    // Absent: every URL is allowed.
    const std::optional<std::vector<VLMAllowListPattern>>& allowList() const { return allowList_; }
    // Schemes beyond http, https, ftp and ftps that entries named; absent: every scheme.
    const std::optional<std::set<std::string>>& permittedSchemes() const {
        return permittedSchemes_;
    }
    const std::string& allowListRejectionFormatString() const { return rejectionFormat_; }

private:
    bool allows(const VLMURLParts& url) const;

    std::optional<std::vector<VLMAllowListPattern>> allowList_;
    std::optional<std::set<std::string>> permittedSchemes_;
    std::string rejectionFormat_ = "ERROR allowList rejection: url='%@'";
};

}  // namespace velmora
