/*
 * Tests the host's start-up and teardown on a simulated device. It covers how the start page URL
 * is chosen, which web view engine and plugins get created, how the launch view fades, and how
 * opened URLs and disposal reach plugins. HookPlugin records every lifecycle hook it receives, so
 * tests can compare the exact sequence. withConfig builds host options from a configuration string
 * and app files, defaulting to a single www/index.html. Every test starts its own SimHost.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/VLMAppDelegate.h"
#include "host/VLMTimer.h"
#include "tests/support/EchoPlugin.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimHost.h"
#include "tests/support/VLMTestWebViewEngine.h"

using namespace velmora;
using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

// Records the hooks it hears.
class HookPlugin : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    void pluginInitialize() override { events.push_back("init"); }
    void onReset() override { events.push_back("reset"); }
    void onAppTerminate() override { events.push_back("terminate"); }
    void onMemoryWarning() override { events.push_back("memory"); }
    // std::any_cast throws std::bad_any_cast unless the notification object holds a std::string.
    void handleOpenURL(const platform::Notification& n) override {
        events.push_back("open:" + std::any_cast<std::string>(n.object));
    }
    void handleOpenURLWithApplicationSourceAndAnnotation(const platform::Notification& n) override {
        // The info object is serialized, so a test can compare it as one string.
        const auto& info = std::any_cast<const json::object&>(n.object);
        events.push_back("openInfo:" + writeJSON(info).value());
    }
    // After recording the hook, the base dispose still runs. That is why the view controller is
    // empty after teardown.
    void dispose() override {
        events.push_back("dispose");
        VLMPlugin::dispose();
    }
    std::vector<std::string> events;
};

SimHost::Options withConfig(std::string config, std::map<std::string, std::string> files = {
                                                    {"www/index.html", "<html></html>"}}) {
    SimHost::Options o;
    o.configXml = std::move(config);
    o.appFiles = std::move(files);
    return o;
}

}  // namespace

TEST(HostStartup, StartUrlRules) {
    struct Case {
        std::string content;  // <content src>
        std::vector<std::pair<std::string, std::string>> prefs;
        // Expected URLs depend on the app directory, which is only known once each host exists.
        std::function<std::string(const fs::path& app)> expected;  // "" = inline error page
    };
    const std::vector<Case> cases = {
        {"index.html?x=1#top",
         {},
         [](const fs::path& a) {
             // The query and fragment of the content src carry over onto the file URL.
             return "file://" + (a / "www/index.html").string() + "?x=1#top";
         }},
        {"https://example.com/start",
         {},
         [](const fs::path&) { return std::string("https://example.com/start"); }},
        {"missing.html", {}, [](const fs::path&) { return std::string(); }},
        {"missing.html",
         {{"ErrorUrl", "error.html"}},
         [](const fs::path& a) {
             // When ErrorUrl is set, a missing start page loads that page instead. The error text
             // is percent-encoded into an error query parameter.
             return "file://" + (a / "www/error.html").string() +
                    "?error=ERROR:%20Start%20Page%20at%20'www/missing.html'%20was%20not%20found.";
         }},
    };
    for (const auto& c : cases) {
        LogCapture log;
        // Both index.html and error.html exist, so only missing.html takes the error paths.
        SimHost sim(withConfig(SimHost::config({}, c.prefs, "<content src=\"" + c.content + "\"/>"),
                               {{"www/index.html", "x"}, {"www/error.html", "e"}}));
        sim.start();
        std::string want = c.expected(sim.device().appDirectory());
        auto& web = sim.webView();
        if (want.empty()) {
            // Without ErrorUrl, the error is shown as inline HTML with no base URL.
            EXPECT_EQ(web.lastHTML,
                      "<html><body> ERROR: Start Page at 'www/missing.html' was not found. "
                      "</body></html>");
            EXPECT_FALSE(web.lastHTMLBaseURL);
        } else {
            ASSERT_FALSE(web.loadedURLs.empty()) << c.content;
            EXPECT_EQ(web.loadedURLs.back(), want);
        }
        if (c.content == "missing.html") {
            EXPECT_TRUE(log.contains("ERROR: Start Page at 'www/missing.html' was not found."));
        }
        if (c.content.starts_with("https")) {
            // Remote start pages load with a 20-second timeout.
            EXPECT_EQ(web.loadTimeouts.back(), 20.0);
        }
    }
}

TEST(HostStartup, EngineChoiceFallsBackAndRegistersUnderTheChosenName) {
    // An unknown engine name still yields an engine. It is registered under the configured name
    // and appears first among the plugin objects.
    SimHost sim(withConfig(SimHost::config({}, {{"VelmoraWebViewEngine", "NoSuchEngine"}})));
    sim.start();
    ASSERT_TRUE(sim.host()->webViewEngine());
    EXPECT_TRUE(sim.host()->pluginObject("NoSuchEngine"));
    EXPECT_EQ(sim.host()->pluginObjects().front().first, "NoSuchEngine");
    // The web view is hidden behind the launch view until the first page loads.
    auto root = std::dynamic_pointer_cast<platform::sim::SimView>(sim.host()->view());
    // The web view is the first subview and the launch view the second.
    ASSERT_EQ(root->state.subviews.size(), 2u);
    EXPECT_EQ(root->state.subviews[0], sim.host()->webView());
    EXPECT_EQ(root->state.subviews[1], sim.host()->launchView());
    EXPECT_TRUE(sim.webView().isHidden());
    EXPECT_EQ(sim.host()->launchView()->alpha(), 1.0);
}

TEST(HostStartup, PluginsAreCreatedOncePerClassAndStartupPluginsAreTimed) {
    LogCapture log;
    // Second maps to the same class as Echo. Hooks is marked onload, so it is created at start-up.
    // Ghost names a class that is never registered.
    std::string extra =
        "<feature name=\"Second\"><param name=\"ios-package\" value=\"EchoPlugin\"/></feature>"
        "<feature name=\"Hooks\"><param name=\"ios-package\" value=\"HookPlugin\" "
        "onload=\"true\"/></feature>"
        "<feature name=\"Ghost\"><param name=\"ios-package\" value=\"GhostPlugin\"/></feature>";
    SimHost sim(withConfig(SimHost::config({{"Echo", "EchoPlugin"}}, {}, extra)));
    sim.addPlugin<EchoPlugin>("EchoPlugin");
    sim.addPlugin<HookPlugin>("HookPlugin");
    sim.start();

    auto hooks = std::dynamic_pointer_cast<HookPlugin>(sim.host()->pluginObject("HookPlugin"));
    ASSERT_TRUE(hooks);  // created at start-up
    EXPECT_EQ(hooks->events, (std::vector<std::string>{"init"}));
    std::vector<std::string> timerLines;
    for (const auto& l : log.lines())
        if (l.starts_with("[VLMTimer]")) timerLines.push_back(l);
    ASSERT_EQ(timerLines.size(), 2u);
    // Simulated time does not advance during start-up, so both timings read 0.
    EXPECT_EQ(timerLines[0], "[VLMTimer][hooks] 0.000000ms");
    EXPECT_EQ(timerLines[1], "[VLMTimer][TotalPluginStartup] 0.000000ms");

    // SECOND finds Second, so service names match regardless of case. Two services mapped to one
    // class share a single instance.
    EXPECT_EQ(sim.host()->getCommandInstance("Echo"), sim.host()->getCommandInstance("SECOND"));
    EXPECT_FALSE(sim.host()->getCommandInstance("Unmapped"));
    EXPECT_FALSE(sim.host()->getCommandInstance("Ghost"));
    EXPECT_TRUE(log.contains("VLMPlugin class GhostPlugin (pluginName: Ghost) does not exist."));
}

TEST(HostStartup, ExecutableQualifiedClassNamesAreTried) {
    SimHost::Options o = withConfig(SimHost::config({{"Echo", "EchoPlugin"}}));
    // With CFBundleExecutable set to MyApp, EchoPlugin is found as MyApp.EchoPlugin. The plugin
    // object is still listed under the unqualified name.
    o.infoPlist = SimHost::plist({{"CFBundleExecutable", "<string>MyApp</string>"}});
    SimHost sim(o);
    sim.addPlugin<EchoPlugin>("MyApp.EchoPlugin");
    sim.start();
    EXPECT_TRUE(sim.host()->getCommandInstance("Echo"));
    EXPECT_TRUE(sim.host()->pluginObject("EchoPlugin"));
}

TEST(HostStartup, SplashScreenHidingRules) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> prefs;
        double advance;
        double alphaAfterLoad, alphaAfterAdvance, duration;
    };
    // A fade duration of 100 ms becomes 0.25 s, while 1000 ms gives 1.0 s. A 3000 ms delay keeps
    // the launch view opaque until 3 s have passed. With AutoHideSplashScreen false, it stays
    // opaque even after 5 s.
    const std::vector<Case> cases = {
        {{}, 0, 0.0, 0.0, 0.25},
        {{{"FadeSplashScreenDuration", "100"}}, 0, 0.0, 0.0, 0.25},
        {{{"FadeSplashScreenDuration", "1000"}}, 0, 0.0, 0.0, 1.0},
        {{{"SplashScreenDelay", "3000"}}, 3.0, 1.0, 0.0, 0.25},
        {{{"AutoHideSplashScreen", "false"}}, 5.0, 1.0, 1.0, 0},
    };
    for (const auto& c : cases) {
        SimHost sim(withConfig(SimHost::config({}, c.prefs)));
        sim.start();
        sim.finishLoading();
        auto launch = std::dynamic_pointer_cast<platform::sim::SimView>(sim.host()->launchView());
        EXPECT_FALSE(sim.webView().isHidden());
        EXPECT_EQ(launch->alpha(), c.alphaAfterLoad);
        if (c.advance > 0) {
            // The clock stops 1 ms short of the delay and then takes the final millisecond,
            // pinning down the exact moment the view hides.
            sim.advance(c.advance - 0.001);
            EXPECT_EQ(launch->alpha(), c.alphaAfterLoad);
            sim.advance(0.001);
        }
        EXPECT_EQ(launch->alpha(), c.alphaAfterAdvance);
        if (c.duration > 0) {
            EXPECT_DOUBLE_EQ(launch->state.lastAnimationDuration, c.duration);
        }
    }
}

TEST(HostStartup, LaunchScreenAndLoggerCommands) {
    LogCapture log;
    SimHost sim(
        withConfig(SimHost::config({{"SplashScreen", "VLMLaunchScreen"}, {"Console", "VLMLogger"}},
                                   {{"AutoHideSplashScreen", "false"}})));
    sim.start();
    sim.finishLoading();
    auto launch = sim.host()->launchView();
    EXPECT_EQ(launch->alpha(), 1.0);
    // hide drops the launch view's alpha to 0 at once and makes the web view first responder. show
    // restores the alpha to 1.
    sim.exec("S1", "SplashScreen", "hide");
    EXPECT_EQ(launch->alpha(), 0.0);
    auto web = std::dynamic_pointer_cast<platform::sim::SimWebView>(sim.host()->webView());
    EXPECT_TRUE(web->state.firstResponder);
    sim.exec("S2", "SplashScreen", "show");
    EXPECT_EQ(launch->alpha(), 1.0);

    // Lines at LOG level are written bare, while WARN lines get a "WARN: " prefix.
    sim.exec("L1", "Console", "logLevel", json::array{"LOG", "plain"});
    sim.exec("L2", "Console", "logLevel", json::array{"WARN", "careful"});
    EXPECT_TRUE(log.contains("careful"));
    auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "plain"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WARN: careful"), lines.end());
    sim.runUntilIdle();
    EXPECT_TRUE(sim.callbacks().empty());  // neither plugin answers
}

TEST(HostStartup, OpenedUrlsReachEveryPluginAndTeardownDisposes) {
    SimHost sim(withConfig(SimHost::config({{"Hooks", "HookPlugin"}})));
    sim.addPlugin<HookPlugin>("HookPlugin");
    sim.start();
    auto hooks = std::dynamic_pointer_cast<HookPlugin>(sim.host()->getCommandInstance("Hooks"));
    VLMAppDelegate app;
    // With no URL, openURL returns false and no hook is recorded.
    EXPECT_FALSE(app.openURL(std::nullopt));
    // One URL produces two hooks in order: first the plain string, then an object holding url and
    // sourceApplication.
    EXPECT_TRUE(app.openURL("myapp://path", "com.example.mail"));
    EXPECT_EQ(hooks->events,
              (std::vector<std::string>{
                  "init", "open:myapp://path",
                  R"(openInfo:{"url":"myapp://path","sourceApplication":"com.example.mail"})"}));
    auto web = std::dynamic_pointer_cast<platform::sim::SimWebView>(sim.host()->webView());
    // Destroying the host disposes the plugin, leaves about:blank as the web view's last HTML, and
    // clears the plugin's view controller.
    sim.destroyHost();
    EXPECT_EQ(hooks->events.back(), "dispose");
    EXPECT_EQ(web->lastHTML, "about:blank");
    EXPECT_FALSE(hooks->viewController());
}
