/*
 * Tests VLMWebViewEngine on a simulated host. Shell builds a configuration with an Echo plugin
 * plus optional preferences, files and extra XML, and registers the engine and two plugin classes.
 * Each test then calls sim.start and inspects the simulated web view. Checks cover how the scheme
 * preference picks file mode or an application scheme, how loads are rewritten, and how
 * preferences become web view configuration. They also cover the script message channel, delivery
 * of large results, navigation votes by plugins, load events, error pages, reloads, and later
 * updates through updateWithInfo.
 */
#include <gtest/gtest.h>

#include "host/VLMURL.h"
#include "tests/support/EchoPlugin.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimHost.h"
#include "webview/VLMURLSchemeHandler.h"
#include "webview/VLMWebViewEngine.h"

namespace velmora {
namespace {

using platform::NavigationPolicy;
using platform::NavigationType;
using testing::LogCapture;
using testing::SimHost;

// Votes on every navigation with a fixed answer (stands in for the navigation filter).
class FixedVote : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    // Records every URL it is asked about and returns the shared answer, so a test can flip every
    // vote at once.
    std::optional<bool> shouldOverrideLoadWithRequest(const VLMURLRequest& request,
                                                      NavigationType) override {
        asked.push_back(request.url);
        return answer;
    }
    // Static, so tests can change it without reaching the plugin object. Shell resets it to true
    // because its value outlives each test.
    static inline bool answer = true;
    std::vector<std::string> asked;
};

// Feature XML that loads FixedVote at start. A Shell built without it registers the class, but its
// configuration never creates a voter.
std::string voteFeature() {
    return "  <feature name=\"Vote\"><param name=\"ios-package\" value=\"FixedVote\"/>"
           "<param name=\"onload\" value=\"true\"/></feature>\n";
}

using Prefs = std::vector<std::pair<std::string, std::string>>;

// Only requestURL is set; every other field of the action keeps its default.
platform::NavigationAction navigationTo(std::string url) {
    platform::NavigationAction action;
    action.requestURL = std::move(url);
    return action;
}

struct Shell {
    // Echo is always declared, while preferences, files and extraXml vary per test. Calling start
    // is left to the caller.
    explicit Shell(std::vector<std::pair<std::string, std::string>> preferences = {},
                   std::map<std::string, std::string> files = {{"www/index.html", "<html></html>"}},
                   const std::string& extraXml = {})
        : sim(SimHost::Options{
              .configXml = SimHost::config({{"Echo", "EchoPlugin"}}, preferences, extraXml),
              .infoPlist = std::nullopt,
              .appFiles = std::move(files)}) {
        VLMWebViewEngine::registerIn(sim.registry());
        sim.addPlugin<testing::EchoPlugin>("EchoPlugin");
        sim.addPlugin<FixedVote>("FixedVote");
        FixedVote::answer = true;
    }
    std::shared_ptr<VLMWebViewEngine> engine() {
        return std::dynamic_pointer_cast<VLMWebViewEngine>(sim.host()->webViewEngine());
    }
    // An absolute path under the device's app directory, matching what file URLs and rewritten
    // loads contain.
    std::string wwwPath(const std::string& name) {
        return (sim.device().appDirectory() / "www" / name).string();
    }
    SimHost sim;
};

TEST(WebViewEngine, FileModeLoadsTheStartPageAsAFileURLWithoutSchemeOrAssetsScript) {
    Shell shell;
    shell.sim.start();
    auto engine = shell.engine();
    ASSERT_TRUE(engine);
    // With no scheme preference the engine stays in file mode, so no assets URL, scheme handler,
    // app scheme or user script is set up.
    EXPECT_TRUE(engine->vlmIsFileScheme());
    EXPECT_FALSE(engine->VLM_ASSETS_URL());
    EXPECT_FALSE(engine->schemeHandler());
    EXPECT_FALSE(shell.sim.host()->appScheme);
    auto& web = shell.sim.webView();
    EXPECT_TRUE(web.userScripts.empty());
    EXPECT_TRUE(web.configuration.schemeHandlers.empty());
    ASSERT_EQ(web.loadedURLs.size(), 1u);
    // The start page is loaded exactly once, as a file URL of www/index.html.
    EXPECT_EQ(web.loadedURLs[0], fileURLWithPath(shell.wwwPath("index.html")));
    EXPECT_TRUE(web.messageHandlers.count("velmora"));
}

TEST(WebViewEngine, SchemePreferenceChoosesTheApplicationSchemeAndAssetsURL) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> prefs;
        std::optional<std::string> scheme;
        std::optional<std::string> assets;
    };
    // A "file" scheme means file mode, and "https" is not taken and falls back to app. A custom
    // scheme is used as given, with the hostname preference as its host and localhost otherwise.
    const Case cases[] = {
        {{{"scheme", "file"}}, std::nullopt, std::nullopt},
        {{{"scheme", "app"}}, "app", "app://localhost"},
        {{{"scheme", "https"}}, "app", "app://localhost"},
        {{{"scheme", "myapp"}, {"hostname", "example.org"}}, "myapp", "myapp://example.org"},
    };
    for (const auto& c : cases) {
        Shell shell(c.prefs);
        shell.sim.start();
        auto engine = shell.engine();
        EXPECT_EQ(shell.sim.host()->appScheme, c.scheme);
        EXPECT_EQ(engine->VLM_ASSETS_URL(), c.assets);
        auto& web = shell.sim.webView();
        if (c.assets) {
            ASSERT_EQ(web.userScripts.size(), 1u);
            // The assets URL reaches the page through a single user script limited to the main
            // frame.
            EXPECT_EQ(web.userScripts[0].source, "window.VLM_ASSETS_URL = '" + *c.assets + "';");
            EXPECT_TRUE(web.userScripts[0].mainFrameOnly);
            EXPECT_TRUE(web.configuration.schemeHandlers.count(*c.scheme));
        } else {
            EXPECT_TRUE(web.userScripts.empty());
        }
    }
}

TEST(WebViewEngine, AppSchemeRewritesFileRequestsKeepingQueryAndFragment) {
    Shell shell({{"scheme", "app"}},
                {{"www/index.html", "<html></html>"}, {"www/page.html", "<p>"}},
                "  <content src=\"index.html?x=1#top\"/>\n");
    shell.sim.start();
    auto& web = shell.sim.webView();
    ASSERT_EQ(web.loadedURLs.size(), 1u);
    // The content src's query and fragment survive the rewrite to the app scheme.
    EXPECT_EQ(web.loadedURLs[0], "app://localhost/index.html?x=1#top");

    shell.engine()->loadRequest(
        VLMURLRequest::requestWithURL(fileURLWithPath(shell.wwwPath("page.html")) + "?a=b#c"));
    // A file URL is rewritten by putting the app origin in front of its full file path, not the
    // path relative to www, keeping query and fragment. URLs of other schemes pass unchanged.
    EXPECT_EQ(web.loadedURLs.back(), "app://localhost" + shell.wwwPath("page.html") + "?a=b#c");
    shell.engine()->loadRequest(VLMURLRequest::requestWithURL("https://example.org/x"));
    EXPECT_EQ(web.loadedURLs.back(), "https://example.org/x");
}

TEST(WebViewEngine, ConfigurationFromPreferences) {
    {
        LogCapture log;
        Shell shell(Prefs{{"OverrideUserAgent", "Custom/1"},
                          {"AppendUserAgent", "Extra/2"},
                          {"MinimumFontSize", "9"}});
        shell.sim.start();
        auto& web = shell.sim.webView();
        // OverrideUserAgent wins: the AppendUserAgent value is not applied while a custom agent is
        // set.
        EXPECT_EQ(web.configuration.customUserAgent, "Custom/1");
        EXPECT_EQ(web.configuration.applicationNameForUserAgent, "");
        // A missing MediaTypesRequiringUserActionForPlayback is treated as invalid, logged, and
        // falls back to "all".
        EXPECT_EQ(web.configuration.preferences.at("MediaTypesRequiringUserActionForPlayback"),
                  "all");
        // MinimumFontSize is stored as a number rather than the preference's string.
        EXPECT_EQ(web.configuration.preferences.at("MinimumFontSize").to_number<double>(), 9.0);
        EXPECT_TRUE(log.contains(
            "Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to "
            "default value of \"all\" types."));
        EXPECT_TRUE(log.contains("Using WKWebView"));
    }
    {
        LogCapture log;
        Shell shell(Prefs{{"AppendUserAgent", "Extra/2"},
                          {"MediaTypesRequiringUserActionForPlayback", "none"},
                          {"AllowInlineMediaPlayback", "true"}});
        shell.sim.start();
        auto& web = shell.sim.webView();
        EXPECT_FALSE(web.configuration.customUserAgent);
        // Without an override, the AppendUserAgent value becomes the application name.
        EXPECT_EQ(web.configuration.applicationNameForUserAgent, "Extra/2");
        EXPECT_EQ(web.configuration.preferences.at("MediaTypesRequiringUserActionForPlayback"),
                  "none");
        // The string "true" from the preference is stored as a boolean.
        EXPECT_EQ(web.configuration.preferences.at("AllowInlineMediaPlayback"), true);
        EXPECT_FALSE(log.contains("Invalid \"MediaTypesRequiringUserActionForPlayback\""));
    }
}

TEST(WebViewEngine, ChannelTakesACommandArrayOrItsJSONTextAndDropsGarbage) {
    Shell shell;
    shell.sim.start();
    auto& web = shell.sim.webView();
    // The first message is a JSON array, and the second is a JSON string whose text is that array;
    // both are run as commands.
    web.postMessage("velmora", R"(["Echo1","Echo","echo",["array"]])");
    web.postMessage("velmora", R"("[\"Echo2\",\"Echo\",\"echo\",[\"text\"]]")");
    // The capture starts here, so only the malformed message and the other-channel message can add
    // lines.
    LogCapture log;
    web.postMessage("velmora", "not json");
    // Messages on a channel other than velmora never reach the plugin.
    web.postMessage("other", R"(["Echo3","Echo","echo",["ignored"]])");
    // Callbacks are checked only after the simulated host has run its queued work.
    shell.sim.runUntilIdle();
    ASSERT_TRUE(shell.sim.lastCallback("Echo1"));
    EXPECT_EQ(shell.sim.lastCallback("Echo1")->message, json::value("array"));
    ASSERT_TRUE(shell.sim.lastCallback("Echo2"));
    EXPECT_EQ(shell.sim.lastCallback("Echo2")->message, json::value("text"));
    EXPECT_FALSE(shell.sim.lastCallback("Echo3"));
    EXPECT_TRUE(log.contains("not JSON"));
}

TEST(WebViewEngine, LargeStructuredResultsArriveAsTheSameValue) {
    Shell shell;
    shell.sim.start();
    json::array big;
    // 3000 objects containing quotes, an apostrophe, a backslash, U+2028 and a non-ASCII letter
    // make a large result full of characters that need escaping inside a script.
    for (int i = 0; i < 3000; ++i)
        big.push_back(json::object{{"i", i}, {"s", "it's \"q\" \\ \u2028 \u00e9"}});
    shell.sim.exec("Big1", "Echo", "echo", json::array{big});
    shell.sim.runUntilIdle();
    auto& scripts = shell.sim.webView().evaluatedScripts;
    ASSERT_FALSE(scripts.empty());
    // The result reaches the page as JSON text inside a single-quoted JSON.parse call, and must
    // come back equal after that escaping.
    EXPECT_NE(scripts.back().find("JSON.parse('"), std::string::npos);
    ASSERT_TRUE(shell.sim.lastCallback("Big1"));
    EXPECT_EQ(shell.sim.lastCallback("Big1")->message, json::value(big));
}

TEST(WebViewEngine, NavigationVote) {
    // No voter: file URLs load; anything else goes to the system as an opened URL.
    {
        Shell shell;
        shell.sim.start();
        std::vector<std::string> opened;
        // Opened URLs are observed through the notification the engine posts, which carries the
        // URL string as its object.
        auto token = platform::notificationCenter().subscribe(
            std::string(kVLMPluginHandleOpenURLNotification), [&](const platform::Notification& n) {
                opened.push_back(std::any_cast<std::string>(n.object));
            });
        auto& web = shell.sim.webView();
        EXPECT_EQ(
            web.simulateNavigation(navigationTo(fileURLWithPath(shell.wwwPath("index.html")))),
            NavigationPolicy::Allow);
        // With no plugin voting, a non-file URL is cancelled in the web view and handed out
        // through the notification instead.
        EXPECT_EQ(web.simulateNavigation(navigationTo("https://example.org/")),
                  NavigationPolicy::Cancel);
        EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/"});
    }
    // Without any voter the app-scheme start page stays unloaded, and the log says why.
    {
        LogCapture log;
        Shell shell({{"scheme", "app"}}, {{"www/index.html", "<html></html>"}});
        shell.sim.start();
        // Nothing votes for the app-scheme start page, so even it is cancelled, and the log names
        // the URL.
        EXPECT_EQ(
            shell.sim.webView().simulateNavigation(navigationTo("app://localhost/index.html")),
            NavigationPolicy::Cancel);
        EXPECT_TRUE(log.contains("No plugin allowed the navigation to app://localhost/index.html"));
    }
    // A voter decides everything, and the app-scheme start page needs its vote.
    {
        Shell shell({{"scheme", "app"}}, {{"www/index.html", "<html></html>"}}, voteFeature());
        shell.sim.start();
        auto& web = shell.sim.webView();
        EXPECT_EQ(web.simulateNavigation(navigationTo("app://localhost/index.html")),
                  NavigationPolicy::Allow);
        // The voter now says no, which cancels even the bundled file URL.
        FixedVote::answer = false;
        EXPECT_EQ(
            web.simulateNavigation(navigationTo(fileURLWithPath(shell.wwwPath("index.html")))),
            NavigationPolicy::Cancel);
        // The engine's own inline page shows whatever the votes on web pages are, once.
        shell.engine()->loadHTMLString("<p>inline</p>", std::nullopt);
        // Right after loadHTMLString one about:blank load is allowed despite the no vote. The
        // second is cancelled, so the allowance covers a single navigation.
        EXPECT_EQ(web.simulateNavigation(navigationTo("about:blank")), NavigationPolicy::Allow);
        EXPECT_EQ(web.simulateNavigation(navigationTo("about:blank")), NavigationPolicy::Cancel);
    }
}

TEST(WebViewEngine, LoadEventsPostNotificationsAndShowThePage) {
    Shell shell;
    shell.sim.start();
    int resets = 0, loads = 0;
    auto& centre = platform::notificationCenter();
    // Subscribed after start, so only the notifications caused by finishLoading are counted.
    auto t1 =
        centre.subscribe(std::string(kVLMPluginResetNotification), [&](const auto&) { ++resets; });
    auto t2 =
        centre.subscribe(std::string(kVLMPageDidLoadNotification), [&](const auto&) { ++loads; });
    auto& web = shell.sim.webView();
    // The web view stays hidden until the first load finishes.
    EXPECT_TRUE(web.isHidden());
    shell.sim.finishLoading();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(web.isHidden());
}

TEST(WebViewEngine, FailedLoadShowsTheErrorPageOnceWithTheMessage) {
    LogCapture log;
    Shell shell({{"ErrorUrl", "error.html"}},
                {{"www/index.html", "<html></html>"}, {"www/error.html", "<p>"}});
    shell.sim.start();
    auto& web = shell.sim.webView();
    // Counted before the failure so that exactly one extra load, the error page, can be checked.
    size_t before = web.loadedURLs.size();
    web.simulateLoadFailure("The network is down", true);
    EXPECT_TRUE(log.contains("Failed to load webpage with error: The network is down"));
    ASSERT_EQ(web.loadedURLs.size(), before + 1);
    // The error page is loaded as a file URL with the logged message in an error query parameter.
    // Spaces become %20 and the colon is left as it is.
    EXPECT_EQ(
        web.loadedURLs.back(),
        fileURLWithPath(shell.wwwPath("error.html")) +
            "?error=Failed%20to%20load%20webpage%20with%20error:%20The%20network%20is%20down");
    // The error page failing as well is not loaded again and again.
    web.simulateLoadFailure("still down");
    EXPECT_EQ(web.loadedURLs.size(), before + 1);
}

TEST(WebViewEngine, ReloadsAfterACrashAndOnForegroundWhenTheContentWasLost) {
    LogCapture log;
    Shell shell;
    shell.sim.start();
    shell.sim.finishLoading();
    auto& web = shell.sim.webView();
    // A terminated web content process triggers one reload on its own.
    web.simulateProcessTerminated();
    EXPECT_EQ(web.reloads, 1);

    shell.sim.device().returnToForeground();  // the title is gone: the content was lost
    EXPECT_EQ(web.reloads, 2);
    EXPECT_TRUE(log.contains("VLMWebViewEngine reloading!"));

    // Once a load finishes with a title, a later background and foreground leave the page alone.
    web.simulateLoadFinish("Page");
    shell.sim.device().goToBackground();
    shell.sim.device().returnToForeground();
    EXPECT_EQ(web.reloads, 2);
    // about:blank counts as lost content even when a title is present.
    EXPECT_TRUE(
        VLMWebViewEngine::shouldReloadWebView(std::string("about:blank"), std::string("t")));
}

TEST(WebViewEngine, UpdateWithInfoAddsHandlersAndPreferences) {
    Shell shell;
    shell.sim.start();
    std::string got;
    VLMWebViewEngineInfo info;
    // A handler added through updateWithInfo receives messages on its own channel name, with the
    // body's raw text.
    info.scriptMessageHandlers["extra"] =
        [&](const std::string&, const platform::ScriptMessageBody& body) { got = body.text; };
    // Preferences from the info are merged into the existing web view configuration.
    info.webViewPreferences = json::object{{"DisallowOverscroll", true}};
    shell.engine()->updateWithInfo(info);
    auto& web = shell.sim.webView();
    web.postMessage("extra", "42");
    EXPECT_EQ(got, "42");
    EXPECT_EQ(web.configuration.preferences.at("DisallowOverscroll"), true);
}

}  // namespace
}  // namespace velmora
