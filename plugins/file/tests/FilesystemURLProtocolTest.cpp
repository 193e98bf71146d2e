/*
 * Drives the filesystem URL protocol and its web-view scheme handler against a simulated host,
 * rebuilt for each test with the File plugin and a simulated photo library. SetUp installs the
 * photo library with one asset, starts the host with VLMFile and sends a first command so the
 * plugin exists before any URL is loaded. TearDown destroys the host first and only then
 * unregisters the library. The load helper requires the protocol to answer each URL exactly once
 * before startLoading returns. The scheme handler is checked through RecordingTask, whose answers
 * arrive only after the host's run loop is drained.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimPhotoLibrary.h"
#include "plugins/file/VLMFile.h"
#include "plugins/file/VLMFilesystemSchemeHandler.h"
#include "plugins/file/VLMFilesystemURLProtocol.h"
#include "plugins/file/tests/FileTestSupport.h"
#include "tests/support/SimHost.h"

namespace velmora {
namespace {

using testing::SimHost;

class FilesystemURLProtocolTest : public ::testing::Test {
protected:
    // Kept by the fixture as well as registered globally, so a test can change its behaviour after
    // setup, as the refused-access loop does.
    std::shared_ptr<platform::sim::SimPhotoLibrary> photos =
        std::make_shared<platform::sim::SimPhotoLibrary>();
    std::unique_ptr<SimHost> sim;

    void SetUp() override {
        platform::setPhotoLibrary(photos);
        // The one asset, keyed by its assets-library URL; the load tests reach it through the
        // vlmfile assets-library path carrying the same query.
        photos->addItem("assets-library://asset/asset.JPG?id=1&ext=JPG",
                        {"IMG_1.JPG", "public.jpeg", {}, {0xFF, 0xD8}});
        SimHost::Options options;
        // Maps the page-side service name File to the VLMFile plugin class, which addPlugin then
        // registers under that class name.
        options.configXml = SimHost::config({{"File", "VLMFile"}});
        sim = std::make_unique<SimHost>(options);
        sim->addPlugin<VLMFile>("VLMFile");
        sim->start();
        // The first command creates (and initialises) the plugin.
        sim->exec("init", "File", "requestAllFileSystems");
        // Drains the queued work so the requestAllFileSystems call has been handled before a test
        // body runs.
        sim->runUntilIdle();
    }
    void TearDown() override {
        // Reverse of SetUp: the host goes before the photo library it was started with.
        sim.reset();
        platform::setPhotoLibrary(nullptr);
    }
    // Returns the last response delivered; with no callback at all, the default-constructed
    // response comes back and the call-count check fails.
    VLMFilesystemURLResponse load(const std::string& url) {
        int calls = 0;
        VLMFilesystemURLResponse response;
        VLMFilesystemURLProtocol::startLoading(url, [&](VLMFilesystemURLResponse r) {
            response = std::move(r);
            ++calls;
        });
        EXPECT_EQ(calls, 1) << url;
        return response;
    }
};

// A served file gets 200, HTTP/1.1, a Content-Type taken from its extension, no-cache and its
// bytes. Every miss, whatever its cause, gets a bare 404.
TEST_F(FilesystemURLProtocolTest, AnswersFilesAndMisses) {
    testing::writeFile((sim->device().sandbox().documents / "x.css").string(), "p{}");
    auto ok = load("vlmfile://localhost/persistent/x.css");
    EXPECT_EQ(ok.statusCode, 200);
    EXPECT_EQ(ok.httpVersion, "HTTP/1.1");
    ASSERT_TRUE(ok.header("Content-Type"));
    EXPECT_EQ(*ok.header("Content-Type"), "text/css");
    EXPECT_EQ(*ok.header("Cache-Control"), "no-cache");
    EXPECT_EQ(std::string(ok.body.begin(), ok.body.end()), "p{}");

    auto photo = load("vlmfile://localhost/assets-library/asset/asset.JPG?id=1&ext=JPG");
    EXPECT_EQ(photo.statusCode, 200);
    EXPECT_EQ(*photo.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(photo.body, (Bytes{0xFF, 0xD8}));

    // Refusing photo access turns the photo URL that just succeeded into a miss, alongside a
    // missing file, the root directory, a path climbing out of the root and an unknown file system
    // name.
    photos->setAccessRefused(true);
    for (const char* url :
         {"vlmfile://localhost/persistent/missing.png", "vlmfile://localhost/persistent/",
          "vlmfile://localhost/persistent/../../../etc/hostname",
          "vlmfile://localhost/nosuchfs/x.css",
          "vlmfile://localhost/assets-library/asset/asset.JPG?id=1&ext=JPG"}) {
        auto miss = load(url);
        EXPECT_EQ(miss.statusCode, 404) << url;
        // Exactly one header on a miss, so no Content-Type is sent with the empty body.
        ASSERT_EQ(miss.headers.size(), 1u) << url;
        EXPECT_EQ(miss.headers[0],
                  (std::pair<std::string, std::string>{"Cache-Control", "no-cache"}));
        EXPECT_TRUE(miss.body.empty());
    }
}

// A web view's request: records its answers and whether they came on the main thread.
class RecordingTask : public platform::SchemeTask {
public:
    explicit RecordingTask(std::string url) : url_(std::move(url)) {}
    const std::string& url() const override { return url_; }
    const std::string& method() const override { return method_; }
    const std::map<std::string, std::string>& requestHeaders() const override { return none_; }
    // Keeps only the last answer but counts every call, so a task answered twice shows answers of
    // 2.
    void respond(int s, const std::map<std::string, std::string>& h, Bytes b) override {
        ++answers;
        status = s;
        headers = h;
        body = std::move(b);
        // Captured when the answer arrives, so the test can check that the handler hands results
        // back on the main thread.
        onMainThread = platform::runLoop().isMainThread();
    }
    // A failure only bumps the counter, so status stays 0 for a failed task.
    void fail(const std::string&) override { ++answers; }

    int answers = 0;
    int status = 0;
    std::map<std::string, std::string> headers;
    Bytes body;
    bool onMainThread = false;

private:
    std::string url_, method_ = "GET";
    std::map<std::string, std::string> none_;
};

TEST_F(FilesystemURLProtocolTest, SchemeHandlerAnswersWebViewsOnTheMainThread) {
    testing::writeFile((sim->device().sandbox().documents / "a.png").string(), "PNG");
    auto handler = std::make_shared<VLMFilesystemSchemeHandler>();
    auto file = std::make_shared<RecordingTask>("vlmfile://localhost/persistent/a.png");
    auto photo = std::make_shared<RecordingTask>(
        "vlmfile://localhost/assets-library/asset/asset.JPG?id=1&ext=JPG");
    auto missing = std::make_shared<RecordingTask>("vlmfile://localhost/persistent/b.png");
    auto stopped = std::make_shared<RecordingTask>("vlmfile://localhost/persistent/a.png");
    // Nothing has run yet when stopTask is called, so the stopped task's read is still pending and
    // its answer must be dropped.
    for (const auto& task : {file, photo, missing, stopped}) handler->startTask(task);
    handler->stopTask(stopped);
    EXPECT_EQ(file->answers, 0);  // read in the background, never inside startTask
    sim->runUntilIdle();

    EXPECT_EQ(file->answers, 1);
    EXPECT_TRUE(file->onMainThread);
    EXPECT_EQ(file->status, 200);
    // Headers arrive as a std::map, so the comparison does not depend on the order in which the
    // handler adds them.
    EXPECT_EQ(file->headers, (std::map<std::string, std::string>{{"Cache-Control", "no-cache"},
                                                                 {"Content-Type", "image/png"}}));
    EXPECT_EQ(std::string(file->body.begin(), file->body.end()), "PNG");
    EXPECT_EQ(photo->status, 200);
    EXPECT_TRUE(photo->onMainThread);
    EXPECT_EQ(photo->body, (Bytes{0xFF, 0xD8}));
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->headers,
              (std::map<std::string, std::string>{{"Cache-Control", "no-cache"}}));
    EXPECT_EQ(stopped->answers, 0);
}

// canInitWithRequest matches the scheme case-sensitively and refuses VLMFILE.
// requestIsCacheEquivalent still treats two URLs that differ only in scheme case as the same
// request.
TEST_F(FilesystemURLProtocolTest, TakesOnlyItsOwnScheme) {
    EXPECT_TRUE(VLMFilesystemURLProtocol::canInitWithRequest("vlmfile://localhost/persistent/a"));
    EXPECT_FALSE(VLMFilesystemURLProtocol::canInitWithRequest("file:///tmp/a"));
    EXPECT_FALSE(VLMFilesystemURLProtocol::canInitWithRequest("app://localhost/index.html"));
    EXPECT_FALSE(VLMFilesystemURLProtocol::canInitWithRequest("VLMFILE://localhost/persistent/a"));
    EXPECT_TRUE(VLMFilesystemURLProtocol::requestIsCacheEquivalent(
        "vlmfile://localhost/persistent/a", "VLMFILE://localhost/persistent/a"));
    EXPECT_FALSE(VLMFilesystemURLProtocol::requestIsCacheEquivalent(
        "vlmfile://localhost/persistent/a", "vlmfile://localhost/persistent/b"));
}

}  // namespace
}  // namespace velmora
