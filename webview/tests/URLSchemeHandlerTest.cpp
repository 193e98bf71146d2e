/*
 * Drives VLMURLSchemeHandler through a simulated host started with the app scheme and a plugin,
 * recording each answer in RecordingTask. The fixture starts the host and takes the handler from
 * the web view engine, and serve passes one URL to startTask and expects exactly one answer. The
 * tests cover how paths map to files in the www folder, the status, MIME type and headers sent
 * back, and media files answered through the plain response. They also cover requests a plugin
 * claims first and the static MIME and media-extension tables.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/SimHost.h"
#include "webview/VLMURLSchemeHandler.h"
#include "webview/VLMWebViewEngine.h"

namespace velmora {
namespace {

using testing::SimHost;

// Records the one answer a request gets.
class RecordingTask : public platform::SchemeTask {
public:
    explicit RecordingTask(std::string url) : url_(std::move(url)) {}
    const std::string& url() const override { return url_; }
    const std::string& method() const override { return method_; }
    const std::map<std::string, std::string>& requestHeaders() const override { return headers_; }
    // Counts every answer, so serve can tell when a request was answered twice or never.
    void respond(int s, const std::map<std::string, std::string>& h,
                 std::vector<std::uint8_t> b) override {
        ++answers;
        status = s;
        headers = h;
        body.assign(b.begin(), b.end());
    }
    // The plain path carries only a Content-Type header and no status argument, so 200 is recorded
    // for it. Tests tell the two paths apart through plain.
    void respondPlain(const std::string& mimeType, platform::SharedBytes b) override {
        ++answers;
        plain = true;
        status = 200;
        headers = {{"Content-Type", mimeType}};
        body.assign(reinterpret_cast<const char*>(b.data), b.size);
    }
    void fail(const std::string&) override { ++answers, failed = true; }

    int answers = 0;
    int status = 0;
    bool plain = false;
    bool failed = false;
    std::map<std::string, std::string> headers;
    std::string body;

private:
    std::string url_;
    std::string method_ = "GET";
    std::map<std::string, std::string> headers_;
};

// Takes over requests whose URL contains "plugin".
class TakeOver : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    // Answering here and returning true claims the task; serve's check for exactly one answer
    // shows the handler then adds none of its own. Returning false lets the handler serve the URL
    // itself.
    std::optional<bool> overrideSchemeTask(
        const std::shared_ptr<platform::SchemeTask>& task) override {
        bool mine = task->url().find("plugin") != std::string::npos;
        if (mine) task->respond(200, {}, {'p'});
        return mine;
    }
    // Counts stops so a test can see stopTask reach the plugin that took the request.
    bool stopSchemeTask(const std::shared_ptr<platform::SchemeTask>&) override {
        ++stops;
        return true;
    }
    int stops = 0;
};

class SchemeHandlerTest : public ::testing::Test {
protected:
    // The config sets the scheme preference to app and loads TakeOver at start. secret.txt lies
    // beside www, not in it, for the cases that try to leave the web folder.
    SchemeHandlerTest()
        : sim(SimHost::Options{
              .configXml = SimHost::config(
                  {}, {{"scheme", "app"}},
                  "  <feature name=\"TakeOver\"><param name=\"ios-package\" "
                  "value=\"TakeOver\"/><param name=\"onload\" value=\"true\"/></feature>\n"),
              .infoPlist = std::nullopt,
              .appFiles = {{"www/index.html", "<html>start</html>"},
                           {"www/css/app.css", "body{}"},
                           {"www/video.MP4", "not really a video"},
                           {"secret.txt", "outside the web folder"}}}) {
        // The engine registration and the plugin class are in place before start, so the host can
        // create the engine and the onload TakeOver plugin from the configuration.
        VLMWebViewEngine::registerIn(sim.registry());
        sim.addPlugin<TakeOver>("TakeOver");
        sim.start();
        handler = std::dynamic_pointer_cast<VLMWebViewEngine>(sim.host()->webViewEngine())
                      ->schemeHandler();
    }
    std::shared_ptr<RecordingTask> serve(const std::string& url) {
        auto task = std::make_shared<RecordingTask>(url);
        handler->startTask(task);
        EXPECT_EQ(task->answers, 1) << url;
        return task;
    }
    SimHost sim;
    std::shared_ptr<VLMURLSchemeHandler> handler;
};

TEST_F(SchemeHandlerTest, PathRulesStatusAndHeaders) {
    ASSERT_TRUE(handler);
    std::string outside = (sim.device().appDirectory() / "secret.txt").string();
    struct Case {
        std::string url;
        int status;
        std::string mime;
        std::string body;
    };
    const Case cases[] = {
        {"app://localhost/", 200, "text/html", "<html>start</html>"},
        {"app://localhost", 200, "text/html", "<html>start</html>"},
        {"app://localhost/some/route?q=1#x", 200, "text/html", "<html>start</html>"},
        {"app://localhost/css/app.css", 200, "text/css", "body{}"},
        {"app://localhost/missing.js", 404, "text/javascript", ""},
        {"app://localhost/css", 200, "text/html", "<html>start</html>"},
        {"app://localhost/_app_file_" + outside, 200, "text/plain", "outside the web folder"},
        // Nothing leaves the web folder through "..", encoded or not.
        {"app://localhost/../secret.txt", 404, "text/plain", ""},
        {"app://localhost/%2e%2e/secret.txt", 404, "text/plain", ""},
        {"app://localhost/css/%2E%2E/%2E%2E/secret.txt", 404, "text/plain", ""},
        {"app://localhost/css%2F..%2F..%2Fsecret.txt", 404, "text/plain", ""},
        {"app://localhost/index.html%00.css", 404, "text/css", ""},
        // Another scheme gets the web folder itself, which has no data.
        {"other://localhost/index.html", 404, "text/html", ""},
    };
    // Every answer here, 404s included, goes through respond rather than the plain path and
    // carries Cache-Control: no-cache.
    for (const auto& c : cases) {
        auto task = serve(c.url);
        EXPECT_EQ(task->status, c.status) << c.url;
        EXPECT_FALSE(task->plain) << c.url;
        EXPECT_EQ(task->headers, (std::map<std::string, std::string>{
                                     {"Content-Type", c.mime}, {"Cache-Control", "no-cache"}}))
            << c.url;
        EXPECT_EQ(task->body, c.body) << c.url;
    }
}

TEST_F(SchemeHandlerTest, MediaIsServedMappedAsAPlainResponse) {
    // The upper-case MP4 extension still counts as media, so the file comes back through
    // respondPlain with the lower-case type video/mp4.
    auto task = serve("app://localhost/video.MP4");
    EXPECT_TRUE(task->plain);
    EXPECT_EQ(task->headers.at("Content-Type"), "video/mp4");
    EXPECT_EQ(task->body, "not really a video");
    // A missing media file falls back to the ordinary 404 response rather than the plain path.
    auto missing = serve("app://localhost/none.mp3");
    EXPECT_FALSE(missing->plain);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(SchemeHandlerTest, PluginsTakeRequestsOverAndGetTheirStops) {
    // The URL contains "plugin", so TakeOver answers and the body is its single byte rather than a
    // file.
    auto taken = serve("app://localhost/plugin/x.js");
    EXPECT_EQ(taken->body, "p");
    auto plugin = std::dynamic_pointer_cast<TakeOver>(sim.host()->pluginObject("TakeOver"));
    ASSERT_TRUE(plugin);
    // Stopping a task that TakeOver took is passed on to that plugin.
    handler->stopTask(taken);
    EXPECT_EQ(plugin->stops, 1);
}

TEST(SchemeHandler, MimeTypesAndMediaExtensions) {
    // An empty extension maps to text/html, and lookups ignore case. Unknown extensions get
    // application/octet-stream, and webm is not in the media set.
    EXPECT_EQ(VLMURLSchemeHandler::getMimeType(""), "text/html");
    EXPECT_EQ(VLMURLSchemeHandler::getMimeType("JSON"), "application/json");
    EXPECT_EQ(VLMURLSchemeHandler::getMimeType("svg"), "image/svg+xml");
    EXPECT_EQ(VLMURLSchemeHandler::getMimeType("woff2"), "font/woff2");
    EXPECT_EQ(VLMURLSchemeHandler::getMimeType("unknownext"), "application/octet-stream");
    EXPECT_TRUE(VLMURLSchemeHandler::isMediaExtension("MP4"));
    EXPECT_TRUE(VLMURLSchemeHandler::isMediaExtension("wav"));
    EXPECT_FALSE(VLMURLSchemeHandler::isMediaExtension("webm"));
}

}  // namespace
}  // namespace velmora
