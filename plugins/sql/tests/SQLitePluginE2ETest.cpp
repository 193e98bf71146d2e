// The SQL page API on the real shell: WebKitGTK, the real page library and SQLitePlugin as the
// shell registers it. The page reports through a "Report" plugin; the test waits for reports,
// never for a fixed time. A second start on the same data folder shows the data survived.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Run.h"
#include "bridge/VLMPlugin.h"
#include "host/VLMViewController.h"
#include "platform/gtk/GtkPlatform.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

constexpr double kTimeoutSeconds = 120;  // generous: the machine is shared and WebKit starts slowly

// Collects what the page reports (argument 0 of "done"). Main thread only.
class ReportPlugin : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    const VLMActionTable& actionTable() const override {
        static const auto table = VLMActionTable::of<ReportPlugin>({{"done", &ReportPlugin::done}});
        return table;
    }
    void done(const VLMInvokedUrlCommand& command) {
        reports().push_back(command.argumentAtIndex<json::value>(0, nullptr));
    }
    static std::vector<json::value>& reports() {
        static std::vector<json::value> all;
        return all;
    }
};

// A test application in a temporary folder; each run() starts the shell on it, waits for the
// page's report and shuts the shell down again, keeping the data folder.
class SqlApp {
public:
    SqlApp() {
        std::string pattern = (fs::temp_directory_path() / "velmora-sql-e2e-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        root_ = pattern;
        fs::path www = root_ / "app" / "www";
        fs::create_directories(www);
        std::ofstream(root_ / "app" / "config.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n"
               "<widget id=\"dev.velmora.sqle2e\" version=\"1.0.0\">\n"
               "  <preference name=\"scheme\" value=\"app\"/>\n"
               "  <feature name=\"SQLitePlugin\"><param name=\"ios-package\" "
               "value=\"SQLitePlugin\"/></feature>\n"
               "  <feature name=\"Report\"><param name=\"ios-package\" "
               "value=\"ReportPlugin\"/></feature>\n"
               "  <feature name=\"IntentAndNavigationFilter\"><param name=\"ios-package\" "
               "value=\"VLMIntentAndNavigationFilter\"/><param name=\"onload\" "
               "value=\"true\"/></feature>\n"
               "</widget>\n";
        fs::path source = VELMORA_SOURCE_DIR;
        for (const char* name : {"velmora.js", "velmora-sqlite.js"})
            fs::copy_file(source / "pagelib" / name, www / name);
        for (const char* name : {"index.html", "sqltest.js"})
            fs::copy_file(source / "plugins" / "sql" / "tests" / "e2e" / name, www / name);
    }
    ~SqlApp() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    SqlApp(const SqlApp&) = delete;
    SqlApp& operator=(const SqlApp&) = delete;

    json::value run(const std::string& phase) {
        std::ofstream(root_ / "app" / "www" / "phase.js", std::ios::trunc)
            << "window.PHASE = '" << phase << "';\n";
        std::string error;
        auto desktop = platform::gtk::GtkPlatform::install(
            {.appDirectory = root_ / "app", .dataDirectory = root_ / "data"}, &error);
        if (!desktop) throw std::runtime_error(error);
        ReportPlugin::reports().clear();
        auto registry = std::make_shared<VLMPluginRegistry>();
        registerShellPlugins(*registry);
        registry->add<ReportPlugin>("ReportPlugin");
        auto host = VLMViewController::create(registry);
        auto window = desktop->createWindow(desktop->screenBounds());
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        desktop->runUntil([] { return !ReportPlugin::reports().empty(); }, kTimeoutSeconds);
        json::value report = ReportPlugin::reports().empty() ? json::value(nullptr)
                                                             : ReportPlugin::reports().front();
        window->setRootViewController(nullptr);
        host.reset();  // the plugin goes with the host and closes its databases
        window.reset();
        desktop.reset();
        platform::setCurrent(nullptr);
        return report;
    }

    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

const json::value& at(const json::value& v, std::string_view key) {
    static const json::value null;
    const json::value* found = v.is_object() ? v.get_object().if_contains(key) : nullptr;
    return found ? *found : null;
}

double number(const json::value& v) {
    return v.is_number() ? v.to_number<double>() : -1;
}

void expectAllTrue(const json::value& list, size_t size, const char* what) {
    ASSERT_TRUE(list.is_array()) << what << ": " << list;
    EXPECT_EQ(list.as_array().size(), size) << what;
    for (size_t i = 0; i < list.as_array().size(); ++i)
        EXPECT_EQ(list.as_array()[i], true) << what << " #" << i;
}

// The error a page promise rejected with: {name, code, message, statementIndex}.
void expectError(const json::value& outcome, int code, std::string_view message) {
    const json::value& error = at(outcome, "error");
    ASSERT_TRUE(error.is_object()) << "resolved instead: " << outcome;
    EXPECT_EQ(at(error, "name"), "SQLError");
    EXPECT_EQ(number(at(error, "code")), code) << error;
    std::string text =
        at(error, "message").is_string() ? std::string(at(error, "message").as_string()) : "";
    EXPECT_NE(text.find(message), std::string::npos) << text;
}

TEST(SQLitePluginE2E, PageLibraryRoundTripsAndDataSurvivesARestart) {
    SqlApp app;
    json::value out = app.run("first");
    ASSERT_TRUE(out.is_object()) << "no report from the page";
    ASSERT_EQ(at(out, "failed"), nullptr) << at(out, "failed");

    // Ten doubles and four texts in one transaction: counts and ids, then bit-exact values.
    const json::value& inserted = at(out, "inserted");
    ASSERT_TRUE(inserted.is_array());
    ASSERT_EQ(inserted.as_array().size(), 14u);
    EXPECT_EQ(inserted.as_array()[0], (json::array{1, 1}));
    EXPECT_EQ(inserted.as_array()[10], (json::array{1, 100}));
    expectAllTrue(at(out, "doublesExact"), 10, "double");
    expectAllTrue(at(out, "textsExact"), 4, "text");

    expectError(at(out, "failedTransaction"), 6, "UNIQUE constraint failed");
    EXPECT_EQ(number(at(at(at(out, "failedTransaction"), "error"), "statementIndex")), 1);
    EXPECT_EQ(number(at(out, "afterRollback")), 0) << "the failed transaction left a row";

    EXPECT_EQ(at(out, "batch"),
              (json::array{json::object{{"type", "success"}, {"rowsAffected", 0}},
                           json::object{{"type", "error"}, {"code", 5}},
                           json::object{{"type", "success"}, {"rowsAffected", 2}}}));
    expectError(at(out, "syntax"), 5, "no such table: missing_table");
    expectError(at(out, "notOpen"), 0,
                "INTERNAL PLUGIN ERROR: No such database, you must open it first");
    expectError(at(out, "badName"), 0, "invalid database name");
    EXPECT_FALSE(fs::exists(app.root() / "data" / "outside.db"));
    expectError(at(out, "alreadyOpen"), 0, "INTERNAL PLUGIN ERROR: database already open");
    EXPECT_EQ(at(out, "during"), (json::array{1, "deleted"}));

    EXPECT_EQ(at(at(out, "deleted"), "ok"), "DB deleted");
    EXPECT_EQ(number(at(out, "recreatedEmpty")), 0) << "a deleted database came back";
    EXPECT_EQ(at(at(out, "closed"), "ok"), "DB closed");
    expectError(at(out, "closedTwice"), 0, "INTERNAL PLUGIN ERROR: Specified db was not open");
    EXPECT_EQ(number(at(out, "pending")), 0);

    json::value again = app.run("restart");
    ASSERT_TRUE(again.is_object()) << "no report from the page after the restart";
    ASSERT_EQ(at(again, "failed"), nullptr) << at(again, "failed");
    EXPECT_EQ(number(at(again, "count")), 14);
    EXPECT_EQ(number(at(again, "sum")), 55 + 406);
    expectAllTrue(at(again, "doublesExact"), 10, "double after the restart");
}

}  // namespace
}  // namespace velmora
