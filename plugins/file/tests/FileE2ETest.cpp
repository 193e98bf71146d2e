// The file API of the page library on real WebKitGTK: the shell's own plugin registry (with the
// file plugin and the "vlmfile" scheme), the real page library, and a page that writes, reads
// back, lists and removes files and loads an image by its "vlmfile" URL. The page reports what
// it saw through a "Report" plugin; the test waits for that report, never for a fixed time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/Run.h"
#include "bridge/VLMPlugin.h"
#include "host/VLMViewController.h"
#include "platform/gtk/GtkPlatform.h"
#include "tests/support/E2EShell.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

constexpr double kTimeoutSeconds = 150;  // generous: the machine is shared and WebKit starts slowly

// The test application: the page library with its file API, the file plugin at start-up and
// the navigation filter.
class FileShell {
public:
    FileShell()
        : app_("dev.velmora.file-e2e",
               "  <preference name=\"scheme\" value=\"app\"/>\n" +
                   testing::featureXml("IntentAndNavigationFilter", "VLMIntentAndNavigationFilter",
                                       true) +
                   testing::featureXml("File", "VLMFile", true)) {
        for (const char* name : {"velmora.js", "velmora-file.js"})
            app_.addToWww(fs::path("pagelib") / name);
        for (const char* name : {"index.html", "test.js"})
            app_.addToWww(fs::path("plugins/file/tests/e2e") / name);
        shell_.emplace(app_);
    }

    json::value report() { return shell_->nextReport(kTimeoutSeconds); }
    fs::path documents() { return shell_->desktop().sandbox().documents; }

private:
    testing::E2EApp app_;
    std::optional<testing::E2EShell> shell_;
};

using testing::at;

double number(const json::value& v) {
    return v.is_number() ? v.to_number<double>() : -1;
}

TEST(FileE2E, PageWritesReadsListsRemovesAndLoadsAnImageByItsURL) {
    FileShell shell;
    json::value report = shell.report();
    ASSERT_TRUE(report.is_object()) << "no report from the page";
    ASSERT_EQ(at(report, "error"), nullptr) << at(report, "error");

    EXPECT_EQ(at(report, "fsName"), "persistent");
    EXPECT_EQ(at(report, "dirPath"), "/e2e dir/");
    EXPECT_EQ(number(at(report, "textWritten")), 10);  // UTF-8 bytes of "héllo ✓"
    EXPECT_EQ(at(report, "text"), "h\u00e9llo \u2713");
    EXPECT_EQ(number(at(at(report, "textMeta"), "size")), 10);
    EXPECT_EQ(at(at(report, "textMeta"), "type"), "text/plain");

    EXPECT_EQ(number(at(report, "picWritten")), 73);
    EXPECT_EQ(at(report, "picSame"), true);
    EXPECT_TRUE(std::string(at(report, "picDataURL").as_string())
                    .starts_with("data:image/png;base64,iVBORw0KGgo"));
    EXPECT_EQ(at(report, "picURL"), "vlmfile://localhost/persistent/e2e%20dir/pic.png");
    EXPECT_TRUE(std::string(at(report, "picNative").as_string()).starts_with("file:///"));
    EXPECT_EQ(at(report, "list"), (json::array{"hello.txt", "pic.png"}));

    // The image came through the "vlmfile" scheme handler, decoded by WebKit.
    EXPECT_EQ(at(report, "image"), (json::object{{"width", 3}, {"height", 2}}));
    EXPECT_EQ(at(report, "missingImage"), "error");

    EXPECT_EQ(at(report, "listAfterRemove"), (json::array{"pic.png"}));
    EXPECT_EQ(number(at(at(report, "removedLookup"), "code")), 1);
    EXPECT_EQ(at(report, "resolved"), "/e2e dir/pic.png");

    // Persistent is the Documents folder by default: the bytes are on disk where expected.
    std::ifstream png(shell.documents() / "e2e dir" / "pic.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 73u);
    EXPECT_TRUE(bytes.starts_with("\x89PNG"));
}

}  // namespace
}  // namespace velmora
