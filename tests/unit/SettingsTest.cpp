/*
 * Unit tests that pin down how VLMSettings reads stored values back as booleans and floats. Keys
 * are stored in one case and read in another, so these tests pass only if lookup ignores case.
 * Each case builds a new settings object, so no entry carries over into the next case, and
 * LogCapture records the log so a test can check which reads wrote to it.
 */
#include <gtest/gtest.h>

#include "host/VLMSettings.h"
#include "tests/support/LogCapture.h"

namespace velmora {
namespace {

// Where the expected result equals the default, the case cannot tell a parsed value from the
// fallback. The string cases "false" and "0" with default true, and the integer 0, show that
// parsing really happens.
TEST(Settings, BoolReadingTable) {
    struct Case {
        json::value stored;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {json::string("TRUE"), false, true},  {json::string("True"), false, true},
        {json::string("1"), false, true},     {json::string("false"), true, false},
        {json::string("0"), true, false},     {json::string("yes"), true, true},
        {json::string("on"), false, false},   {json::string("2"), true, true},
        {json::string(""), true, true},       {json::value(1), false, true},
        {json::value(0), true, false},        {json::value(2), false, false},
        {json::value(1.0), false, true},      {json::value(true), false, true},
        {json::array(), true, true},
    };
    testing::LogCapture log;
    for (const auto& c : cases) {
        VLMSettings s;
        s.setVelmoraSetting(c.stored, "Key");
        EXPECT_EQ(s.velmoraBoolSettingForKey("KEY", c.defaultValue), c.expected)
            << json::value(c.stored);
    }
    // Reading a stored value of any of these types, even one that is not a boolean, writes nothing
    // to the log.
    EXPECT_TRUE(log.lines().empty());
}

TEST(Settings, MissingBoolIsLoggedWithTheNameAsPassed) {
    testing::LogCapture log;
    VLMSettings s;
    EXPECT_TRUE(s.velmoraBoolSettingForKey("AutoHideSplashScreen", true));
    // The message keeps the key exactly as it was passed, not lower-cased, and spells the default
    // as "TRUE".
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "The preference key \"AutoHideSplashScreen\" is not defined and "
                               "will default to \"TRUE\""}));
}

// Only the leading number of a string counts: "  250ms" gives 250, and "1e" gives 1 because the
// incomplete exponent is dropped. Text with no number gives 0.0, not the default.
TEST(Settings, FloatReadsLeadingNumberAtSinglePrecision) {
    struct Case {
        json::value stored;
        double expected;
    } cases[] = {
        {json::string("0.3"), static_cast<double>(0.3f)},
        {json::string("  250ms"), 250.0},
        {json::string("abc"), 0.0},
        {json::string("-1.5e2x"), -150.0},
        {json::string("7."), 7.0},
        {json::string("1e"), 1.0},
        {json::value(0.1), static_cast<double>(0.1f)},
        {json::value(3), 3.0},
    };
    for (const auto& c : cases) {
        VLMSettings s;
        s.setVelmoraSetting(c.stored, "F");
        EXPECT_EQ(s.velmoraFloatSettingForKey("f", 9.0), c.expected) << json::value(c.stored);
    }
    VLMSettings empty;
    // Only an absent key falls back to the default.
    EXPECT_EQ(empty.velmoraFloatSettingForKey("f", 9.0), 9.0);
    // This guard makes sure the 0.3 case really tells single precision apart from double.
    EXPECT_NE(static_cast<double>(0.3f), 0.3);
}

}  // namespace
}  // namespace velmora
