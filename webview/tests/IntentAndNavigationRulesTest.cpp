/*
 * Checks how the allow-navigation and allow-intent rules are read from a configuration document
 * and then applied. Each test parses XML through read, which feeds VLMXmlReader into a
 * VLMIntentAndNavigationRules built with an application scheme. It then inspects the collected
 * lists, the filterUrl verdict for single URLs, or the decision and error log lines that
 * shouldOverrideLoadWithRequest gives for a request, its main document and a navigation type.
 * Having an application scheme or not changes which default navigation entries come before the
 * document's own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "webview/VLMIntentAndNavigationRules.h"

namespace velmora {
namespace {

using testing::LogCapture;
using Type = VLMNavigationType;
using Verdict = VLMFilterVerdict;

VLMIntentAndNavigationRules read(const std::string& xml,
                                 std::optional<std::string> appScheme = "app") {
    VLMIntentAndNavigationRules rules(std::move(appScheme));
    VLMXmlReader reader(xml);
    reader.parse(rules);
    return rules;
}

// Holds cases the reader must skip. The capitalised Allow-Intent element and the allow-intent with
// no href leave no entry, while the intent nested in the ios platform element is kept.
const char* kConfig = R"(<?xml version="1.0"?>
<widget id="demo">
    <content src="index.html"/>
    <allow-navigation href="https://*.example.com/*"/>
    <allow-intent href="tel:*"/>
    <allow-intent href="https://maps.example.org/*"/>
    <Allow-Intent href="mailto:*"/>
    <allow-intent/>
    <platform name="ios"><allow-intent href="sms:*"/></platform>
</widget>)";

TEST(IntentAndNavigationRules, ReadsBothListsFromTheDocument) {
    auto rules = read(kConfig);
    EXPECT_EQ(rules.allowNavigations,
              (std::vector<std::string>{"file://", "app://", "https://*.example.com/*"}));
    EXPECT_EQ(rules.allowIntents,
              (std::vector<std::string>{"tel:*", "https://maps.example.org/*", "sms:*"}));
    // Both lists being present, not just non-empty, marks a document that parsed; the
    // broken-document test checks the opposite.
    ASSERT_TRUE(rules.allowNavigationsList && rules.allowIntentsList);

    auto fileMode = read(kConfig, std::nullopt);
    EXPECT_EQ(fileMode.allowNavigations,
              (std::vector<std::string>{"file://", "https://*.example.com/*"}));
}

TEST(IntentAndNavigationRules, VerdictsForURLs) {
    auto rules = read(kConfig);
    // mailto is rejected because its only rule sat in the ignored Allow-Intent element, http fails
    // the https pattern, and about:blank matches no rule.
    const std::vector<std::pair<std::string, Verdict>> cases = {
        {"app://localhost/index.html", Verdict::NavigationAllowed},
        {"file:///data/www/page.html", Verdict::NavigationAllowed},
        {"https://www.example.com/shop", Verdict::NavigationAllowed},
        {"tel:+15550100", Verdict::IntentAllowed},
        {"https://maps.example.org/place/1", Verdict::IntentAllowed},
        {"mailto:someone@example.com", Verdict::Rejected},
        {"http://www.example.com/", Verdict::Rejected},
        {"about:blank", Verdict::Rejected},
    };
    for (const auto& [url, verdict] : cases) EXPECT_EQ(rules.filterUrl(url), verdict) << url;
}

TEST(IntentAndNavigationRules, DefaultsWithoutAllowNavigationRejectFramesOfAboutBlank) {
    LogCapture log;
    // Without allow-navigation only the two defaults remain, so about:blank loading in a frame of
    // the app page matches nothing.
    auto rules = read(R"(<widget><allow-intent href="https://*"/></widget>)");
    EXPECT_EQ(rules.allowNavigations, (std::vector<std::string>{"file://", "app://"}));
    auto decision = rules.shouldOverrideLoadWithRequest(
        {.url = "about:blank", .mainDocumentURL = "app://localhost/index.html"}, Type::Other);
    EXPECT_EQ(decision, (VLMNavigationDecision{.load = false, .openOutside = false}));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"ERROR Internal navigation rejected - <allow-navigation> "
                                       "not set for url='about:blank'"});
}

TEST(IntentAndNavigationRules, DecisionsAndLogLines) {
    struct Case {
        std::string url;
        std::optional<std::string> mainDocument;
        Type type;
        VLMNavigationDecision decision;
        std::vector<std::string> log;
    };
    const std::string page = "app://localhost/index.html";
    const std::string maps = "https://maps.example.org/place/1";
    const std::string rejectedInternal =
        "ERROR Internal navigation rejected - <allow-navigation> not set for "
        "url='https://evil.test/'";
    const std::string rejectedExternal =
        "ERROR External navigation rejected - <allow-intent> not set for "
        "url='https://evil.test/'";
    // Each row gives the request URL, its main document, the navigation type, the expected
    // decision and the exact log lines. A {} decision is compared with a default-constructed
    // VLMNavigationDecision.
    const std::vector<Case> cases = {
        {page, page, Type::Reload, {.load = true}, {}},
        {"https://www.example.com/", page, Type::FormSubmitted, {.load = true}, {}},
        // A tapped link to an intent leaves the page and opens outside.
        {maps, page, Type::LinkActivated, {.load = false, .openOutside = true}, {}},
        // A top-level navigation of type other opens outside; one inside a frame does not.
        {maps, maps, Type::Other, {.load = false, .openOutside = true}, {}},
        {maps, page, Type::Other, {.load = false, .openOutside = false}, {}},
        {maps, page, Type::FormSubmitted, {.load = false, .openOutside = false}, {}},
        // Rejections: the external line only for tapped links.
        {"https://evil.test/", page, Type::LinkActivated, {}, {rejectedInternal, rejectedExternal}},
        {"https://evil.test/", page, Type::BackForward, {}, {rejectedInternal}},
    };
    auto rules = read(kConfig);
    for (const auto& c : cases) {
        // A fresh capture per case keeps each row's log lines apart from the previous row's.
        LogCapture log;
        auto decision = rules.shouldOverrideLoadWithRequest(
            {.url = c.url, .mainDocumentURL = c.mainDocument}, c.type);
        EXPECT_EQ(decision, c.decision) << c.url << " type " << static_cast<int>(c.type);
        EXPECT_EQ(log.lines(), c.log) << c.url << " type " << static_cast<int>(c.type);
    }
}

TEST(IntentAndNavigationRules, BrokenDocumentRejectsEverything) {
    for (const char* xml : {
             R"(<widget><allow-navigation href="*"/>)",
             R"(<widget><allow-navigation href="*"/></widget><junk/>)",
             "",
         }) {
        auto rules = read(xml);
        EXPECT_FALSE(rules.allowNavigationsList.has_value()) << xml;
        EXPECT_EQ(rules.filterUrl("app://localhost/index.html"), Verdict::Rejected) << xml;
    }
    // Rules that never saw a document give the same verdict as a failed parse.
    VLMIntentAndNavigationRules neverRead;
    EXPECT_EQ(neverRead.filterUrl("file:///x"), Verdict::Rejected);
}

TEST(IntentAndNavigationRules, StarNavigationAllowsEveryURL) {
    // A lone "*" matches every scheme tried here, tel and about included, as a navigation.
    auto rules = read(R"(<widget><allow-navigation href="*"/></widget>)");
    for (const char* url : {"tel:1", "https://anything/", "about:blank"}) {
        EXPECT_EQ(rules.filterUrl(url), Verdict::NavigationAllowed) << url;
    }
}

}  // namespace
}  // namespace velmora
