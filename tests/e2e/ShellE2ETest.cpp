// The shell on real WebKitGTK: a test application in a temporary folder, the real page library,
// the engine, the application scheme and the navigation filter. The page reports what it saw
// through a "Report" plugin; the test waits for those reports (never for a fixed time).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/Run.h"
#include "bridge/VLMPlugin.h"
#include "host/VLMViewController.h"
#include "platform/gtk/GtkPlatform.h"
#include "tests/support/E2EShell.h"
#include "tests/support/EchoPlugin.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

constexpr double kTimeoutSeconds = 60;  // generous: the machine is shared and WebKit starts slowly

// The test application: the page library, the test page with its style sheet, the echo
// service and the navigation filter, with the given preferences.
class Shell {
public:
    explicit Shell(const std::string& preferences)
        : app_("dev.velmora.e2e", preferences + testing::featureXml("Echo", "EchoPlugin") +
                                      testing::featureXml("IntentAndNavigationFilter",
                                                          "VLMIntentAndNavigationFilter", true)) {
        app_.addToWww("pagelib/velmora.js");
        app_.addToWww("tests/e2e/app/index.html");
        app_.addToWww("tests/e2e/app/test.js");
        app_.addToWww("tests/e2e/app/app.css", "css/app.css");
        shell_.emplace(app_, [](VLMPluginRegistry& registry) {
            registry.add<testing::EchoPlugin>("EchoPlugin");
        });
    }

    // The page's next report (in order), or null after the timeout.
    json::value nextReport() { return shell_->nextReport(kTimeoutSeconds); }
    platform::gtk::GtkPlatform& desktop() { return shell_->desktop(); }
    std::shared_ptr<platform::WebView> webView() { return shell_->host()->webView(); }

private:
    testing::E2EApp app_;
    std::optional<testing::E2EShell> shell_;
};

using testing::at;

// The bridge checks both modes share: a structured round trip, an error, keep-callback results,
// and no callbacks left behind.
void expectBridge(const json::value& report) {
    EXPECT_EQ(at(report, "error"), nullptr) << at(report, "error");
    json::value expected = {{"text", "h\u00e9llo \u2713 \"q\" \\"},
                            {"n", 1.5},
                            {"big", 9007199254740991LL},
                            {"list", json::array{1, nullptr, true}}};
    const json::value& echoed = at(report, "echo");
    ASSERT_TRUE(echoed.is_object()) << echoed;
    EXPECT_EQ(at(echoed, "text"), at(expected, "text"));
    EXPECT_EQ(at(echoed, "n").to_number<double>(), 1.5);
    EXPECT_EQ(at(echoed, "big").to_number<double>(), 9007199254740991.0);
    EXPECT_EQ(at(echoed, "list"), at(expected, "list"));
    EXPECT_EQ(at(report, "fail"), "bad thing");
    EXPECT_EQ(at(report, "keep"), (json::array{0, 1, 2}));
    EXPECT_EQ(at(report, "bigEchoSame"), true);
    EXPECT_EQ(at(report, "pending").to_number<double>(), 0);
}

TEST(ShellE2E, AppSchemeStartPageBridgeAndResources) {
    Shell shell("  <preference name=\"scheme\" value=\"app\"/>\n");
    json::value report = shell.nextReport();
    ASSERT_TRUE(report.is_object()) << "no report from the page";

    EXPECT_EQ(at(at(report, "early"), "assets"),
              "app://localhost");  // before the page's own scripts
    EXPECT_EQ(at(at(report, "early"), "href"), "app://localhost/index.html");
    expectBridge(report);

    const json::value& route = at(report, "route");  // a single-page-app route: the start page
    EXPECT_EQ(at(route, "status").to_number<double>(), 200);
    EXPECT_EQ(at(route, "type"), "text/html");
    EXPECT_NE(std::string(at(route, "body").as_string()).find("start-page-marker"),
              std::string::npos);

    const json::value& missing = at(report, "missing");
    EXPECT_EQ(at(missing, "status").to_number<double>(), 404);
    EXPECT_EQ(at(missing, "body"), "");
    EXPECT_EQ(at(missing, "cache"), "no-cache");

    const json::value& css = at(report, "css");
    EXPECT_EQ(at(css, "status").to_number<double>(), 200);
    EXPECT_EQ(at(css, "type"), "text/css");
    EXPECT_EQ(at(css, "cache"), "no-cache");
    EXPECT_EQ(at(css, "body"), "body { color: #123; }\n");
}

TEST(ShellE2E, FileModeStartPageAndBridge) {
    Shell shell("");
    json::value report = shell.nextReport();
    ASSERT_TRUE(report.is_object()) << "no report from the page";
    EXPECT_EQ(at(at(report, "early"), "assets"), nullptr);
    EXPECT_TRUE(std::string(at(at(report, "early"), "href").as_string()).starts_with("file:///"));
    expectBridge(report);
}

TEST(ShellE2E, LifecycleEventsReachThePage) {
    Shell shell("  <preference name=\"scheme\" value=\"app\"/>\n");
    ASSERT_TRUE(shell.nextReport().is_object()) << "the page did not start";
    shell.desktop().enterBackground();
    EXPECT_EQ(shell.nextReport(), "pause");
    shell.desktop().becomeActive();
    EXPECT_EQ(shell.nextReport(), "resume");
}

TEST(ShellE2E, AChannelAddedAgainDeliversEachMessageOnce) {
    Shell shell("");
    ASSERT_TRUE(shell.nextReport().is_object()) << "the page did not start";
    auto web = shell.webView();
    int deliveries = 0;
    web->addScriptMessageHandler(
        "probe", [&](const std::string&, const platform::ScriptMessageBody&) { ++deliveries; });
    web->removeScriptMessageHandler("probe");
    web->addScriptMessageHandler(
        "probe", [&](const std::string&, const platform::ScriptMessageBody&) { ++deliveries; });
    bool evaluated = false;
    // The message is posted before the script's answer comes back, on the same connection.
    web->evaluateJavaScript("window.webkit.messageHandlers.probe.postMessage(1); 0",
                            [&](const platform::ScriptResult&) { evaluated = true; });
    shell.desktop().runUntil([&] { return evaluated; }, kTimeoutSeconds);
    ASSERT_TRUE(evaluated);
    EXPECT_EQ(deliveries, 1);
}

TEST(ShellE2E, RunRefusesAnApplicationWithoutConfiguration) {
    fs::path empty = fs::temp_directory_path() / "velmora-e2e-empty";
    fs::create_directories(empty);
    std::ostringstream out, err;
    RunOptions options;
    options.appDirectory = empty.string();
    EXPECT_EQ(runApplication(options, out, err), 1);
    EXPECT_NE(err.str().find("no config.xml"), std::string::npos) << err.str();
    options.appDirectory = (empty / "missing").string();
    std::ostringstream err2;
    EXPECT_EQ(runApplication(options, out, err2), 1);
    EXPECT_NE(err2.str().find("is not a directory"), std::string::npos) << err2.str();
    fs::remove_all(empty);
}

}  // namespace
}  // namespace velmora
