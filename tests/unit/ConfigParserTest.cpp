/*
 * Runs config.xml text through VLMXmlReader into VLMConfigParser and checks what the parser
 * collects: plugin classes keyed by lowercased service name, start-up plugins, the start page and
 * preferences. It also covers repeated, removing, malformed and wrongly cased input.
 */
#include <gtest/gtest.h>

#include "host/VLMConfigParser.h"
#include "tests/support/LogCapture.h"

namespace velmora {
namespace {

// Returns the parser even when parsing fails, so a test can inspect what was gathered before the
// error; ok receives the reader's result when it is given.
VLMConfigParser parse(const std::string& xml, bool* ok = nullptr) {
    VLMConfigParser parser;
    VLMXmlReader reader(xml);
    bool parsed = reader.parse(parser);
    if (ok) *ok = parsed;
    return parser;
}

TEST(ConfigParser, ReadsPluginsStartupPluginsStartPageAndPreferences) {
    auto p = parse(R"(<widget>
        <preference name="Fullscreen" value="TRUE"/>
        <preference name="FULLSCREEN" value="false"/>
        <feature name="SQLitePlugin"><param name="ios-package" value="SQLitePlugin"/></feature>
        <feature name="Boot"><param name="ios-package" value="BootPlugin" onload="TRUE"/></feature>
        <feature name="Late"><param name="onload" value="True"/><param name="ios-package" value="Late"/></feature>
        <feature name="Twice"><param name="onload" value="true"/><param name="x" onload="true"/></feature>
        <param name="ios-package" value="Stray"/>
        <content src="first.html"/><content src="second.html"/>
    </widget>)");
    // Only features with an ios-package param are recorded, so Twice and the stray param outside
    // any feature are absent.
    ASSERT_EQ(p.pluginsDict.size(), 3u);
    EXPECT_EQ(p.pluginClassForService("sqliteplugin"), "SQLitePlugin");
    EXPECT_EQ(p.pluginClassForService("boot"), "BootPlugin");
    // Twice is listed once for each of its two true onload markers (a param and an attribute).
    // Late, whose onload param comes before its ios-package param, is not listed.
    EXPECT_EQ(p.startupPluginNames, (std::vector<std::string>{"boot", "twice", "twice"}));
    // Later content and preference elements override earlier ones, and preference names are
    // matched without regard to case.
    EXPECT_EQ(p.startPage, "second.html");
    EXPECT_EQ(p.settings->velmoraSettingForKey("fullscreen")->as_string(), "false");
    EXPECT_FALSE(p.featureName.has_value());
}

TEST(ConfigParser, PreferenceWithoutValueRemovesAndContentWithoutSrcClears) {
    // A preference with no value removes the key case-insensitively, and content with no src
    // clears the start page.
    auto p = parse(R"(<widget><preference name="A" value="1"/><preference name="a"/>
        <content src="x.html"/><content/></widget>)");
    EXPECT_FALSE(p.settings->velmoraSettingForKey("A"));
    EXPECT_FALSE(p.startPage);
}

TEST(ConfigParser, MalformedDocumentKeepsWhatWasRead) {
    bool ok = true;
    // The feature element is never closed, so parsing fails. The preference before the error is
    // kept, and the one after it is never reached.
    auto p = parse(R"(<widget><preference name="Before" value="1"/><feature name="F"></widget>
        <preference name="After" value="2"/>)", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(p.settings->velmoraSettingForKey("before"));
    EXPECT_FALSE(p.settings->velmoraSettingForKey("after"));
}

TEST(ConfigParser, ElementNamesAreCaseSensitive) {
    auto p = parse(R"(<widget><Preference name="A" value="1"/><Content src="x"/></widget>)");
    EXPECT_FALSE(p.settings->velmoraSettingForKey("a"));
    EXPECT_FALSE(p.startPage);
}

TEST(ConfigParser, MissingFileGivesNoReader) {
    EXPECT_EQ(VLMXmlReader::createWithContentsOfFile("/nonexistent/config.xml"), nullptr);
}

}  // namespace
}  // namespace velmora
