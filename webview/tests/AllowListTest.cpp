/*
 * Tests the allow list and the pieces it rests on: how a pattern string becomes an end-anchored
 * regular expression, and how a scheme-host-port-path pattern matches a URL field by field. It
 * also covers how whole entry strings allow or reject URLs, the unlimited "*" entry, the scheme
 * set and rejection logging. Further tests check the time-bounded regular expression that stops
 * runaway matches and the URL parser that supplies the fields. Most cases are tables run in loops,
 * with the input streamed into each failure message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "webview/VLMAllowList.h"
#include "webview/VLMBoundedRegex.h"

namespace velmora {
namespace {

using testing::LogCapture;

TEST(AllowListPattern, RegexFromPatternEscapesAndExpandsWildcards) {
    struct Case {
        std::string text;
        bool wildcards;
        std::string regex;
    };
    const std::vector<Case> cases = {
        {"/docs/*", true, R"(\/docs(\/.*)?$)"},
        {"/a*b", true, R"(\/a.*b$)"},
        {"/*", true, R"((\/.*)?$)"},
        {"*.example.com", false, R"(\*\.example\.com$)"},
        {"a+b?(c)[d]{e}^$|\\", false, R"(a\+b\?\(c\)\[d\]\{e\}\^\$\|\\$)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLMAllowListPattern::regexFromPattern(c.text, c.wildcards), c.regex) << c.text;
    }
}

TEST(AllowListPattern, MatchesFieldByField) {
    // An absent field matches anything; scheme and host compare without regard to case, and the
    // "*." host also takes the bare domain.
    VLMAllowListPattern anyHostPort("https", "*.example.com", std::nullopt, "/api/*");
    EXPECT_TRUE(anyHostPort.matches("HTTPS://Sub.Example.COM:444/api/v1"));
    EXPECT_TRUE(anyHostPort.matches("https://example.com/api"));
    EXPECT_FALSE(anyHostPort.matches("https://example.com/API/v1"));  // paths are case-sensitive
    EXPECT_FALSE(anyHostPort.matches("https://notexample.com/api"));
    EXPECT_FALSE(anyHostPort.matches("not a url"));

    VLMAllowListPattern withPort(std::nullopt, std::nullopt, "8080", std::nullopt);
    // A required port must be written in the URL; a URL with no port fails it.
    EXPECT_TRUE(withPort.matches("ws://x:8080"));
    EXPECT_FALSE(withPort.matches("ws://x"));

    VLMAllowListPattern needsHost("mailto", "example.com", std::nullopt, std::nullopt);
    EXPECT_FALSE(needsHost.matches("mailto:someone@example.com"));  // no host in such a URL
}

struct ListCase {
    std::vector<std::string> entries;
    std::string url;
    bool allowed;
};

TEST(AllowList, EntriesAllowTheirURLs) {
    const std::vector<ListCase> cases = {
        // A wildcard domain without scheme: http and https, every subdomain, port and path.
        {{"*.example.com"}, "http://example.com/x", true},
        {{"*.example.com"}, "https://a.b.example.com:8443/deep/path?q=1", true},
        {{"*.example.com"}, "HTTP://EXAMPLE.COM", true},
        {{"*.example.com"}, "ftp://example.com/file", false},
        {{"*.example.com"}, "http://badexample.com/", false},
        {{"*.example.com"}, "http://example.com.evil.org/", false},
        // A trailing "/*" also allows the bare path, but nothing that merely starts with it.
        {{"https://example.com/docs/*"}, "https://example.com/docs", true},
        {{"https://example.com/docs/*"}, "https://example.com/docs/", true},
        {{"https://example.com/docs/*"}, "https://example.com/docs/a/b", true},
        {{"https://example.com/docs/*"}, "https://example.com/docsx", false},
        {{"https://example.com/docs/*"}, "http://example.com/docs", false},
        // Paths are compared decoded.
        {{"https://example.com/a b/*"}, "https://example.com/a%20b/c", true},
        // A port in the entry wants exactly that port, written in the URL.
        {{"http://example.com:8080/*"}, "http://example.com:8080/", true},
        {{"http://example.com:8080/*"}, "http://example.com/", false},
        {{"http://example.com:8080/*"}, "http://example.com:8081/", false},
        // Dots in hosts are literal.
        {{"a.c"}, "http://abc/", false},
        {{"a.c"}, "https://a.c/", true},
        // Other schemes must be named.
        {{"tel:*"}, "tel:+15550100", true},
        {{"TEL:*"}, "tel:+15550100", true},
        {{"tel:*"}, "sms:+15550100", false},
        {{"https://*"}, "tel:+15550100", false},
        // "vlm-default-scheme" stands for the four web schemes, and only those.
        {{"vlm-default-scheme://example.com/*"}, "http://example.com/", true},
        {{"vlm-default-scheme://example.com/*"}, "https://example.com/a", true},
        {{"vlm-default-scheme://example.com/*"}, "ftp://example.com/a", true},
        {{"vlm-default-scheme://example.com/*"}, "ftps://example.com/a", true},
        {{"vlm-default-scheme://example.com/*"}, "wss://example.com/a", false},
        // A scheme wildcard permits every scheme.
        {{"*://example.com/*"}, "custom://example.com/x", true},
        {{"*://example.com/*"}, "custom://other.com/x", false},
        // The defaults of an application-scheme host.
        {{"file://", "app://"}, "app://localhost/index.html", true},
        {{"file://", "app://"}, "file:///var/www/index.html", true},
        {{"file://", "app://"}, "about:blank", false},
        {{"file://", "app://"}, "https://example.com/", false},
        // An empty list allows nothing.
        {{}, "https://example.com/", false},
    };
    for (const auto& c : cases) {
        // Each case builds a fresh list, so one case's entries cannot allow another case's URL;
        // false keeps rejections out of the log.
        VLMAllowList list(c.entries);
        EXPECT_EQ(list.URLIsAllowed(c.url, false), c.allowed)
            << c.url << " against " << ::testing::PrintToString(c.entries);
    }
}

TEST(AllowList, StarAllowsEverythingAndEndsTheList) {
    LogCapture log;
    // The "*" entry logs once and the entry after it is not read; both the pattern list and the
    // scheme set become absent, which means no limit.
    VLMAllowList list({"https://one.example", "*", "https://two.example"});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Unlimited access to network resources"});
    EXPECT_FALSE(list.allowList().has_value());
    EXPECT_FALSE(list.permittedSchemes().has_value());
    // Even text that does not parse as a URL is allowed, and none of these calls logs again.
    for (const char* url : {"ftp://x/", "tel:1", "custom:thing", "not a url"}) {
        EXPECT_TRUE(list.URLIsAllowed(url)) << url;
    }
    EXPECT_TRUE(log.lines().size() == 1);
}

TEST(AllowList, PermittedSchemes) {
    VLMAllowList list({"tel:*", "*.example.com", "sms:*"});
    // Entries that name only a scheme followed by "*" land in the scheme set. The domain entry
    // expands into one http and one https pattern, which gives the four patterns counted below.
    EXPECT_EQ(*list.permittedSchemes(), (std::set<std::string>{"sms", "tel"}));
    EXPECT_EQ(list.allowList()->size(), 4u);  // http and https for the domain
    // ftps passes although the set names only sms and tel, while mailto, named nowhere, does not.
    EXPECT_TRUE(list.schemeIsAllowed("ftps"));
    EXPECT_FALSE(list.schemeIsAllowed("mailto"));

    // A "*:" entry lifts the scheme limit and turns the set absent.
    list.addAllowListEntry("*:");
    EXPECT_FALSE(list.permittedSchemes().has_value());
    EXPECT_TRUE(list.schemeIsAllowed("mailto"));
}

TEST(AllowList, LogsRejectionsOnlyWhenAsked) {
    LogCapture log;
    VLMAllowList list({"https://example.com"});
    EXPECT_FALSE(list.URLIsAllowed("https://other.com/p", false));
    EXPECT_TRUE(log.lines().empty());
    // The default second argument logs, quoting the rejected URL in the line.
    EXPECT_FALSE(list.URLIsAllowed("https://other.com/p"));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"ERROR allowList rejection: url='https://other.com/p'"});
}

TEST(BoundedRegex, RunawayMatchIsLoggedAsNoMatch) {
    LogCapture log;
    // A nested quantifier over 64 "a"s with no "b" backtracks far too long; the time limit stops
    // it, the ICU time-out error is logged, and the result is no match.
    VLMBoundedRegex nested("(a+)+b", false);
    EXPECT_FALSE(nested.matchesAtStart(std::string(64, 'a') + "c"));
    EXPECT_TRUE(log.contains("U_REGEX_TIME_OUT"));
    EXPECT_TRUE(nested.matchesAtStart("aaab"));  // the same pattern still works on fair input
}

TEST(BoundedRegex, WildcardHeavyEntryCannotHangTheList) {
    LogCapture log;
    // Twelve "*a" segments give twelve ".*a" pieces, and 400 "a"s with no "b" cause the same
    // runaway search inside the list.
    VLMAllowList list({"https://example.com/*a*a*a*a*a*a*a*a*a*a*a*a*b"});
    EXPECT_FALSE(list.URLIsAllowed("https://example.com/" + std::string(400, 'a'), false));
    EXPECT_TRUE(log.contains("treated as no match"));
    EXPECT_TRUE(list.URLIsAllowed("https://example.com/aaaaaaaaaaaab", false));
}

TEST(BoundedRegex, InvalidPatternMatchesNothing) {
    LogCapture log;
    // An unbalanced parenthesis fails to compile; the object then reports itself invalid and
    // matches nothing, not even the pattern text.
    VLMBoundedRegex broken("(", false);
    EXPECT_FALSE(broken.isValid());
    EXPECT_FALSE(broken.matchesAtStart("("));
    EXPECT_TRUE(log.contains("Regular expression not usable"));
}

TEST(BoundedRegex, CapturesGroupsThatTookPart) {
    VLMBoundedRegex regex("(a)(x)?(b)", false);
    // Group 0 is the whole match "ab": the match must start at the beginning but need not reach
    // the end of the input. The optional group that took no part is absent rather than an empty
    // string.
    auto groups = regex.capturesAtStart("abz");
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 4u);
    EXPECT_EQ((*groups)[0], "ab");
    EXPECT_FALSE((*groups)[2].has_value());
    EXPECT_EQ((*groups)[3], "b");
    EXPECT_FALSE(regex.capturesAtStart("zab"));  // anchored at the start
}

TEST(URLParts, ReadsTheFieldsTheListUses) {
    // The host keeps its case and the path is percent-decoded, %2F included, so "/a%2Fb" reads as
    // "/a/b"; user, query and fragment do not appear in the checked fields.
    auto web = VLMURLParts::parse("https://user@Host.Example:8443/a%2Fb/c%20d?q#f");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->scheme, "https");
    EXPECT_EQ(web->host, "Host.Example");
    EXPECT_EQ(web->port, 8443);
    EXPECT_EQ(web->path, "/a/b/c d");

    // Without a path, the path is empty rather than "/", and the port is absent.
    auto bare = VLMURLParts::parse("http://example.com");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path, "");
    EXPECT_FALSE(bare->port);

    auto file = VLMURLParts::parse("file:///tmp/x");
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->host);
    EXPECT_EQ(file->path, "/tmp/x");

    // A URL without "//" has no host, and everything after the colon is the path.
    auto tel = VLMURLParts::parse("tel:+1-555-0100");
    ASSERT_TRUE(tel);
    EXPECT_FALSE(tel->host);
    EXPECT_EQ(tel->path, "+1-555-0100");

    // A string without a scheme, or with a port too large to hold, fails to parse.
    EXPECT_FALSE(VLMURLParts::parse("no scheme here"));
    EXPECT_FALSE(VLMURLParts::parse("http://x:99999999999999999999999/"));
}

}  // namespace
}  // namespace velmora
