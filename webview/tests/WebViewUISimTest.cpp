/*
 * Tests, against a simulated host, the web view UI delegate's dialogs and new windows, the gesture
 * handler's long-press settings and the open-URL plugin's delivery and string escaping. The UISim
 * fixture builds a SimHost with three start-up plugins and installs simulated UI services on its
 * device. It then starts the host, builds the UI delegate from the host's settings and engine, and
 * attaches it to the main web view. Tests then drive the simulated presenter and web views and
 * check callbacks, logs and evaluated scripts. The plain TEST cases call the handlers' static
 * helpers directly and need no host.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/VLMJSON.h"
#include "host/VLMSettings.h"
#include "platform/sim/SimUIServices.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimHost.h"
#include "webview/VLMGestureHandler.h"
#include "webview/VLMHandleOpenURL.h"
#include "webview/VLMIntentAndNavigationFilter.h"
#include "webview/VLMWebViewUIDelegate.h"

namespace velmora {
namespace {

using platform::NavigationAction;
using platform::NavigationPolicy;
using platform::NavigationType;
using platform::sim::SimUIServices;
using platform::sim::SimWebView;
using testing::LogCapture;
using testing::SimHost;

// Builds one config.xml feature entry with onload set to true, so the host creates that plugin
// while starting rather than on first use.
std::string startupFeature(const std::string& service, const std::string& className) {
    return "  <feature name=\"" + service + "\"><param name=\"ios-package\" value=\"" + className +
           "\"/><param name=\"onload\" value=\"true\"/></feature>\n";
}

// Options for UISim::boot, filled with designated initializers by the tests. Turning
// installServices off lets a test observe the delegate with no alert presenter on the device.
struct Boot {
    std::vector<std::pair<std::string, std::string>> preferences = {};
    bool installServices = true;
};

// A host with the filter, the open-URL and gesture plugins at start-up, an application named
// "Velmora Demo", and the main web view's UI delegate as the engine builds it.
class UISim : public ::testing::Test {
protected:
    // Plugins and UI services are set up before start(), so start-up plugins such as the gesture
    // handler find them. The UI delegate is built only after start(), because it reads the host's
    // settings and engine. The allow-navigation pattern is what admits shop.example.com to the
    // filter, while evil.test falls outside it.
    void boot(Boot setup = {}) {
        SimHost::Options o;
        o.configXml = SimHost::config(
            {}, setup.preferences,
            startupFeature("IntentAndNavigationFilter", "VLMIntentAndNavigationFilter") +
                startupFeature("HandleOpenUrl", "VLMHandleOpenURL") +
                startupFeature("GestureHandler", "VLMGestureHandler") +
                "  <allow-navigation href=\"https://*.example.com/*\"/>\n");
        // The display name becomes the title of every dialog the delegate shows.
        o.infoPlist = SimHost::plist({{"CFBundleDisplayName", "<string>Velmora Demo</string>"}});
        // Supplies the "Abbrechen" translation that the confirm dialog's second button is expected
        // to carry.
        o.appFiles["Localizable.json"] = R"({"Cancel": "Abbrechen"})";
        // The host is optional so that each test constructs it with its own options, here or by
        // hand in the subview test.
        sim.emplace(o);
        sim->addPlugin<VLMIntentAndNavigationFilter>("VLMIntentAndNavigationFilter");
        sim->addPlugin<VLMHandleOpenURL>("VLMHandleOpenURL");
        sim->addPlugin<VLMGestureHandler>("VLMGestureHandler");
        if (setup.installServices) services = SimUIServices::install(sim->device());
        sim->start();
        // The cast yields null if the engine is not a navigation delegate; windows opened later
        // have their navigations decided by the same filter through this engine.
        auto engine = std::dynamic_pointer_cast<platform::WebViewNavigationDelegate>(
            sim->host()->webViewEngine());
        ui = VLMWebViewUIDelegate::fromSettings(sim->host()->settings().get(), engine);
        main = sim->device().mainWebView();
        // The window test reads uiDelegate through lock(), so web views hold the delegate weakly;
        // the fixture's ui member is what keeps it alive.
        main->setUIDelegate(ui);
    }

    // Keeps only scripts that call handleOpenURL, so other scripts the host evaluates on the main
    // web view do not change the counts.
    std::vector<std::string> openURLScripts() const {
        std::vector<std::string> found;
        for (const auto& s : main->evaluatedScripts)
            if (s.find("handleOpenURL(") != std::string::npos) found.push_back(s);
        return found;
    }

    // Posts the same notification the open-URL plugin listens for, passing the URL as the last
    // argument.
    void openURL(const std::string& url) {
        platform::notificationCenter().post(std::string(kVLMPluginHandleOpenURLNotification),
                                            nullptr, url);
    }

    std::optional<SimHost> sim;
    SimUIServices services;
    std::shared_ptr<VLMWebViewUIDelegate> ui;
    std::shared_ptr<SimWebView> main;
};

// Dialogs.

TEST_F(UISim, DialogsAreTitledWithTheAppNameAndEveryButtonAnswersOnce) {
    // LogCapture is not needed here; the presenter records each open alert, and tapButton returns
    // false once that alert has been answered.
    boot();
    auto& presenter = *services.presenter;
    int alerts = 0;
    ui->runAlert("Saved", [&] { ++alerts; });
    ASSERT_TRUE(presenter.openAlert());
    EXPECT_EQ(presenter.openAlert()->request.title, "Velmora Demo");
    EXPECT_EQ(presenter.openAlert()->request.message, "Saved");
    EXPECT_EQ(presenter.openAlert()->request.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(alerts, 0);
    EXPECT_TRUE(presenter.tapButton(0));
    EXPECT_FALSE(presenter.tapButton(0));  // gone once answered
    EXPECT_EQ(alerts, 1);

    // Confirm and prompt: {button tapped, text typed} -> answer. Buttons: OK, Cancel (localized).
    std::vector<std::optional<bool>> confirms;
    // Button 0 is OK and answers true; button 1 is the localized Cancel and answers false.
    for (std::size_t button : {0u, 1u}) {
        ui->runConfirm("Delete?", [&](bool ok) { confirms.push_back(ok); });
        EXPECT_EQ(presenter.openAlert()->request.buttons,
                  (std::vector<std::string>{"OK", "Abbrechen"}));
        presenter.tapButton(button);
    }
    EXPECT_EQ(confirms, (std::vector<std::optional<bool>>{true, false}));

    std::vector<std::optional<std::string>> prompts;
    auto record = [&](std::optional<std::string> text) { prompts.push_back(std::move(text)); };
    // OK with no typed text answers the default, OK with text answers that text, and Cancel
    // answers nullopt even after typing.
    ui->runPrompt("Name?", "Ada", record);
    EXPECT_EQ(presenter.openAlert()->request.textFieldDefault, "Ada");
    presenter.tapButton(0);  // the default text, unchanged
    ui->runPrompt("Name?", "Ada", record);
    presenter.tapButton(0, "Grace");
    ui->runPrompt("Name?", "Ada", record);
    presenter.tapButton(1, "typed, then cancelled");
    EXPECT_EQ(prompts, (std::vector<std::optional<std::string>>{"Ada", "Grace", std::nullopt}));
}

// Dismissal outside the buttons still runs the alert callback, and answers false for a confirm and
// nullopt for a prompt.
TEST_F(UISim, DialogsClosedAnotherWayAnswerTheirCancelValue) {
    boot();
    auto& presenter = *services.presenter;
    int alerts = 0;
    std::vector<bool> confirms;
    std::vector<std::optional<std::string>> prompts;

    ui->runAlert("a", [&] { ++alerts; });
    presenter.dismissOpenAlert();
    ui->runConfirm("c", [&](bool ok) { confirms.push_back(ok); });
    presenter.dismissOpenAlert();
    ui->runPrompt("p", "x", [&](auto text) { prompts.push_back(text); });
    presenter.dismissOpenAlert();
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(confirms, std::vector<bool>{false});
    EXPECT_EQ(prompts, std::vector<std::optional<std::string>>{std::nullopt});

    // A presenter that drops its alerts without answering still answers the page, once.
    ui->runAlert("a", [&] { ++alerts; });
    ui->runConfirm("c", [&](bool ok) { confirms.push_back(ok); });
    ui->runPrompt("p", "x", [&](auto text) { prompts.push_back(text); });
    // All three pending dialogs are dropped together, yet each callback still runs exactly once,
    // so the totals rise by one each.
    presenter.forgetAlerts();
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(confirms, (std::vector<bool>{false, false}));
    EXPECT_EQ(prompts, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
}

// The log is captured after boot, so it holds only what the dialog call writes. With no presenter,
// the confirm is answered false before runConfirm returns.
TEST_F(UISim, WithoutAPresenterDialogsAnswerAtOnceAndLog) {
    boot({.installServices = false});
    LogCapture log;
    std::vector<bool> confirms;
    ui->runConfirm("c", [&](bool ok) { confirms.push_back(ok); });
    EXPECT_EQ(confirms, std::vector<bool>{false});
    EXPECT_TRUE(log.contains("No alert presenter"));
}

// New windows.

NavigationAction windowOpen(const std::string& url) {
    // A link activation from the bundled start page; the same action serves as a navigation inside
    // a window.
    return NavigationAction{.type = NavigationType::LinkActivated,
                            .requestURL = url,
                            .mainDocumentURL = "file:///app/www/index.html"};
}

// The AllowNewWindows preference sets allowNewWindows. The new web view takes the main view's
// frame and loads the URL itself, leaving the main page where it was, and the presenter shows it.
TEST_F(UISim, NewWindowsShareTheFilterAndCloseOnRequest) {
    boot({.preferences = {{"AllowNewWindows", "true"}}});
    ASSERT_TRUE(ui->allowNewWindows);
    LogCapture log;
    auto window = platform::sim::simulateWindowOpen(main, windowOpen("https://shop.example.com/a"));
    ASSERT_TRUE(window);
    EXPECT_NE(window, main);
    EXPECT_EQ(window->frame(), main->frame());
    EXPECT_EQ(window->loadedURLs, std::vector<std::string>{"https://shop.example.com/a"});
    EXPECT_TRUE(main->loadedURLs.empty() ||
                main->loadedURLs.back() != "https://shop.example.com/a");
    EXPECT_EQ(services.presenter->presentedViews(),
              std::vector<std::shared_ptr<platform::View>>{window});
    ASSERT_EQ(ui->windows().size(), 1u);

    // The filter decides the window's own navigations too.
    EXPECT_EQ(window->simulateNavigation(windowOpen("https://evil.test/")),
              NavigationPolicy::Cancel);
    EXPECT_TRUE(log.contains("not set for url='https://evil.test/'"));
    // A window opened towards a refused address stays empty.
    auto refused = platform::sim::simulateWindowOpen(main, windowOpen("https://evil.test/"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->loadedURLs.empty());

    // Windows open further windows through the same delegate.
    EXPECT_EQ(window->uiDelegate.lock(), ui);

    // The page of a window closes it; the main page's close request is ignored.
    platform::sim::simulateWindowClose(*main);
    EXPECT_EQ(ui->windows().size(), 2u);
    platform::sim::simulateWindowClose(*window);
    EXPECT_EQ(ui->windows().size(), 1u);
    EXPECT_EQ(services.presenter->dismissCount, 1);
    EXPECT_EQ(services.presenter->presentedViews(),
              std::vector<std::shared_ptr<platform::View>>{refused});

    // Closed by the user through the presenter: forgotten without another dismissal.
    EXPECT_TRUE(services.presenter->closeByUser(refused));
    EXPECT_TRUE(ui->windows().empty());
    EXPECT_EQ(services.presenter->dismissCount, 1);
}

// Without the preference, no window is created and the requested URL is loaded into the main web
// view instead.
TEST_F(UISim, WithoutNewWindowsThePageLoadsInPlace) {
    boot();
    EXPECT_FALSE(ui->allowNewWindows);
    auto window = platform::sim::simulateWindowOpen(main, windowOpen("https://shop.example.com/b"));
    EXPECT_FALSE(window);
    ASSERT_FALSE(main->loadedURLs.empty());
    EXPECT_EQ(main->loadedURLs.back(), "https://shop.example.com/b");
    EXPECT_TRUE(services.presenter->presentedViews().empty());
    EXPECT_TRUE(ui->windows().empty());

    // A request aimed at the main frame is no new window at all.
    NavigationAction action = windowOpen("https://shop.example.com/c");
    // When the action already targets the main frame, createWindowWebView returns nothing and
    // loads nothing, so the count of main loads is unchanged.
    action.targetIsMainFrame = true;
    std::size_t loads = main->loadedURLs.size();
    EXPECT_FALSE(ui->createWindowWebView(*main, main->configuration, action));
    EXPECT_EQ(main->loadedURLs.size(), loads);
}

// Long press.

TEST(GestureHandler, PlatformTextToBoolean) {
    struct Case {
        const char* text;
        bool value;
    };
    // The cases fix the rule. Leading spaces are skipped; a single optional sign followed by
    // digits is true when nonzero; text starting with y or t in either case is true. Anything
    // else, including empty text, "on" and a doubled sign, is false.
    for (const Case& c : std::vector<Case>{{"true", true},
                                           {"YES", true},
                                           {"t", true},
                                           {"1", true},
                                           {"  +0009", true},
                                           {"-1", true},
                                           {"false", false},
                                           {"no", false},
                                           {"0", false},
                                           {"000", false},
                                           {"", false},
                                           {"  ", false},
                                           {"on", false},
                                           {"+-1", false}}) {
        EXPECT_EQ(VLMGestureHandler::textBoolValue(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(GestureHandler, PreferencesChooseTheFix) {
    struct Case {
        std::optional<std::string> longPress, touch3D;
        std::optional<double> duration;  // nothing: the fix stays off
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, std::nullopt},
                                           {"false", "true", std::nullopt},
                                           {"true", std::nullopt, 0.45},
                                           {"true", "no", 0.45},
                                           {"Yes", "true", 0.15}}) {
        VLMSettings settings;
        if (c.longPress) settings.setVelmoraSetting(json::value(*c.longPress), "SuppressesLongPressGesture");
        if (c.touch3D) settings.setVelmoraSetting(json::value(*c.touch3D), "Suppresses3DTouchGesture");
        auto options = VLMGestureHandler::longPressOptions(settings);
        // The streamed long-press value, or "-" when unset, names the failing case.
        ASSERT_EQ(options.has_value(), c.duration.has_value()) << c.longPress.value_or("-");
        if (!options) continue;
        EXPECT_EQ(options->minimumPressDuration, *c.duration);
        EXPECT_EQ(options->allowableMovement, 200);
    }
}

// A single installation on the main web view with the default 0.45 duration shows the 3D-touch
// setting is off by default.
TEST_F(UISim, LongPressFixIsInstalledOnTheMainWebView) {
    boot({.preferences = {{"SuppressesLongPressGesture", "true"}}});
    ASSERT_EQ(services.gestures->installed.size(), 1u);
    EXPECT_EQ(services.gestures->installed[0].webView, main.get());
    EXPECT_EQ(services.gestures->installed[0].options.minimumPressDuration, 0.45);
}

// The host is built by hand instead of through boot(), because the gesture service must be told to
// report NoSubviews before start(). The log is captured first so that messages written during
// start-up are kept.
TEST_F(UISim, LongPressFixWithoutSubviewsLogs) {
    LogCapture log;
    SimHost::Options o;
    o.configXml = SimHost::config({}, {{"SuppressesLongPressGesture", "true"}},
                                  startupFeature("GestureHandler", "VLMGestureHandler"));
    sim.emplace(o);
    sim->addPlugin<VLMGestureHandler>("VLMGestureHandler");
    services = SimUIServices::install(sim->device());
    services.gestures->result = platform::LongPressFixResult::NoSubviews;
    sim->start();
    EXPECT_TRUE(log.contains("No webview subviews found, not applying the longpress fix."));
}

// Opened URLs.

TEST_F(UISim, OpenedURLWaitsForTheFirstPageLoadAndOnlyTheLatestIsDelivered) {
    // URLs posted before the first page load are held; on that load, only the latest is evaluated,
    // wrapped in a deviceready listener that checks handleOpenURL exists.
    boot();
    openURL("myapp://first");
    openURL("myapp://second");
    EXPECT_TRUE(openURLScripts().empty());
    sim->finishLoading();
    EXPECT_EQ(openURLScripts(),
              std::vector<std::string>{
                  "document.addEventListener('deviceready',function(){if (typeof handleOpenURL "
                  "=== 'function') { handleOpenURL(\"myapp://second\");}});"});

    // Later loads deliver nothing new; later URLs are delivered at once.
    sim->finishLoading();
    EXPECT_EQ(openURLScripts().size(), 1u);
    openURL("myapp://third");
    ASSERT_EQ(openURLScripts().size(), 2u);
    EXPECT_NE(openURLScripts()[1].find("handleOpenURL(\"myapp://third\")"), std::string::npos);
}

TEST(HandleOpenURL, NoURLLeavesItsStringLiteral) {
    // Each input tries to end the string literal early, break the line, or carry text beyond ASCII
    // into the page.
    const std::vector<std::string> hostile = {
        "myapp://x\");alert(1);//",
        "myapp://x\\\");alert(1);//",
        "myapp://x'});alert(1);({'",
        "myapp://line\nbreak\r\tand\x01control",
        "myapp://sep\xE2\x80\xA8para\xE2\x80\xA9",  // line terminators inside JavaScript
        "myapp://caf\xC3\xA9/\xF0\x9F\x98\x80",     // beyond ASCII and the BMP
        "myapp://</script><script>alert(1)</script>",
    };
    for (const std::string& url : hostile) {
        std::string literal = VLMHandleOpenURL::javaScriptStringLiteral(url);
        // Only the two delimiting quotes are bare; everything is printable ASCII.
        ASSERT_GE(literal.size(), 2u);
        EXPECT_EQ(literal.front(), '"');
        EXPECT_EQ(literal.back(), '"');
        // The loop skips the two delimiting quotes. Every byte between them must be printable
        // ASCII, so any character outside that range has to appear as an escape.
        for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(literal[i]);
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << url;
            if (c == '"') {
                EXPECT_EQ(literal[i - 1], '\\') << url;
            }
        }
        // The literal reads back as the URL itself.
        auto parsed = parseJSON(literal, true);
        ASSERT_TRUE(parsed && parsed->is_string()) << literal;
        EXPECT_EQ(std::string(parsed->get_string()), url);
        // And it sits in the script unchanged.
        EXPECT_NE(VLMHandleOpenURL::openURLScript(url).find("handleOpenURL(" + literal + ");}});"),
                  std::string::npos);
    }
    // Bytes that are no UTF-8 become U+FFFD instead of reaching the page.
    EXPECT_EQ(VLMHandleOpenURL::javaScriptStringLiteral("a\xFF\xC3"), "\"a\\ufffd\\ufffd\"");
    // Plain URL characters such as slash, question mark and hash pass through unescaped.
    EXPECT_EQ(VLMHandleOpenURL::javaScriptStringLiteral("myapp://plain/path?q=1#f"),
              "\"myapp://plain/path?q=1#f\"");
}

}  // namespace
}  // namespace velmora
