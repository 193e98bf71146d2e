/*
 * Runs the intent and navigation filter inside a simulated host built from a config document. The
 * tests then drive the simulated web view with navigations and check the filter's vote, what it
 * hands to the URL opener, and what it logs. The fixture swaps the filter's opener for one that
 * records URLs, so each test can see which intents were sent out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/SimUIServices.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimHost.h"
#include "webview/VLMIntentAndNavigationFilter.h"

namespace velmora {
namespace {

using platform::NavigationAction;
using platform::NavigationPolicy;
using platform::NavigationType;
using testing::LogCapture;
using testing::SimHost;

// onload makes the host create the plugin at start; the allow-navigation and allow-intent entries
// are the rules the tests read back.
const char* kFilterXml = R"(  <feature name="IntentAndNavigationFilter">
    <param name="ios-package" value="VLMIntentAndNavigationFilter"/>
    <param name="onload" value="true"/>
  </feature>
  <allow-navigation href="https://*.example.com/*"/>
  <allow-intent href="tel:*"/>
)";

class FilterSim : public ::testing::Test {
protected:
    FilterSim() : sim(options()) {
        sim.addPlugin<VLMIntentAndNavigationFilter>("VLMIntentAndNavigationFilter");
        sim.start();
        // The cast is null when the plugin was not created, which is why each test asserts on
        // filter first.
        filter = std::dynamic_pointer_cast<VLMIntentAndNavigationFilter>(
            sim.host()->pluginObject("VLMIntentAndNavigationFilter"));
        if (filter) filter->setURLOpener([this](const std::string& url) { opened.push_back(url); });
    }

    static SimHost::Options options() {
        SimHost::Options o;
        o.configXml = SimHost::config({}, {}, kFilterXml);
        return o;
    }

    std::optional<NavigationPolicy> navigate(const std::string& url, NavigationType type) {
        // Every navigation has the app's own file page as main document; only the URL and the type
        // vary.
        return sim.webView().simulateNavigation(NavigationAction{
            .type = type, .requestURL = url, .mainDocumentURL = "file:///app/www/index.html"});
    }

    SimHost sim;
    std::shared_ptr<VLMIntentAndNavigationFilter> filter;
    std::vector<std::string> opened;
};

TEST_F(FilterSim, StartsWithTheHostAndReadsTheDocument) {
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->rules().allowNavigations,
              (std::vector<std::string>{"file://", "https://*.example.com/*"}));
    EXPECT_EQ(filter->rules().allowIntents, std::vector<std::string>{"tel:*"});
}

TEST_F(FilterSim, VotesOnNavigations) {
    ASSERT_TRUE(filter);
    LogCapture log;
    // Allowed navigations neither open anything nor log.
    EXPECT_EQ(navigate("file:///app/www/next.html", NavigationType::Other),
              NavigationPolicy::Allow);
    EXPECT_EQ(navigate("https://shop.example.com/", NavigationType::LinkActivated),
              NavigationPolicy::Allow);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(log.lines().empty());

    // A tapped intent leaves the page and goes to the system.
    EXPECT_EQ(navigate("tel:+15550100", NavigationType::LinkActivated), NavigationPolicy::Cancel);
    EXPECT_EQ(opened, std::vector<std::string>{"tel:+15550100"});
    // The same intent from a script or frame is cancelled silently.
    EXPECT_EQ(navigate("tel:+15550100", NavigationType::Other), NavigationPolicy::Cancel);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(log.lines().empty());

    // A URL that matches neither list is cancelled with one log line per list and is not opened.
    EXPECT_EQ(navigate("https://evil.test/", NavigationType::LinkActivated),
              NavigationPolicy::Cancel);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "ERROR Internal navigation rejected - <allow-navigation> not set for "
                  "url='https://evil.test/'",
                  "ERROR External navigation rejected - <allow-intent> not set for "
                  "url='https://evil.test/'"}));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(FilterSim, TopLevelIntentOfTypeOtherIsOpened) {
    ASSERT_TRUE(filter);
    // A script sets location.href to an intent: the navigating document is the top one.
    EXPECT_EQ(sim.webView().simulateNavigation(NavigationAction{.type = NavigationType::Other,
                                                                .requestURL = "tel:+15550100",
                                                                .mainDocumentURL = "tel:+15550100"}),
              NavigationPolicy::Cancel);
    EXPECT_EQ(opened, std::vector<std::string>{"tel:+15550100"});
}

TEST_F(FilterSim, WithoutItsOwnOpenerUsesThePlatformOne) {
    ASSERT_TRUE(filter);
    auto services = platform::sim::SimUIServices::install(sim.device());
    // Clearing the filter's opener makes it fall back to the platform opener that the simulated UI
    // services installed.
    filter->setURLOpener(nullptr);
    EXPECT_EQ(navigate("tel:+15550100", NavigationType::LinkActivated), NavigationPolicy::Cancel);
    EXPECT_EQ(services.urlOpener->opened, std::vector<std::string>{"tel:+15550100"});
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace velmora
