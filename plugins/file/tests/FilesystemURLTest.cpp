/*
 * Checks how text is split into a file system name and a decoded full path, how other URLs are
 * parsed, and the percent escaping used when URLs are built back. The cases pin the host to
 * localhost, take the first path segment as the name and keep any query attached to the full path.
 */
#include <gtest/gtest.h>

#include "plugins/file/VLMFilesystemURL.h"

namespace velmora {
namespace {

// One parse expectation; nullopt in name or fullPath means the parser must report no value for
// that part.
struct URLCase {
    const char* text;
    std::optional<std::string> name;
    std::optional<std::string> fullPath;
};

TEST(FilesystemURL, ParsesNameAndFullPath) {
    // Only the path part is decoded: %20 in the path becomes a blank, but ?q=%20x keeps its
    // escape. A bare name with no slash gives an empty full path, and for assets-library URLs the
    // host becomes part of the full path.
    const URLCase cases[] = {
        {"vlmfile://localhost/persistent/dir/a%20b.txt", "persistent", "/dir/a b.txt"},
        {"vlmfile://localhost/persistent/", "persistent", "/"},
        {"vlmfile://localhost/persistent", "persistent", ""},
        {"vlmfile://localhost/temporary/x.txt?v=2", "temporary", "/x.txt?v=2"},
        {"vlmfile://localhost/", std::nullopt, ""},
        {"vlmfile://localhost", std::nullopt, ""},
        {"vlmfile://localhost/persistent/a.txt?q=%20x", "persistent", "/a.txt?q=%20x"},
        {"vlmfile://localhost/persistent/%C3%A9t%C3%A9.txt", "persistent", "/été.txt"},
        {"vlmfile://otherhost/persistent/a.txt", std::nullopt, std::nullopt},
        {"vlmfile:///persistent/a.txt", std::nullopt, std::nullopt},
        {"file:///tmp/a.txt", std::nullopt, std::nullopt},
        {"assets-library://asset/asset.JPG?id=7&ext=JPG", "assets-library",
         "/asset/asset.JPG?id=7&ext=JPG"},
        {"not a url", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        // Escapes that decode to invalid UTF-8 or a NUL byte make the URL unusable.
        {"vlmfile://localhost/persistent/%FF.txt", std::nullopt, std::nullopt},
        {"vlmfile://localhost/persistent/a%00.txt", std::nullopt, std::nullopt},
        // Raw blanks and non-ASCII text are escaped before parsing.
        {"vlmfile://localhost/persistent/a b.txt", "persistent", "/a b.txt"},
        {"vlmfile://localhost/persistent/ü.txt", "persistent", "/ü.txt"},
    };
    for (const auto& c : cases) {
        auto url = VLMFilesystemURL::fileSystemURLWithString(c.text);
        EXPECT_EQ(url.fileSystemName(), c.name) << c.text;
        EXPECT_EQ(url.fullPath(), c.fullPath) << c.text;
    }
}

// VLMParsedURL keeps both the raw and the decoded path, drops user info and port from the host,
// and ends the query at the fragment.
TEST(FilesystemURL, SplitsOtherURLs) {
    auto file = VLMParsedURL::parse("file:///tmp/a%20b.txt");
    EXPECT_TRUE(file.valid);
    EXPECT_EQ(file.scheme, "file");
    EXPECT_EQ(file.host, "");
    EXPECT_EQ(file.rawPath, "/tmp/a%20b.txt");
    EXPECT_EQ(file.path, "/tmp/a b.txt");
    EXPECT_FALSE(file.query);

    auto web = VLMParsedURL::parse("http://user@example.com:8080/x/y?q=1#frag");
    EXPECT_EQ(web.host, "example.com");
    EXPECT_EQ(web.rawPath, "/x/y");
    EXPECT_EQ(web.query, "q=1");

    // An empty query still leaves its question mark in the full path, while the fragment is
    // dropped.
    auto bare = VLMFilesystemURL::fileSystemURLWithString("vlmfile://localhost/temporary/a.txt?#f");
    EXPECT_EQ(bare.fullPath(), "/a.txt?");
}

// absoluteURL is rebuilt from the decoded path, so an escaped blank comes back as a raw blank.
TEST(FilesystemURL, AbsoluteURLInsertsNameAndPathWithoutEscaping) {
    EXPECT_EQ(VLMFilesystemURL::fileSystemURLWithString("vlmfile://localhost/persistent/a.txt")
                  .absoluteURL(),
              "vlmfile://localhost/persistent/a.txt");
    EXPECT_EQ(VLMFilesystemURL::fileSystemURLWithString("vlmfile://localhost/persistent/a%20b.txt")
                  .absoluteURL(),
              "vlmfile://localhost/persistent/a b.txt");
}

// Slashes and the listed sub-delimiters pass through. Non-ASCII text is escaped byte by byte from
// its UTF-8 form (é becomes %C3%A9), and ? and # are escaped so they cannot start a query or
// fragment.
TEST(FilesystemURL, PercentEscapingKeepsSlashesAndEscapesUnsafeBytes) {
    EXPECT_EQ(percentEscapePath("/a b/\"%<>\\^`{|}/é?#"),
              "/a%20b/%22%25%3C%3E%5C%5E%60%7B%7C%7D/%C3%A9%3F%23");
    EXPECT_EQ(percentEscapePath("/keep-._~!$&'()*+,;=:@"), "/keep-._~!$&'()*+,;=:@");
    // Malformed escapes such as %zz and a trailing %4 are kept literally, while a valid one
    // decodes, %2F included.
    EXPECT_EQ(percentDecodeUTF8("%2Fa%zz%4"), "/a%zz%4");
}

}  // namespace
}  // namespace velmora
