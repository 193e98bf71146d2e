/*
 * Exercises the local file system backend against a real directory: path normalisation, mapping
 * between full paths and disk paths, entry descriptions, get-or-create, parent lookup, removal,
 * listing, truncation, writes, copy and move, ranged reads, MIME lookup and metadata. Each fixture
 * test gets a fresh root under its own temporary directory and addresses items through vlmfile
 * URLs built by url(). Results are read through statusOf, codeOf and entryOf, and the
 * callback-taking calls are expected to call back before they return.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "plugins/file/VLMLocalFilesystem.h"
#include "plugins/file/tests/FileTestSupport.h"
#include "tests/support/LogCapture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::codeOf;
using testing::entryOf;
using testing::readFile;
using testing::statusOf;
using testing::writeFile;

// Status values results are compared against; error codes in the cases below are compared as plain
// numbers.
constexpr int kOK = 1;
constexpr int kIO = 6;
constexpr int kErr = 9;

class LocalFilesystemTest : public ::testing::Test {
protected:
    testing::TempDir tmp;
    // Initialised from tmp, and files from root, so these members must stay declared in this
    // order.
    std::string root = tmp / "root";
    VLMLocalFilesystem files{"persistent", root};

    // The root folder is created for each test after VLMLocalFilesystem has been constructed on
    // its path.
    void SetUp() override { fs::create_directories(root); }

    // Escapes the full path before parsing so the URL's decoded fullPath equals the text given,
    // blanks and non-ASCII included.
    static VLMFilesystemURL url(const std::string& fullPath) {
        return VLMFilesystemURL::fileSystemURLWithString("vlmfile://localhost/persistent" +
                                                         percentEscapePath(fullPath));
    }
    // Copies or moves within this one file system and requires exactly one callback before
    // copyFileToURL returns.
    VLMPluginResult copyOrMove(const std::string& src, const std::string& destDir,
                               const std::string& name, bool copy) {
        VLMPluginResult result;
        int calls = 0;
        files.copyFileToURL(url(destDir), name, files, url(src), copy, [&](VLMPluginResult r) {
            result = std::move(r);
            ++calls;
        });
        EXPECT_EQ(calls, 1);
        return result;
    }
    // Returns the bytes as text, or nullopt when the callback gets no data. mime and code are
    // filled only when pointers are given, with (none) standing for a missing MIME type.
    std::optional<std::string> read(const std::string& fullPath, std::int64_t start,
                                    std::int64_t end, std::string* mime = nullptr,
                                    int* code = nullptr) {
        std::optional<std::string> text;
        files.readFileAtURL(url(fullPath), start, end,
                            [&](std::optional<Bytes> data, std::optional<std::string> m, int c) {
                                if (data) text = std::string(data->begin(), data->end());
                                if (mime) *mime = m.value_or("(none)");
                                if (code) *code = c;
                            });
        return text;
    }
};

// Collapses repeated slashes and drops a trailing slash except on the root. Each .. cancels the
// segment before it, even a . segment (a/./../b gives a/b), and is clamped at the start (/../x
// gives /x). Other . segments stay in place, as in /c/./d.
TEST(LocalFilesystemPaths, NormalizePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/../../c/./d", "/c/./d"},
        {"/../x", "/x"},
        {"a/../..", ""},
        {"/", "/"},
        {"//a//b/", "/a/b"},
        {"a/./../b", "a/b"},
        {"", ""},
        {"/a/..", "/"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(VLMLocalFilesystem::normalizePath(in), out) << in;
}

// The root's trailing slash is dropped, and a full path loses its query and trailing slash. Any ..
// segment makes the mapping fail rather than being resolved, while names that merely contain dots,
// such as a..b, are kept.
TEST(LocalFilesystemPaths, MapsFullPathsBelowTheRootOnly) {
    VLMLocalFilesystem docs("documents", "/data/Documents/");
    EXPECT_EQ(docs.fsRoot(), "/data/Documents");
    EXPECT_EQ(docs.filesystemPathForFullPath("/a/b.txt?v=1"), "/data/Documents/a/b.txt");
    EXPECT_EQ(docs.filesystemPathForFullPath("/dir/"), "/data/Documents/dir");
    EXPECT_EQ(docs.filesystemPathForFullPath(""), "/data/Documents");
    EXPECT_EQ(docs.filesystemPathForFullPath("/"), "/data/Documents");
    // A parent reference from the page would leave the root.
    EXPECT_EQ(docs.filesystemPathForFullPath("/../../etc/passwd"), std::nullopt);
    EXPECT_EQ(docs.filesystemPathForFullPath("/a/../b"), std::nullopt);
    EXPECT_EQ(docs.filesystemPathForFullPath("/a..b/..c"), "/data/Documents/a..b/..c");

    EXPECT_EQ(docs.fullPathForFileSystemPath("/data/Documents/a/b"), "/a/b");
    EXPECT_EQ(docs.fullPathForFileSystemPath("/data/Documents"), "");
    // Containment is by whole path component: /data/Documents2 is not under /data/Documents.
    EXPECT_EQ(docs.fullPathForFileSystemPath("/data/Documents2/a"), std::nullopt);
    EXPECT_EQ(docs.fullPathForFileSystemPath("/data/Other"), std::nullopt);

    // With / as the root, the reverse mapping loses the leading slash (etc/hosts), yet the URL
    // built from a disk path still reports /etc/hosts.
    VLMLocalFilesystem device("root", "/");
    EXPECT_EQ(device.filesystemPathForFullPath("/etc/hosts"), "/etc/hosts");
    EXPECT_EQ(device.fullPathForFileSystemPath("/etc/hosts"), "etc/hosts");
    EXPECT_EQ(device.URLforFilesystemPath("/etc/hosts")->fullPath(), "/etc/hosts");

    // The URL carries the full path escaped, while fullPath() returns it decoded. A path without a
    // leading slash is still joined after the name with a slash.
    auto u = docs.URLforFullPath("/a b/é.txt");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->url().absoluteString, "vlmfile://localhost/documents/a%20b/%C3%A9.txt");
    EXPECT_EQ(u->fullPath(), "/a b/é.txt");
    EXPECT_EQ(docs.URLforFullPath("x")->url().absoluteString, "vlmfile://localhost/documents/x");
    EXPECT_FALSE(docs.URLforFullPath(std::nullopt));
}

// Directory entries get a trailing slash in fullPath and nativeURL. The name is the last component
// with any query removed, and nativeURL is an escaped file URL.
TEST_F(LocalFilesystemTest, EntriesDescribeFilesAndDirectories) {
    fs::create_directories(root + "/docs");
    auto dir = files.makeEntryForPath("/docs", true);
    EXPECT_EQ(dir.at("fullPath"), "/docs/");
    EXPECT_EQ(dir.at("name"), "docs");
    EXPECT_EQ(dir.at("isFile"), false);
    EXPECT_EQ(dir.at("isDirectory"), true);
    EXPECT_EQ(dir.at("filesystemName"), "persistent");
    EXPECT_EQ(dir.at("nativeURL"), json::value("file://" + root + "/docs/"));

    auto file = files.makeEntryForPath("/docs/a b.txt?x=1", false);
    EXPECT_EQ(file.at("name"), "a b.txt");
    EXPECT_EQ(file.at("nativeURL"), json::value("file://" + root + "/docs/a%20b.txt"));

    // The root's name follows its spelling (/ or empty), but its fullPath is / either way.
    EXPECT_EQ(files.makeEntryForPath("/", true).at("name"), "/");
    EXPECT_EQ(files.makeEntryForPath("", true).at("name"), "");
    EXPECT_EQ(files.makeEntryForPath("", true).at("fullPath"), "/");

    files.setUrlTransformer([](const std::string& u) { return u + "#t"; });
    EXPECT_EQ(files.makeEntryForPath("/docs", true).at("nativeURL"),
              json::value("file://" + root + "/docs/#t"));

    EXPECT_EQ(statusOf(files.entryForLocalURI(url("/docs"))), kOK);
    EXPECT_EQ(codeOf(files.entryForLocalURI(url("/missing"))), 1);
}

// Options count as numbers or booleans only: create given as the string yes is ignored, so a
// missing file is then reported as not found.
TEST_F(LocalFilesystemTest, GetOrCreateVerdicts) {
    writeFile(root + "/file.txt", "x");
    fs::create_directories(root + "/dir");
    json::object none, create{{"create", 1}}, createExcl{{"create", true}, {"exclusive", 1}},
        getDir{{"getDir", 1}}, createDir{{"create", 1}, {"getDir", 1}},
        createDirExcl{{"create", 1}, {"exclusive", 1}, {"getDir", 1}}, textFlags{{"create", "yes"}};
    struct Case {
        const char* path;
        json::object options;
        int status;
        int code;          // for failures
        bool isDirectory;  // for successes
    };
    // Failure codes used here: 1 for a missing item, 11 for the wrong kind, 12 for an existing
    // item under exclusive, 5 for a name with a colon, 3 for a missing parent.
    const Case cases[] = {
        {"file.txt", none, kOK, 0, false},
        {"dir", getDir, kOK, 0, true},
        {"dir", none, kIO, 11, false},
        {"file.txt", getDir, kIO, 11, false},
        {"missing.txt", none, kIO, 1, false},
        {"missing.txt", textFlags, kIO, 1, false},  // only numbers count as options
        {"file.txt", createExcl, kIO, 12, false},
        {"dir", createDirExcl, kIO, 12, false},
        {"file.txt", create, kOK, 0, false},
        {"dir", createDir, kOK, 0, true},
        // Accepting the other kind under create would describe the item wrongly.
        {"dir", create, kIO, 11, false},
        {"file.txt", createDir, kIO, 11, false},
        {"a:b", create, kIO, 5, false},
        {"no/parent.txt", create, kIO, 3, false},
        {"no/parent", createDir, kIO, 3, false},
    };
    for (const auto& c : cases) {
        auto r = files.getFileForURL(url("/"), c.path, c.options);
        EXPECT_EQ(statusOf(r), c.status) << c.path;
        if (c.status == kOK) {
            EXPECT_EQ(entryOf(r).at("isDirectory"), c.isDirectory) << c.path;
        } else {
            EXPECT_EQ(codeOf(r), c.code) << c.path;
        }
    }
    // Failed creations leave nothing behind on disk.
    EXPECT_FALSE(fs::exists(root + "/a:b"));
    EXPECT_FALSE(fs::exists(root + "/no"));
}

// New files are empty and new directories report a trailing slash. A name with .. climbs from the
// given directory but is clamped at this file system's root. A name with a leading slash is still
// joined below the given directory: /a plus /abs.txt gives /a/abs.txt.
TEST_F(LocalFilesystemTest, GetOrCreateCreatesAndStaysInsideTheRoot) {
    testing::LogCapture log;
    json::object create{{"create", 1}};
    auto r = files.getFileForURL(url("/"), "a.txt", create);
    ASSERT_EQ(statusOf(r), kOK);
    EXPECT_EQ(entryOf(r).at("fullPath"), "/a.txt");
    EXPECT_TRUE(fs::is_regular_file(root + "/a.txt"));
    EXPECT_EQ(fs::file_size(root + "/a.txt"), 0u);

    create["getDir"] = 1;
    r = files.getFileForURL(url("/"), "sub", create);
    EXPECT_EQ(entryOf(r).at("fullPath"), "/sub/");
    EXPECT_TRUE(fs::is_directory(root + "/sub"));

    // Climbing out resolves against the root of the same file system.
    fs::create_directories(root + "/a");
    create["getDir"] = 0;
    r = files.getFileForURL(url("/a"), "../../outside.txt", create);
    EXPECT_EQ(entryOf(r).at("fullPath"), "/outside.txt");
    EXPECT_TRUE(fs::exists(root + "/outside.txt"));
    EXPECT_FALSE(fs::exists(tmp / "outside.txt"));
    r = files.getFileForURL(url("/a"), "/abs.txt", create);
    EXPECT_EQ(entryOf(r).at("fullPath"), "/a/abs.txt");

    // Creating a directory whose parent is missing fails with code 3 and logs the failure.
    create["getDir"] = 1;
    r = files.getFileForURL(url("/"), "x/y", create);
    EXPECT_EQ(codeOf(r), 3);
    EXPECT_TRUE(log.contains("error creating directory: "));
}

// The parent of the root is the root itself, described as a directory with an empty name; a parent
// that does not exist gives code 1.
TEST_F(LocalFilesystemTest, ParentOfEntriesAndOfTheRoot) {
    writeFile(root + "/a/b.txt", "x");
    auto r = files.getParentForURL(url("/a/b.txt"));
    ASSERT_EQ(statusOf(r), kOK);
    EXPECT_EQ(entryOf(r).at("fullPath"), "/a/");
    EXPECT_EQ(entryOf(r).at("name"), "a");

    r = files.getParentForURL(url("/a/"));
    EXPECT_EQ(entryOf(r).at("fullPath"), "/");

    r = files.getParentForURL(url("/"));
    ASSERT_EQ(statusOf(r), kOK);
    EXPECT_EQ(entryOf(r).at("fullPath"), "/");
    EXPECT_EQ(entryOf(r).at("name"), "");
    EXPECT_EQ(entryOf(r).at("isDirectory"), true);

    EXPECT_EQ(codeOf(files.getParentForURL(url("/gone/x.txt"))), 1);
}

// Plain removal refuses a non-empty directory with code 9 and leaves it intact; the recursive form
// deletes it. Every spelling of the root is refused with code 6.
TEST_F(LocalFilesystemTest, RemovalRefusesNonEmptyDirectoriesAndTheRoot) {
    testing::LogCapture log;
    writeFile(root + "/d/x.txt", "x");
    writeFile(root + "/keep.txt", "x");
    EXPECT_EQ(codeOf(files.removeFileAtURL(url("/d"))), 9);
    EXPECT_TRUE(fs::exists(root + "/d/x.txt"));
    EXPECT_EQ(statusOf(files.recursiveRemoveFileAtURL(url("/d"))), kOK);
    EXPECT_FALSE(fs::exists(root + "/d"));
    EXPECT_EQ(codeOf(files.removeFileAtURL(url("/d"))), 1);

    fs::create_directories(root + "/empty");
    EXPECT_EQ(statusOf(files.removeFileAtURL(url("/empty"))), kOK);

    // The root folder, however it is spelled, is not the page's to remove.
    for (const char* rootURL :
         {"vlmfile://localhost/persistent/", "vlmfile://localhost/persistent//",
          "vlmfile://localhost/persistent/./"}) {
        auto r = files.recursiveRemoveFileAtURL(VLMFilesystemURL::fileSystemURLWithString(rootURL));
        EXPECT_EQ(codeOf(r), 6) << rootURL;
    }
    // /../root names the root folder by its disk name from outside; the mapping rejects .., so the
    // result is not found and nothing is removed.
    EXPECT_EQ(codeOf(files.recursiveRemoveFileAtURL(url("/../root"))), 1);
    EXPECT_TRUE(fs::exists(root + "/keep.txt"));

    EXPECT_EQ(codeOf(files.recursiveRemoveFileAtURL(url("/nothing"))), 1);
    EXPECT_TRUE(log.contains("error removing filesystem entry at " + root + "/nothing: "));
}

// Listing includes dot files and gives directories a trailing slash. An empty directory gives an
// empty array, and a file or a missing path gives code 1.
TEST_F(LocalFilesystemTest, ListsEveryNameIncludingHiddenOnes) {
    writeFile(root + "/d/a.txt", "x");
    writeFile(root + "/d/.hidden", "x");
    fs::create_directories(root + "/d/sub");
    auto r = files.readEntriesAtURL(url("/d"));
    ASSERT_EQ(statusOf(r), kOK);
    std::map<std::string, json::object> byName;
    for (const auto& e : r.message()->get_array())
        byName[std::string(e.at("name").get_string())] = e.get_object();
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_EQ(byName["sub"].at("fullPath"), "/d/sub/");
    EXPECT_EQ(byName["a.txt"].at("fullPath"), "/d/a.txt");
    EXPECT_EQ(byName[".hidden"].at("isFile"), true);

    fs::create_directories(root + "/e");
    EXPECT_TRUE(files.readEntriesAtURL(url("/e")).message()->get_array().empty());
    EXPECT_EQ(codeOf(files.readEntriesAtURL(url("/d/a.txt"))), 1);
    EXPECT_EQ(codeOf(files.readEntriesAtURL(url("/missing"))), 1);
}

// The code returned is the new length. Growing pads with zero bytes, and a missing file gives 0
// without being created.
TEST_F(LocalFilesystemTest, TruncateCutsOrExtends) {
    writeFile(root + "/t.bin", "0123456789");
    EXPECT_EQ(codeOf(files.truncateFileAtURL(url("/t.bin"), 4)), 4);
    EXPECT_EQ(readFile(root + "/t.bin"), "0123");
    EXPECT_EQ(codeOf(files.truncateFileAtURL(url("/t.bin"), 6)), 6);
    EXPECT_EQ(readFile(root + "/t.bin"), std::string("0123\0\0", 6));
    EXPECT_EQ(codeOf(files.truncateFileAtURL(url("/missing"), 4)), 0);
    EXPECT_FALSE(fs::exists(root + "/missing"));
}

// The code is the number of bytes written, and append false replaces the content: writing x over
// hello!! leaves x. Empty data reports 0 as a double and creates no file.
TEST_F(LocalFilesystemTest, WriteCreatesAppendsAndSkipsEmptyData) {
    auto r = files.writeToFileAtURL(url("/w.txt"), Bytes{'h', 'e', 'l', 'l', 'o'}, false);
    EXPECT_EQ(codeOf(r), 5);
    EXPECT_EQ(readFile(root + "/w.txt"), "hello");
    r = files.writeToFileAtURL(url("/w.txt"), Bytes{'!', '!'}, true);
    EXPECT_EQ(codeOf(r), 2);
    EXPECT_EQ(readFile(root + "/w.txt"), "hello!!");
    r = files.writeToFileAtURL(url("/w.txt"), Bytes{'x'}, false);
    EXPECT_EQ(readFile(root + "/w.txt"), "x");

    r = files.writeToFileAtURL(url("/empty.txt"), Bytes{}, false);
    ASSERT_EQ(statusOf(r), kOK);
    EXPECT_TRUE(r.message()->is_double());
    EXPECT_EQ(r.message()->get_double(), 0.0);
    EXPECT_FALSE(fs::exists(root + "/empty.txt"));

    // A missing parent directory fails with status kErr and code 9. A path leaving the root gives
    // code 1 and writes nothing outside it.
    EXPECT_EQ(statusOf(files.writeToFileAtURL(url("/no/dir.txt"), Bytes{'x'}, true)), kErr);
    EXPECT_EQ(codeOf(files.writeToFileAtURL(url("/no/dir.txt"), Bytes{'x'}, true)), 9);
    EXPECT_EQ(codeOf(files.writeToFileAtURL(url("/../escape.txt"), Bytes{'x'}, true)), 1);
    EXPECT_FALSE(fs::exists(tmp / "escape.txt"));
}

// Only the source and anything below it are refused; /r/ab and /r/ax/y share a string prefix with
// /r/a but are allowed.
TEST(LocalFilesystemContainment, RefusesOnlyTheSourceAndItsDescendants) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/r/a", "/r/a/b", false}, {"/r/a", "/r/a/b/c", false}, {"/r/a", "/r/a", false},
        {"/r/a", "/r/ab", true},   {"/r/a", "/r/ax/y", true},   {"/r/a", "/x/r/a/b", true},
        {"/r/a", "/r/b", true},
    };
    for (auto [src, dest, allowed] : cases)
        EXPECT_EQ(VLMLocalFilesystem::canCopyMoveSrc(src, dest), allowed) << src << " " << dest;
}

// The tree is rebuilt before each case, so a move in one case cannot affect the next.
TEST_F(LocalFilesystemTest, CopyAndMoveVerdicts) {
    struct Case {
        const char* name;
        bool copy;
        const char* src;
        const char* destDir;
        const char* newName;
        int status;
        int code;
    };
    // Copy refuses an existing target with 12, but copying onto itself or a directory onto a file
    // with 9. A move may replace a file with a file, or an empty directory with a directory, and
    // refuses a non-empty directory or a kind mismatch with 9.
    const Case cases[] = {
        {"copy file", true, "/f.txt", "/", "g.txt", kOK, 0},
        {"copy file onto existing", true, "/f.txt", "/", "other.txt", kIO, 12},
        {"copy onto itself", true, "/f.txt", "/", "f.txt", kIO, 9},
        {"copy missing source", true, "/none.txt", "/", "x.txt", kIO, 1},
        {"copy into missing dir", true, "/f.txt", "/nodir", "x.txt", kIO, 1},
        {"copy dir into itself", true, "/d", "/d/sub", "d", kIO, 9},
        {"copy dir onto file", true, "/d", "/", "other.txt", kIO, 9},
        {"copy dir onto existing dir", true, "/d", "/", "empty", kIO, 12},
        {"copy dir to sibling with shared prefix", true, "/d", "/dx", "y", kOK, 0},
        {"copy dir", true, "/d", "/", "d2", kOK, 0},
        {"name climbing out", true, "/f.txt", "/", "../../x.txt", kIO, 5},
        {"move file onto empty dir", false, "/f.txt", "/", "empty", kIO, 9},
        {"move dir onto file", false, "/d", "/", "other.txt", kIO, 9},
        {"move dir into itself", false, "/d", "/d/sub", "d", kIO, 9},
        {"move dir onto non-empty dir", false, "/d", "/", "full", kIO, 9},
        {"move file onto file", false, "/m1.txt", "/", "other.txt", kOK, 0},
        {"move dir onto empty dir", false, "/md", "/", "empty", kOK, 0},
    };
    for (const auto& c : cases) {
        fs::remove_all(root);
        writeFile(root + "/f.txt", "F");
        writeFile(root + "/m1.txt", "M");
        writeFile(root + "/other.txt", "O");
        writeFile(root + "/d/sub/inner.txt", "I");
        writeFile(root + "/md/x.txt", "X");
        writeFile(root + "/full/x.txt", "x");
        fs::create_directories(root + "/empty");
        fs::create_directories(root + "/dx");
        auto r = copyOrMove(c.src, c.destDir, c.newName, c.copy);
        EXPECT_EQ(statusOf(r), c.status) << c.name;
        if (c.status != kOK) {
            EXPECT_EQ(codeOf(r), c.code) << c.name;
        }
    }
    // Checks that no case, including the climbing name, wrote into the temporary directory above
    // the root.
    EXPECT_FALSE(fs::exists(tmp / "x.txt"));
}

// A copy keeps the source. A move onto an empty directory replaces it with the source's contents
// and removes the source.
TEST_F(LocalFilesystemTest, CopyAndMoveResults) {
    writeFile(root + "/d/sub/inner.txt", "I");
    writeFile(root + "/f.txt", "F");
    auto r = copyOrMove("/d", "/", "d2", true);
    EXPECT_EQ(entryOf(r).at("fullPath"), "/d2/");
    EXPECT_EQ(readFile(root + "/d2/sub/inner.txt"), "I");
    EXPECT_TRUE(fs::exists(root + "/d/sub/inner.txt"));

    fs::create_directories(root + "/empty");
    r = copyOrMove("/d", "/", "empty", false);
    EXPECT_EQ(entryOf(r).at("fullPath"), "/empty/");
    EXPECT_EQ(readFile(root + "/empty/sub/inner.txt"), "I");
    EXPECT_FALSE(fs::exists(root + "/d"));

    r = copyOrMove("/f.txt", "/empty", "g.txt", false);
    EXPECT_EQ(entryOf(r).at("fullPath"), "/empty/g.txt");
    EXPECT_EQ(entryOf(r).at("isFile"), true);
    EXPECT_EQ(readFile(root + "/empty/g.txt"), "F");
    EXPECT_FALSE(fs::exists(root + "/f.txt"));
}

// An end of -1 reads to the end of the file, and an end past the size is clamped. A start at or
// past the size, or after end, gives empty text. A negative start reads from 0, so {-3, 2} gives
// ab.
TEST_F(LocalFilesystemTest, RangedReads) {
    writeFile(root + "/r.txt", "abcdefg");
    writeFile(root + "/empty.txt", "");
    const std::tuple<std::int64_t, std::int64_t, const char*> cases[] = {
        {2, 5, "cde"}, {2, -1, "cdefg"}, {0, -1, "abcdefg"}, {5, 100, "fg"},
        {7, -1, ""},   {9, -1, ""},      {5, 2, ""},         {-3, 2, "ab"},
    };
    for (auto [start, end, expected] : cases)
        EXPECT_EQ(read("/r.txt", start, end), expected) << start << "," << end;

    std::string mime;
    int code = -1;
    EXPECT_EQ(read("/empty.txt", 0, -1, &mime, &code), "");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(mime, "text/plain");
    EXPECT_EQ(read("/missing.png", 0, -1, &mime, &code), std::nullopt);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(mime, "image/png");
    EXPECT_EQ(read("/", 0, -1, &mime, &code), std::nullopt);
    EXPECT_EQ(mime, "*/*");
    EXPECT_EQ(read("/../root/r.txt", 0, -1, nullptr, &code), std::nullopt);
}

// getMimeTypeFromPath knows extra extensions such as xwav and xcss, and XWAV in upper case is not
// found. mimeTypeForFileAtPath falls back to application/octet-stream for everything but a few
// common types, and gives none for a missing file.
TEST(LocalFilesystemMime, RegistryAndFallbacks) {
    const std::tuple<const char*, std::optional<std::string>, std::string> cases[] = {
        // path, getMimeTypeFromPath, mimeTypeForFileAtPath (file exists)
        {"a.png", "image/png", "image/png"},
        {"a.JPG", "image/jpeg", "image/jpeg"},
        {"a.css", "text/css", "text/css"},
        {"a.m4a", "audio/mp4", "application/octet-stream"},
        {"a.xwav", "audio/wav", "application/octet-stream"},
        {"a.xcss", "text/css", "application/octet-stream"},
        {"a.XWAV", std::nullopt, "application/octet-stream"},
        {"a.unknown", std::nullopt, "application/octet-stream"},
        {"noextension", std::nullopt, "application/octet-stream"},
        {".hidden", std::nullopt, "application/octet-stream"},
    };
    testing::TempDir tmp;
    for (auto [name, fromPath, atPath] : cases) {
        EXPECT_EQ(VLMLocalFilesystem::getMimeTypeFromPath(std::string("/x/") + name), fromPath)
            << name;
        writeFile(tmp / name, "x");
        EXPECT_EQ(VLMLocalFilesystem::mimeTypeForFileAtPath(tmp / name), atPath) << name;
    }
    EXPECT_EQ(VLMLocalFilesystem::getMimeTypeFromPath(std::nullopt), std::nullopt);
    EXPECT_EQ(VLMLocalFilesystem::mimeTypeForFileAtPath(tmp / "missing.png"), std::nullopt);
}

// Directories report size 0 and the modification date is a double. A missing item fails with kErr,
// code 1 and a log line.
TEST_F(LocalFilesystemTest, MetadataReadAndWrite) {
    testing::LogCapture log;
    writeFile(root + "/m.png", "12345");
    fs::create_directories(root + "/dir");
    VLMPluginResult r;
    files.getFileMetadataForURL(url("/m.png"), [&](VLMPluginResult x) { r = std::move(x); });
    ASSERT_EQ(statusOf(r), kOK);
    const auto& m = entryOf(r);
    EXPECT_EQ(m.at("fullPath"), "/m.png");
    EXPECT_EQ(m.at("type"), "image/png");
    EXPECT_EQ(m.at("name"), "m.png");
    EXPECT_EQ(m.at("size").to_number<std::uint64_t>(), 5u);
    EXPECT_TRUE(m.at("lastModifiedDate").is_double());
    EXPECT_GT(m.at("lastModifiedDate").get_double(), 1.6e12);

    files.getFileMetadataForURL(url("/dir"), [&](VLMPluginResult x) { r = std::move(x); });
    EXPECT_EQ(entryOf(r).at("size").to_number<std::uint64_t>(), 0u);

    files.getFileMetadataForURL(url("/missing"), [&](VLMPluginResult x) { r = std::move(x); });
    EXPECT_EQ(statusOf(r), kErr);
    EXPECT_EQ(codeOf(r), 1);
    EXPECT_TRUE(log.contains("error getting metadata: "));

    // The backup key takes only a numeric value: the string 1 fails, as does a missing item, and
    // an empty object yields no message.
    json::object backup{{"com.apple.MobileBackup", 1}};
    EXPECT_EQ(statusOf(files.setMetadataForURL(url("/dir"), backup)), kOK);
    // Compared against not-false, so the check passes whether the flag reads back as true or
    // cannot be read at all.
    EXPECT_NE(isExcludedFromBackup(root + "/dir"), std::optional<bool>(false));
    EXPECT_EQ(statusOf(files.setMetadataForURL(url("/dir"), {{"com.apple.MobileBackup", "1"}})),
              kErr);
    EXPECT_EQ(statusOf(files.setMetadataForURL(url("/missing"), backup)), kErr);
    EXPECT_FALSE(files.setMetadataForURL(url("/dir"), {}).message());
}

}  // namespace
}  // namespace velmora
