/*
 * Drives the File plugin through a simulated host as a page would: each call sends one action,
 * runs the host until idle and expects exactly one callback. SetUp installs a simulated photo
 * library for the process, and TearDown destroys the host before removing it. start builds a fresh
 * host from configuration preferences and adds one three-byte PNG item to the library. The tests
 * cover the filesystem registry and its preferences, URL resolution, entries, removal, writes,
 * reads, copy and move, well-known paths, and which actions wait for the background pool. PoolGate
 * is used to hold that pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/sim/SimPhotoLibrary.h"
#include "plugins/file/VLMFile.h"
#include "plugins/file/tests/FileTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimHost.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::SimHost;
using testing::writeFile;

constexpr const char* kPhotoURL = "assets-library://asset/asset.PNG?id=3&ext=PNG";

// Holds every background thread until released, so a test can see which actions wait for
// the pool and which answer from the main thread.
class PoolGate {
public:
    // Occupies threads pool workers with tasks that block until release. The constructor returns
    // only after all of them have started, so it never returns if the pool cannot run that many
    // tasks at once.
    explicit PoolGate(platform::BackgroundPool& pool, int threads = 2) {
        for (int i = 0; i < threads; ++i) {
            pool.run([this] {
                std::unique_lock lock(mutex_);
                ++held_;
                changed_.notify_all();
                // Each task notifies before waiting, which wakes the constructor's wait on held_.
                // The same condition variable then carries the release.
                changed_.wait(lock, [this] { return open_; });
            });
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_ == threads; });
    }
    // Releasing in the destructor lets the held tasks finish even when an assertion returns from
    // the test early.
    ~PoolGate() { release(); }
    void release() {
        std::lock_guard lock(mutex_);
        // open_ is set under the lock, so no task can check the predicate and then miss the
        // notification.
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
};

class FilePluginTest : public ::testing::Test {
protected:
    std::unique_ptr<SimHost> sim;
    std::shared_ptr<platform::sim::SimPhotoLibrary> photos =
        std::make_shared<platform::sim::SimPhotoLibrary>();
    int nextId = 0;

    // The library must be installed before any host starts, because start adds an item to it.
    void SetUp() override { platform::setPhotoLibrary(photos); }
    void TearDown() override {
        // The host is reset before the library is unset.
        sim.reset();
        platform::setPhotoLibrary(nullptr);
    }

    // Each call builds a new host, so a test that starts more than once must reset sim between
    // starts.
    void start(const std::vector<std::pair<std::string, std::string>>& preferences = {}) {
        SimHost::Options options;
        options.configXml = SimHost::config({{"File", "VLMFile"}}, preferences);
        sim = std::make_unique<SimHost>(options);
        sim->addPlugin<VLMFile>("VLMFile");
        sim->start();
        // Reads and copies of kPhotoURL expect exactly these three bytes back.
        photos->addItem(kPhotoURL, {"IMG_3.PNG", "public.png", 1.0e12, {'P', 'N', 'G'}});
    }
    const platform::SandboxFolders& sandbox() { return sim->device().sandbox(); }
    std::string docs(const std::string& rel) { return (sandbox().documents / rel).string(); }

    // Runs an action as the page would and answers its one result.
    platform::sim::DeliveredCallback call(const std::string& action, json::array args = {}) {
        // Ids count up per fixture (File1, File2, ...), so callbacksFor sees only this action's
        // answers.
        std::string id = "File" + std::to_string(++nextId);
        sim->exec(id, "File", action, std::move(args));
        sim->runUntilIdle();
        auto all = sim->callbacksFor(id);
        // A missing or repeated callback fails the expectation. The last one, or an empty one, is
        // still returned so the test can go on.
        EXPECT_EQ(all.size(), 1u) << action;
        return all.empty() ? platform::sim::DeliveredCallback{} : all.back();
    }
    static int code(const platform::sim::DeliveredCallback& cb) {
        // -1 when the message is not an integer.
        return cb.message.is_int64() ? static_cast<int>(cb.message.get_int64()) : -1;
    }
    static std::string text(const platform::sim::DeliveredCallback& cb) {
        return cb.message.is_string() ? std::string(cb.message.get_string()) : "(not text)";
    }
    std::vector<std::string> fileSystemNames() {
        std::vector<std::string> names;
        json::value roots = call("requestAllFileSystems").message;
        for (const auto& root : roots.as_array())
            names.emplace_back(root.at("filesystemName").as_string());
        return names;
    }
};

// Start-up also creates NoCloud folders under both the library and the documents folder.
// Persistent, second in order, is rooted at documents with fullPath "/".
TEST_F(FilePluginTest, DefaultRegistryOrder) {
    start();
    EXPECT_EQ(fileSystemNames(),
              (std::vector<std::string>{"temporary", "persistent", "assets-library", "library",
                                        "library-nosync", "documents", "documents-nosync", "cache",
                                        "bundle", "root"}));
    auto plugin = VLMFile::shared();
    ASSERT_TRUE(plugin);
    auto persistent = plugin->fileSystemByName("persistent");
    auto roots = call("requestAllFileSystems").message.as_array();
    EXPECT_EQ(roots[1].at("nativeURL"), json::value(fileURLForPath(sandbox().documents.string())));
    EXPECT_EQ(roots[1].at("fullPath"), "/");
    EXPECT_TRUE(fs::is_directory(sandbox().library / "NoCloud"));
    EXPECT_TRUE(fs::is_directory(sandbox().documents / "NoCloud"));
}

// In the first case " cache" keeps the space after the comma and is rejected and logged that way,
// although the third case accepts "cache". The second case shows entries that differ only in
// letter case yield one filesystem and no log. The third case shows an unknown persistent location
// drops persistent entirely and logs the error.
TEST_F(FilePluginTest, PreferencesShapeTheRegistry) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> preferences;
        std::vector<std::string> names;
        const char* logLine;
    };
    const Case cases[] = {
        {{{"iosPersistentFileLocation", "Library"}, {"iosExtraFilesystems", "documents, cache"}},
         {"temporary", "persistent", "assets-library", "documents"},
         "Unrecognized extra filesystem identifier:  cache"},
        {{{"iosExtraFilesystems", "documents,DOCUMENTS"}},
         {"temporary", "persistent", "assets-library", "documents"},
         nullptr},
        {{{"iosPersistentFileLocation", "elsewhere"}, {"iosExtraFilesystems", "cache"}},
         {"temporary", "assets-library", "cache"},
         "File plugin configuration error: Please set iosPersistentFileLocation in config.xml to "
         "one of \"library\" (for new applications) or \"compatibility\" (for compatibility with "
         "previous versions)"},
    };
    for (const auto& c : cases) {
        testing::LogCapture log;
        start(c.preferences);
        EXPECT_EQ(fileSystemNames(), c.names);
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
        }
        sim.reset();
    }
    // The lowercase "library" location roots persistent (type 1) at library/files.
    start({{"iosPersistentFileLocation", "library"}});
    auto root = call("requestFileSystem", {1, 0}).message.at("root");
    EXPECT_EQ(root.at("nativeURL"),
              json::value(fileURLForPath((sandbox().library / "files").string())));
}

TEST_F(FilePluginTest, RequestFileSystemChecksTypeAndSpace) {
    start();
    testing::LogCapture log;
    auto cb = call("requestFileSystem", {2, 0});
    EXPECT_EQ(cb.status, 1);
    EXPECT_EQ(cb.message.at("name"), "assets-library");
    EXPECT_EQ(cb.message.at("root").at("nativeURL"), "assets-library://");
    EXPECT_EQ(call("requestFileSystem", {0, 1024}).message.at("name"), "temporary");
    for (std::int64_t type : {std::int64_t{10}, std::int64_t{-1}, std::int64_t{1} << 32}) {
        cb = call("requestFileSystem", {type, 0});
        EXPECT_EQ(cb.status, 9);
        EXPECT_EQ(code(cb), 1);
    }
    EXPECT_TRUE(log.contains("No filesystem of type requested"));
    EXPECT_EQ(code(call("requestFileSystem", {1, -1})), 10);
    EXPECT_EQ(code(call("requestFileSystem", {1, std::int64_t{1} << 62})), 10);

    std::string space = text(call("getFreeDiskSpace"));
    EXPECT_FALSE(space.empty());
    // Free space arrives as a string of digits only.
    EXPECT_EQ(space.find_first_not_of("0123456789"), std::string::npos);
}

// A file URL resolves to the filesystem giving the shortest fullPath. n.txt lands in
// library-nosync as "/n.txt" rather than under library as "/NoCloud/n.txt". d.txt under documents
// goes to persistent, which comes before documents in registry order, with the same "/d.txt".
TEST_F(FilePluginTest, ResolvesFileURLsToTheShortestFullPath) {
    start();
    writeFile((sandbox().library / "NoCloud/n.txt").string(), "n");
    writeFile(docs("d.txt"), "d");
    struct Case {
        std::string arg;
        const char* fileSystem;
        const char* fullPath;
    };
    // "sub/../d.txt" is normalised though sub does not exist, and "%2E" is percent-decoded to a
    // dot.
    const Case cases[] = {
        {fileURLForPath((sandbox().library / "NoCloud/n.txt").string()), "library-nosync",
         "/n.txt"},
        {fileURLForPath(docs("d.txt")), "persistent", "/d.txt"},
        {"file://" + docs("sub/../d.txt"), "persistent", "/d.txt"},
        {"vlmfile://localhost/documents/d.txt", "documents", "/d.txt"},
        {"vlmfile://localhost/persistent/d%2Etxt", "persistent", "/d.txt"},
    };
    for (const auto& c : cases) {
        auto cb = call("resolveLocalFileSystemURI", {json::value(c.arg)});
        ASSERT_EQ(cb.status, 1) << c.arg;
        EXPECT_EQ(cb.message.at("filesystemName"), c.fileSystem) << c.arg;
        EXPECT_EQ(cb.message.at("fullPath"), c.fullPath) << c.arg;
    }
    // An unknown filesystem, another scheme or an empty string fails with code 5, while a missing
    // file in a known filesystem gives code 1.
    for (const char* bad : {"vlmfile://localhost/nosuchfs/a", "http://example.com/a", ""}) {
        auto cb = call("resolveLocalFileSystemURI", {bad});
        EXPECT_EQ(cb.status, 9) << bad;
        EXPECT_EQ(code(cb), 5) << bad;
    }
    EXPECT_EQ(code(call("resolveLocalFileSystemURI", {"vlmfile://localhost/persistent/none"})), 1);
    auto photo = call("resolveLocalFileSystemURI", {kPhotoURL});
    EXPECT_EQ(photo.message.at("filesystemName"), "assets-library");

    // _getLocalFilesystemPath answers a plain path, not a file URL.
    EXPECT_EQ(text(call("_getLocalFilesystemPath", {"vlmfile://localhost/persistent/d.txt"})),
              docs("d.txt"));
    auto cb = call("_getLocalFilesystemPath", {"vlmfile://localhost/nosuchfs/d.txt"});
    EXPECT_EQ(cb.status, 9);
    EXPECT_EQ(text(cb), "Cannot resolve URL to a file");
}

// Directory entries carry a trailing slash in fullPath, and create accepts 1 as well as true.
// getFile on a directory gives code 11, and a name with a colon gives code 5. getFile in an
// unknown filesystem gives code 1 here, unlike resolve's code 5.
TEST_F(FilePluginTest, EntriesThroughThePage) {
    start();
    const std::string root = "vlmfile://localhost/persistent/";
    auto dir = call("getDirectory", {root, "notes", json::object{{"create", true}}});
    ASSERT_EQ(dir.status, 1);
    EXPECT_EQ(dir.message.at("fullPath"), "/notes/");
    EXPECT_TRUE(fs::is_directory(docs("notes")));
    EXPECT_EQ(code(call("getDirectory", {root, "missing", nullptr})), 1);

    auto file = call("getFile", {root + "notes/", "a.txt", json::object{{"create", 1}}});
    EXPECT_EQ(file.message.at("fullPath"), "/notes/a.txt");
    EXPECT_EQ(code(call("getFile", {root, "notes", json::object{}})), 11);
    EXPECT_EQ(code(call("getFile", {root, "a:b", json::object{{"create", 1}}})), 5);

    auto listing = call("readEntries", {root + "notes"});
    ASSERT_EQ(listing.message.as_array().size(), 1u);
    EXPECT_EQ(listing.message.as_array()[0].at("name"), "a.txt");

    EXPECT_EQ(call("getParent", {root + "notes/a.txt"}).message.at("fullPath"), "/notes/");
    auto meta = call("getFileMetadata", {root + "notes/a.txt"});
    EXPECT_EQ(meta.message.at("size").to_number<int>(), 0);
    EXPECT_EQ(meta.message.at("type"), "text/plain");

    EXPECT_EQ(
        call("setMetadata", {root + "notes", json::object{{"com.apple.MobileBackup", 1}}}).status,
        1);
    // The existence tests take plain paths and answer 1 or 0, and testDirectoryExists answers 0
    // for a file.
    EXPECT_EQ(code(call("testFileExists", {docs("notes/a.txt")})), 1);
    EXPECT_EQ(code(call("testDirectoryExists", {docs("notes/a.txt")})), 0);
    EXPECT_EQ(code(call("testDirectoryExists", {docs("notes")})), 1);
    EXPECT_EQ(code(call("testFileExists", {docs("none")})), 0);

    EXPECT_EQ(code(call("getFile", {"vlmfile://localhost/nosuchfs/", "a", nullptr})), 1);
}

// The root is refused with and without its trailing slash by both actions, with status 6 and code
// 6. remove on a non-empty folder gives code 9, and removeRecursively deletes it but leaves its
// sibling.
TEST_F(FilePluginTest, RemoveGuardsTheRoot) {
    start();
    writeFile(docs("keep.txt"), "k");
    writeFile(docs("dir/x.txt"), "x");
    for (const char* action : {"remove", "removeRecursively"}) {
        for (const char* url :
             {"vlmfile://localhost/persistent", "vlmfile://localhost/persistent/"}) {
            auto cb = call(action, {url});
            EXPECT_EQ(cb.status, 6) << action << " " << url;
            EXPECT_EQ(code(cb), 6) << action << " " << url;
        }
    }
    EXPECT_EQ(code(call("remove", {"vlmfile://localhost/persistent/dir"})), 9);
    EXPECT_EQ(call("removeRecursively", {"vlmfile://localhost/persistent/dir"}).status, 1);
    EXPECT_FALSE(fs::exists(docs("dir")));
    EXPECT_TRUE(fs::exists(docs("keep.txt")));
}

TEST_F(FilePluginTest, WritePositionsAndDataKinds) {
    start();
    const std::string url = "vlmfile://localhost/persistent/w.txt";
    writeFile(docs("w.txt"), "0123456789");
    // Writes answer the byte count. Writing at 0 cuts the file at the end of the written data:
    // "0123456789" becomes "abcde".
    auto cb = call("write", {url, "abcde", 0});
    EXPECT_EQ(code(cb), 5);
    EXPECT_EQ(readFile(docs("w.txt")), "abcde");

    writeFile(docs("w.txt"), "0123456789");
    // Position 10 equals the length, so this appends, giving 15 characters.
    EXPECT_EQ(code(call("write", {url, "abcde", 10})), 5);
    EXPECT_EQ(readFile(docs("w.txt")), "0123456789abcde");

    // Writing "XY" at 3 of 15 characters cuts the file to 3 + 2 = 5 bytes.
    EXPECT_EQ(code(call("write", {url, "XY", 3})), 2);
    EXPECT_EQ(readFile(docs("w.txt")), "012XY");

    // Bytes arrive tagged; "é" is two bytes of UTF-8.
    json::object tagged{{"VLMType", "ArrayBuffer"}, {"data", "AAEC"}};
    EXPECT_EQ(code(call("write", {url, tagged, 5})), 3);
    EXPECT_EQ(readFile(docs("w.txt")), std::string("012XY\0\1\2", 8));
    EXPECT_EQ(code(call("write", {"vlmfile://localhost/persistent/u.txt", "é", 0})), 2);

    // Data of another kind fails before anything is cut.
    writeFile(docs("w.txt"), "0123456789");
    // Numbers, null and untagged objects fail with status 9 and "Invalid parameter type", and the
    // file keeps all ten bytes.
    for (json::value bad : {json::value(42), json::value(nullptr), json::value(json::object{})}) {
        cb = call("write", {url, bad, 0});
        EXPECT_EQ(cb.status, 9);
        EXPECT_EQ(text(cb), "Invalid parameter type");
    }
    EXPECT_EQ(readFile(docs("w.txt")), "0123456789");

    // truncate answers the new length.
    EXPECT_EQ(code(call("truncate", {url, 4})), 4);
    EXPECT_EQ(readFile(docs("w.txt")), "0123");
    EXPECT_EQ(call("write", {"vlmfile://localhost/nosuchfs/w.txt", "x", 0}).status, 9);
}

TEST_F(FilePluginTest, ReadsInEveryForm) {
    start();
    const std::string base = "vlmfile://localhost/persistent/";
    writeFile(docs("t.txt"), "héllo");
    writeFile(docs("x.png"), "PNG");
    writeFile(docs("empty.bin"), "");
    writeFile(docs("raw.zzz"), std::string("\x01\xff", 2));

    EXPECT_EQ(text(call("readAsText", {base + "t.txt", "utf-8", 0, -1})), "héllo");
    EXPECT_EQ(text(call("readAsText", {base + "t.txt", "UTF-8", 1, 3})), "é");
    {
        testing::LogCapture log;
        auto cb = call("readAsText", {base + "t.txt", "latin1", 0, -1});
        EXPECT_EQ(cb.status, 6);
        EXPECT_EQ(code(cb), 5);
        EXPECT_TRUE(log.contains("Only UTF-8 encodings are currently supported by readAsText"));
    }
    EXPECT_EQ(code(call("readAsText", {base + "t.txt", "utf-8", 1, 2})), 5);  // half a character
    EXPECT_EQ(code(call("readAsText", {base + "none.txt", "utf-8", 0, -1})), 1);
    EXPECT_EQ(code(call("readAsText", {"vlmfile://localhost/nosuchfs/t.txt", "utf-8", 0, -1})), 1);

    EXPECT_EQ(text(call("readAsDataURL", {base + "x.png", 0, -1})), "data:image/png;base64,UE5H");
    EXPECT_EQ(text(call("readAsDataURL", {base + "empty.bin", 0, -1})), "data:*/*;base64,");
    EXPECT_EQ(text(call("readAsDataURL", {base + "raw.zzz", 0, 1})), "data:*/*;base64,AQ==");

    auto buffer = call("readAsArrayBuffer", {base + "x.png", 1, -1});
    EXPECT_EQ(buffer.message.at("VLMType"), "ArrayBuffer");
    EXPECT_EQ(buffer.message.at("data"), "Tkc=");

    EXPECT_EQ(text(call("readAsBinaryString", {base + "x.png", 0, -1})), "PNG");
    EXPECT_EQ(code(call("readAsBinaryString", {base + "raw.zzz", 0, -1})), 5);

    EXPECT_EQ(text(call("readAsDataURL", {kPhotoURL, 0, -1})), "data:image/png;base64,UE5H");
    photos->setAccessRefused(true);
    EXPECT_EQ(code(call("readAsDataURL", {kPhotoURL, 0, -1})), 2);
}

// Without a new name the copy keeps the source name. A colon, null or "../../../x" as the name
// gives code 5, and a null source or missing destination gives code 1. Copying onto an existing
// file gives code 12.
TEST_F(FilePluginTest, CopyAndMove) {
    start();
    const std::string base = "vlmfile://localhost/persistent/";
    writeFile(docs("src/a.txt"), "A");
    std::filesystem::create_directories(docs("dest"));

    auto cb = call("copyTo", {base + "src/a.txt", base + "dest"});
    EXPECT_EQ(cb.message.at("fullPath"), "/dest/a.txt");
    EXPECT_EQ(readFile(docs("dest/a.txt")), "A");

    EXPECT_EQ(code(call("copyTo", {base + "src/a.txt", base + "dest", "b:c"})), 5);
    EXPECT_EQ(code(call("copyTo", {base + "src/a.txt", base + "dest", nullptr})), 5);
    EXPECT_EQ(code(call("copyTo", {base + "src/a.txt", base + "dest", "../../../x"})), 5);
    EXPECT_EQ(code(call("copyTo", {nullptr, base + "dest"})), 1);
    EXPECT_EQ(code(call("copyTo", {base + "src/a.txt"})), 1);
    EXPECT_EQ(code(call("copyTo", {base + "src/a.txt", base + "dest"})), 12);

    // The move crosses into temporary and removes the source.
    cb = call("moveTo", {base + "src/a.txt", "vlmfile://localhost/temporary/", "moved.txt"});
    EXPECT_EQ(cb.message.at("filesystemName"), "temporary");
    EXPECT_EQ(readFile((fs::path(VLMFile::shared()->appTempPath()) / "moved.txt").string()), "A");
    EXPECT_FALSE(fs::exists(docs("src/a.txt")));

    // An item of the photo library copies into persistent, but nothing can be copied into
    // assets-library (code 9).
    cb = call("copyTo", {kPhotoURL, base + "dest", "photo.png"});
    EXPECT_EQ(cb.message.at("isFile"), true);
    EXPECT_EQ(readFile(docs("dest/photo.png")), "PNG");
    EXPECT_EQ(
        code(call("copyTo", {base + "dest/photo.png", "vlmfile://localhost/assets-library/"})), 9);
}

// Every path is a file URL. dataDirectory is library/NoCloud, syncedDataDirectory is library/Cloud
// (created at start), and applicationStorageDirectory is the library's parent.
TEST_F(FilePluginTest, RequestAllPaths) {
    start();
    auto paths = call("requestAllPaths").message;
    EXPECT_EQ(paths.at("documentsDirectory"),
              json::value(fileURLForPath(sandbox().documents.string())));
    EXPECT_EQ(paths.at("dataDirectory"),
              json::value(fileURLForPath((sandbox().library / "NoCloud").string())));
    EXPECT_EQ(paths.at("syncedDataDirectory"),
              json::value(fileURLForPath((sandbox().library / "Cloud").string())));
    EXPECT_EQ(paths.at("cacheDirectory"), json::value(fileURLForPath(sandbox().caches.string())));
    EXPECT_EQ(paths.at("applicationStorageDirectory"),
              json::value(fileURLForPath(sandbox().library.parent_path().string())));
    EXPECT_TRUE(paths.at("applicationDirectory").as_string().ends_with("/"));
    EXPECT_TRUE(paths.at("tempDirectory").as_string().ends_with("/"));
    EXPECT_TRUE(fs::is_directory(sandbox().library / "Cloud"));
}

// The seven listed actions answer only after the pool is free, while getFileMetadata answers from
// the main loop with the pool held.
TEST_F(FilePluginTest, BackgroundActionsWaitForThePoolAndMainActionsDoNot) {
    start();
    writeFile(docs("r.txt"), "r");
    writeFile(docs("m.txt"), "m");  // its own file: the pool runs copy and move in any order
    const std::string url = "vlmfile://localhost/persistent/r.txt";
    call("requestAllFileSystems");  // the plugin exists before the pool is held
    const std::vector<std::pair<std::string, json::array>> background = {
        {"readAsText", {url, "UTF-8", 0, -1}},
        {"readAsDataURL", {url, 0, -1}},
        {"readAsArrayBuffer", {url, 0, -1}},
        {"readAsBinaryString", {url, 0, -1}},
        {"write", {"vlmfile://localhost/persistent/w.txt", "w", 0}},
        {"copyTo", {url, "vlmfile://localhost/persistent/", "c.txt"}},
        {"moveTo", {"vlmfile://localhost/persistent/m.txt", "vlmfile://localhost/temporary/"}},
    };
    // The gate holds two workers, its default.
    PoolGate gate(sim->device().backgroundPool());
    for (size_t i = 0; i < background.size(); ++i)
        sim->exec("bg" + std::to_string(i), "File", background[i].first, background[i].second);
    sim->exec("main", "File", "getFileMetadata", {url});
    // Only ready main-loop work runs, so answers from the held pool cannot have arrived yet.
    sim->device().loop().runReady();
    EXPECT_TRUE(sim->lastCallback("main"));
    for (size_t i = 0; i < background.size(); ++i)
        EXPECT_FALSE(sim->lastCallback("bg" + std::to_string(i))) << background[i].first;

    gate.release();
    sim->runUntilIdle();
    for (size_t i = 0; i < background.size(); ++i) {
        auto cb = sim->lastCallback("bg" + std::to_string(i));
        ASSERT_TRUE(cb) << background[i].first;
        EXPECT_EQ(cb->status, 1) << background[i].first;
    }
}

// A write is queued with the pool held, then the host is destroyed before release. The page's
// callback count must not change afterwards.
TEST_F(FilePluginTest, NoAnswerOnceThePluginIsGone) {
    start();
    call("requestAllFileSystems");
    auto page = sim->device().mainWebView();  // outlives the host for the check below
    size_t delivered = page->callbacks.size();
    {
        PoolGate gate(sim->device().backgroundPool());
        sim->exec("late", "File", "write", {"vlmfile://localhost/persistent/late.txt", "x", 0});
        sim->destroyHost();
        // Leaving the block runs the gate's destructor, which releases again. That second release
        // only sets open_ once more.
        gate.release();
    }
    sim->runUntilIdle();
    EXPECT_EQ(page->callbacks.size(), delivered);
}

}  // namespace
}  // namespace velmora
