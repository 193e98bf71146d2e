// The file API of the page library on real WebKitGTK: the shell's own plugin registry (with the
// file plugin and the "vlmfile" scheme), the real page library, and a page that writes, reads
// back, lists and removes files and loads an image by its "vlmfile" URL. The page reports what
// it saw through a "Report" plugin; the test waits for that report, never for a fixed time.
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

constexpr double kTimeoutSeconds = 150;  // generous: the machine is shared and WebKit starts slowly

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

class FileShell {
public:
    FileShell() {
        std::string pattern = (fs::temp_directory_path() / "velmora-file-e2e-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        root_ = pattern;
        fs::path app = root_ / "app";
        fs::create_directories(app / "www");
        std::ofstream(app / "config.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n"
               "<widget id=\"dev.velmora.file-e2e\" version=\"1.0.0\">\n"
               "  <preference name=\"scheme\" value=\"app\"/>\n"
               "  <feature name=\"IntentAndNavigationFilter\"><param name=\"ios-package\" "
               "value=\"VLMIntentAndNavigationFilter\"/><param name=\"onload\" "
               "value=\"true\"/></feature>\n"
               "  <feature name=\"File\"><param name=\"ios-package\" value=\"VLMFile\"/>"
               "<param name=\"onload\" value=\"true\"/></feature>\n"
               "  <feature name=\"Report\"><param name=\"ios-package\" "
               "value=\"ReportPlugin\"/></feature>\n"
               "</widget>\n";
        fs::path source = VELMORA_SOURCE_DIR;
        for (const char* name : {"velmora.js", "velmora-file.js"})
            fs::copy_file(source / "pagelib" / name, app / "www" / name);
        for (const char* name : {"index.html", "test.js"})
            fs::copy_file(source / "plugins" / "file" / "tests" / "e2e" / name, app / "www" / name);

        std::string error;
        platform_ = platform::gtk::GtkPlatform::install(
            {.appDirectory = app, .dataDirectory = root_ / "data"}, &error);
        if (!platform_) throw std::runtime_error(error);
        ReportPlugin::reports().clear();
        auto registry = std::make_shared<VLMPluginRegistry>();
        registerShellPlugins(*registry);
        registry->add<ReportPlugin>("ReportPlugin");
        host_ = VLMViewController::create(registry);
        window_ = platform_->createWindow(platform_->screenBounds());
        window_->setRootViewController(host_);
        window_->makeKeyAndVisible();
    }
    ~FileShell() {
        window_->setRootViewController(nullptr);
        host_.reset();
        window_.reset();
        platform_.reset();
        platform::setCurrent(nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    FileShell(const FileShell&) = delete;
    FileShell& operator=(const FileShell&) = delete;

    json::value report() {
        platform_->runUntil([] { return !ReportPlugin::reports().empty(); }, kTimeoutSeconds);
        return ReportPlugin::reports().empty() ? json::value(nullptr) : ReportPlugin::reports()[0];
    }
    fs::path documents() const { return platform_->sandbox().documents; }

private:
    fs::path root_;
    std::shared_ptr<platform::gtk::GtkPlatform> platform_;
    std::shared_ptr<VLMViewController> host_;
    std::shared_ptr<platform::Window> window_;
};

const json::value& at(const json::value& v, std::string_view key) {
    static const json::value null;
    const json::value* found = v.is_object() ? v.get_object().if_contains(key) : nullptr;
    return found ? *found : null;
}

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
