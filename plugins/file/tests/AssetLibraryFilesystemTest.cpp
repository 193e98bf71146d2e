/*
 * Tests the assets-library filesystem against a simulated photo library: URL translation and
 * entries, ranged reads, metadata, refusal of every change, and copying an item into a local
 * filesystem. Every test starts from one fixture whose SetUp stores a 300-byte item in which byte
 * i holds i, so a range check can read its start offset straight from the first byte. The read and
 * metadata helpers return whatever the callback stored before the call returned. A callback that
 * has not run leaves code -1 or a default result. The library's lookUps counter shows which
 * operations answer without consulting the library.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sim/SimPhotoLibrary.h"
#include "plugins/file/VLMAssetLibraryFilesystem.h"
#include "plugins/file/VLMLocalFilesystem.h"
#include "plugins/file/tests/FileTestSupport.h"
#include "tests/support/LogCapture.h"

namespace velmora {
namespace {

using testing::codeOf;
using testing::entryOf;
using testing::statusOf;

// The same item is named two ways: natively here, and in the next constant under the
// "assets-library" filesystem of the vlmfile scheme. The first test shows that both map back to
// this native URL.
constexpr const char* kPhotoURL = "assets-library://asset/asset.JPG?id=7&ext=JPG";
constexpr const char* kPhotoFileURL =
    "vlmfile://localhost/assets-library/asset/asset.JPG?id=7&ext=JPG";

class AssetLibraryFilesystemTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::sim::SimPhotoLibrary> library =
        std::make_shared<platform::sim::SimPhotoLibrary>();
    // The filesystem shares the library pointer, so setAccessRefused on the fixture's library
    // changes what this filesystem reports.
    VLMAssetLibraryFilesystem assets{"assets-library", library};
    Bytes photo;

    void SetUp() override {
        // The casts wrap at 256, but every offset these tests inspect is below that: photo[10] is
        // 10 and photo[100] is 100.
        for (int i = 0; i < 300; ++i) photo.push_back(static_cast<std::uint8_t>(i));
        // These fields come back in metadata as the name, the type ("public.jpeg" reported as
        // "image/jpeg"), lastModifiedDate, and the content whose length gives size 300.
        library->addItem(kPhotoURL, {"IMG_0007.JPG", "public.jpeg", 1.5e12, photo});
    }
    static VLMFilesystemURL url(const char* text) {
        return VLMFilesystemURL::fileSystemURLWithString(text);
    }
    struct Read {
        std::optional<Bytes> data;
        std::optional<std::string> mime;
        // -1 marks a callback that never ran, since real answers use 0 and up.
        int code = -1;
    };
    Read read(const char* text, std::int64_t start, std::int64_t end) {
        Read r;
        assets.readFileAtURL(url(text), start, end,
                             [&](std::optional<Bytes> d, std::optional<std::string> m, int c) {
                                 r = {std::move(d), std::move(m), c};
                             });
        return r;
    }
    VLMPluginResult metadata(const char* text) {
        VLMPluginResult result;
        assets.getFileMetadataForURL(url(text), [&](VLMPluginResult r) { result = std::move(r); });
        return result;
    }
};

// Entries are built from the URL alone. The query stays part of fullPath and name, an id the
// library lacks still gets status 1, and lookUps stays 0.
TEST_F(AssetLibraryFilesystemTest, EntriesKeepTheQueryAndNeedNoLookup) {
    EXPECT_EQ(VLMAssetLibraryFilesystem::assetLibraryURLForLocalURL(url(kPhotoFileURL)), kPhotoURL);
    EXPECT_EQ(VLMAssetLibraryFilesystem::assetLibraryURLForLocalURL(url(kPhotoURL)), kPhotoURL);

    for (const char* text : {kPhotoFileURL, kPhotoURL}) {
        auto r = assets.entryForLocalURI(url(text));
        ASSERT_EQ(statusOf(r), 1) << text;
        const auto& e = entryOf(r);
        EXPECT_EQ(e.at("fullPath"), "/asset/asset.JPG?id=7&ext=JPG");
        EXPECT_EQ(e.at("name"), "asset.JPG?id=7&ext=JPG");
        EXPECT_EQ(e.at("isFile"), true);
        EXPECT_EQ(e.at("filesystemName"), "assets-library");
        EXPECT_EQ(e.at("nativeURL"), kPhotoURL);
    }
    auto missing = assets.entryForLocalURI(url("assets-library://asset/asset.JPG?id=99&ext=JPG"));
    EXPECT_EQ(statusOf(missing), 1);
    EXPECT_EQ(library->lookUps(), 0);

    // The filesystem path keeps only the last path component without its query, so the native URL
    // gives "/asset.JPG", and a trailing slash is dropped ("a/" gives "/a").
    EXPECT_EQ(assets.filesystemPathForURL(url(kPhotoURL)), "/asset.JPG");
    EXPECT_EQ(assets.filesystemPathForURL(url("vlmfile://localhost/assets-library/a/")), "/a");
}

TEST_F(AssetLibraryFilesystemTest, ReadsRangesOfAnItem) {
    // An end of -1 reads the whole item, and the MIME type comes from the item's "public.jpeg"
    // type.
    auto whole = read(kPhotoFileURL, 0, -1);
    EXPECT_EQ(whole.code, 0);
    EXPECT_EQ(whole.data, photo);
    EXPECT_EQ(whole.mime, "image/jpeg");

    // The end is exclusive: start 10 and end 20 give 10 bytes whose first is byte 10.
    auto range = read(kPhotoURL, 10, 20);
    ASSERT_TRUE(range.data);
    EXPECT_EQ(range.data->size(), 10u);
    EXPECT_EQ((*range.data)[0], 10);

    // No positive length: the rest of the item from the start.
    auto rest = read(kPhotoURL, 100, 50);
    ASSERT_TRUE(rest.data);
    // 300 bytes minus the start of 100 leaves 200 bytes, and the first of them is 100.
    EXPECT_EQ(rest.data->size(), 200u);
    EXPECT_EQ((*rest.data)[0], 100);

    // An id the library lacks gives neither data nor a MIME type, with code 1.
    auto missing = read("assets-library://asset/asset.JPG?id=99&ext=JPG", 0, -1);
    EXPECT_FALSE(missing.data);
    EXPECT_FALSE(missing.mime);
    EXPECT_EQ(missing.code, 1);

    // The capture starts before refusal so it records the logged message. A refused read reports
    // code 2.
    testing::LogCapture log;
    library->setAccessRefused(true);
    auto refused = read(kPhotoURL, 0, -1);
    EXPECT_FALSE(refused.data);
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(log.contains("Error: User denied access to the photo library."));
}

TEST_F(AssetLibraryFilesystemTest, Metadata) {
    // A "dyn." identifier has no MIME type, so metadata falls back to application/octet-stream.
    // The empty timestamp is reported as 0.
    library->addItem("assets-library://asset/asset.BIN?id=8", {"clip.xyz", "dyn.xyz", {}, {1, 2}});
    auto r = metadata(kPhotoFileURL);
    ASSERT_EQ(statusOf(r), 1);
    const auto& m = entryOf(r);
    EXPECT_EQ(m.at("size").to_number<std::uint64_t>(), 300u);
    EXPECT_EQ(m.at("fullPath"), "/asset/asset.JPG?id=7&ext=JPG");
    // The name comes from the library item, not from the URL's last component as in entries.
    EXPECT_EQ(m.at("name"), "IMG_0007.JPG");
    EXPECT_EQ(m.at("type"), "image/jpeg");
    EXPECT_EQ(m.at("lastModifiedDate"), 1.5e12);

    r = metadata("assets-library://asset/asset.BIN?id=8");
    EXPECT_EQ(entryOf(r).at("lastModifiedDate"), 0.0);
    EXPECT_EQ(entryOf(r).at("type"), "application/octet-stream");

    // A URL with no query matches no item, giving code 1.
    EXPECT_EQ(codeOf(metadata("assets-library://asset/none")), 1);
    library->setAccessRefused(true);
    r = metadata(kPhotoURL);
    // Refusal in metadata is status 6 with a text message, unlike the read, which gave code 2.
    EXPECT_EQ(statusOf(r), 6);
    EXPECT_EQ(*r.message(), "User denied access to the photo library.");
}

// No change consults the library (lookUps stays 0). Three actions fail with status 5 and a text
// naming the action, the others with integer codes.
TEST_F(AssetLibraryFilesystemTest, RefusesEveryChange) {
    auto u = url(kPhotoURL);
    auto text = [](const VLMPluginResult& r) { return std::string(r.message()->get_string()); };
    auto r = assets.getFileForURL(u, "x", {});
    EXPECT_EQ(statusOf(r), 5);
    EXPECT_EQ(text(r), "getFile not supported for assets-library URLs.");
    r = assets.readEntriesAtURL(u);
    EXPECT_EQ(statusOf(r), 5);
    EXPECT_EQ(text(r), "readEntries not supported for assets-library URLs.");
    r = assets.recursiveRemoveFileAtURL(u);
    EXPECT_EQ(statusOf(r), 5);
    EXPECT_EQ(text(r), "removeRecursively not supported for assets-library URLs.");
    EXPECT_EQ(codeOf(assets.removeFileAtURL(u)), 9);
    EXPECT_EQ(codeOf(assets.writeToFileAtURL(u, Bytes{1}, false)), 6);
    EXPECT_EQ(codeOf(assets.truncateFileAtURL(u, 0)), 6);
    EXPECT_EQ(codeOf(assets.getParentForURL(u)), 4);
    // setMetadata fails with status 9 and carries no message at all.
    r = assets.setMetadataForURL(u, {{"com.apple.MobileBackup", 1}});
    EXPECT_EQ(statusOf(r), 9);
    EXPECT_FALSE(r.message());
    VLMPluginResult copied;
    assets.copyFileToURL(u, "x", assets, u, true, [&](VLMPluginResult x) { copied = x; });
    EXPECT_EQ(codeOf(copied), 9);
    EXPECT_EQ(library->lookUps(), 0);
}

// The local filesystem is the destination and pulls the bytes from the assets-library source. The
// test shows the copy lands byte for byte in the temporary folder.
TEST_F(AssetLibraryFilesystemTest, CopiesAnItemIntoALocalFileSystem) {
    testing::TempDir tmp;
    VLMLocalFilesystem persistent("persistent", tmp.path());
    auto dest = VLMFilesystemURL::fileSystemURLWithString("vlmfile://localhost/persistent/");
    VLMPluginResult r;
    persistent.copyFileToURL(dest, "copy.jpg", assets, url(kPhotoFileURL), false,
                             [&](VLMPluginResult x) { r = std::move(x); });
    ASSERT_EQ(statusOf(r), 1);
    EXPECT_EQ(entryOf(r).at("fullPath"), "/copy.jpg");
    EXPECT_EQ(entryOf(r).at("isFile"), true);
    std::string content = testing::readFile(tmp / "copy.jpg");
    EXPECT_EQ(Bytes(content.begin(), content.end()), photo);

    library->setAccessRefused(true);
    // With access refused the copy fails with code 2 and leaves no file behind.
    persistent.copyFileToURL(dest, "denied.jpg", assets, url(kPhotoURL), true,
                             [&](VLMPluginResult x) { r = std::move(x); });
    EXPECT_EQ(codeOf(r), 2);
    EXPECT_FALSE(std::filesystem::exists(tmp / "denied.jpg"));
}

}  // namespace
}  // namespace velmora
