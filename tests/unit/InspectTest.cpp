/*
 * Checks inspectApplication, which reads an application folder's config.xml and prints a JSON
 * report. It runs against the demo example and against a temporary folder, first without a
 * config.xml and then with a malformed one. The exit codes are 0 for the demo, 1 for a malformed
 * document and 2 when there is no document or no folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Inspect.h"
#include "host/VLMJSON.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        // The random seed and the object's address keep parallel runs from sharing a folder, and
        // the destructor removes the folder with its contents.
        path = fs::temp_directory_path() / ("velmora-inspect-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(Inspect, PrintsTheDemoApplication) {
    std::ostringstream out, err;
    int rc = inspectApplication(std::string(VELMORA_SOURCE_DIR) + "/examples/demo", out, err);
    EXPECT_EQ(rc, 0) << err.str();
    auto report = vlm_JSONObject(out.str());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->at("startPage"), "index.html");
    EXPECT_EQ(report->at("preferences").at("autohidesplashscreen"), "true");
}

TEST(Inspect, MissingAndMalformedDocuments) {
    TempDir dir;
    std::ostringstream out, err;
    EXPECT_EQ(inspectApplication(dir.path.string(), out, err), 2);
    EXPECT_NE(err.str().find("no config.xml"), std::string::npos);

    // The unclosed oops element makes the document malformed, yet the preference read before it
    // still appears in the report under its lowercased name.
    std::ofstream(dir.path / "config.xml") << "<widget><preference name='A' value='1'/><oops></widget>";
    std::ostringstream out2, err2;
    EXPECT_EQ(inspectApplication(dir.path.string(), out2, err2), 1);
    EXPECT_NE(err2.str().find("malformed (line 1"), std::string::npos);
    EXPECT_EQ(vlm_JSONObject(out2.str())->at("preferences").at("a"), "1");

    std::ostringstream out3, err3;
    EXPECT_EQ(inspectApplication((dir.path / "nope").string(), out3, err3), 2);
}

}  // namespace
}  // namespace velmora
