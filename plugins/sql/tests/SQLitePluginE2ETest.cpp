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
#include "tests/support/E2EShell.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

constexpr double kTimeoutSeconds = 120;  // generous: the machine is shared and WebKit starts slowly

// A test application in a temporary folder; each run() starts the shell on it, waits for the
// page's report and shuts the shell down again, keeping the data folder.
class SqlApp {
public:
    SqlApp()
        : app_("dev.velmora.sqle2e",
               "  <preference name=\"scheme\" value=\"app\"/>\n" +
                   testing::featureXml("SQLitePlugin", "SQLitePlugin") +
                   testing::featureXml("IntentAndNavigationFilter", "VLMIntentAndNavigationFilter",
                                       true)) {
        for (const char* name : {"velmora.js", "velmora-sqlite.js"})
            app_.addToWww(fs::path("pagelib") / name);
        for (const char* name : {"index.html", "sqltest.js"})
            app_.addToWww(fs::path("plugins/sql/tests/e2e") / name);
    }

    json::value run(const std::string& phase) {
        std::ofstream(app_.appDirectory() / "www" / "phase.js", std::ios::trunc)
            << "window.PHASE = '" << phase << "';\n";
        testing::E2EShell shell(app_);  // the plugin goes with the shell and closes its databases
        return shell.nextReport(kTimeoutSeconds);
    }

    std::filesystem::path dataDirectory() const { return app_.dataDirectory(); }

private:
    testing::E2EApp app_;
};

using testing::at;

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
    EXPECT_FALSE(fs::exists(app.dataDirectory() / "outside.db"));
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
