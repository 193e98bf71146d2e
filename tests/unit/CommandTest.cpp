/*
 * Checks how VLMInvokedUrlCommand reads a JSON command array of callback id, service, action and
 * arguments. The cases are null ids, ArrayBuffer-tagged arguments decoded to bytes, typed argument
 * reads that fall back to defaults, and rejection of malformed arrays.
 */
#include <gtest/gtest.h>

#include "bridge/VLMInvokedUrlCommand.h"
#include "tests/support/LogCapture.h"

namespace velmora {
namespace {

// Parses the text and builds a command, and marks the test as failed when the command is rejected.
VLMInvokedUrlCommand command(std::string_view text) {
    auto value = vlm_JSONObject(text);
    auto cmd = VLMInvokedUrlCommand::commandFromJson(*value);
    EXPECT_TRUE(cmd) << text;
    return *cmd;
}

TEST(InvokedUrlCommand, NullCallbackIdAndEmptyArguments) {
    auto c = command(R"([null,"Echo","echo",[]])");
    EXPECT_FALSE(c.callbackId());
    EXPECT_EQ(c.className(), "Echo");
    EXPECT_EQ(c.methodName(), "echo");
    EXPECT_TRUE(c.arguments().empty());
}

TEST(InvokedUrlCommand, ArrayBufferArgumentsBecomeBytes) {
    testing::LogCapture log;
    // Only the first argument is a well-formed ArrayBuffer. The tagged object with no data, the
    // MultiPart tag and the object with non-Base64 data all stay JSON objects, and the element
    // after the arguments does not prevent parsing.
    auto c = command(R"(["cb1","S","a",[
        {"VLMType":"ArrayBuffer","data":"AAEC"},
        {"VLMType":"ArrayBuffer"},
        {"VLMType":"MultiPart","messages":[]},
        {"VLMType":"ArrayBuffer","data":"A!=="}], "extra"])");
    ASSERT_EQ(c.arguments().size(), 4u);
    ASSERT_TRUE(c.arguments()[0].isBytes());
    EXPECT_EQ(c.arguments()[0].bytes(), (Bytes{0, 1, 2}));
    EXPECT_TRUE(c.arguments()[1].json().is_object());
    EXPECT_TRUE(c.arguments()[2].json().is_object());
    EXPECT_TRUE(c.arguments()[3].json().is_object());
    EXPECT_TRUE(log.contains("is tagged ArrayBuffer but its data is not Base64"));
}

TEST(InvokedUrlCommand, TypedArgumentsFallBackToDefaults) {
    // A read returns the default when the value's kind differs from the requested type, when the
    // value is null or when the index is past the end; 1e300 cannot be read as an int, so index 7
    // keeps 3.
    auto c = command(R"(["cb","S","a",["text", 7, null, true, 2.5, {"k":1}, [1], 1e300]])");
    EXPECT_EQ(c.argumentAtIndex<std::string>(0, "d"), "text");
    EXPECT_EQ(c.argumentAtIndex<double>(0, -1), -1);  // a string is not a number
    EXPECT_EQ(c.argumentAtIndex<int>(1, 0), 7);
    EXPECT_EQ(c.argumentAtIndex<std::string>(2, "d"), "d");  // null reads as absent
    EXPECT_EQ(c.argumentAtIndex(2), nullptr);
    EXPECT_TRUE(c.argumentAtIndex<bool>(3, false));
    EXPECT_EQ(c.argumentAtIndex<double>(4, 0), 2.5);
    EXPECT_EQ(c.argumentAtIndex<json::object>(5, {}).at("k"), 1);
    EXPECT_EQ(c.argumentAtIndex<json::array>(6, {}).size(), 1u);
    EXPECT_EQ(c.argumentAtIndex<int>(7, 3), 3);  // out of range keeps the default
    EXPECT_EQ(c.argumentAtIndex<std::string>(50, "d"), "d");
    // A JSON string is not readable as bytes.
    EXPECT_EQ(c.argumentAtIndex<Bytes>(0, Bytes{9}), Bytes{9});
}

TEST(InvokedUrlCommand, MalformedCommandArraysAreRejectedWithALogLine) {
    testing::LogCapture log;
    // The inputs are: too few elements, a numeric callback id, a null service, a numeric action,
    // an object in place of the arguments, and an object instead of an array. Each rejection logs
    // exactly one line, which gives six.
    for (const char* text : {R"(["cb","S","a"])", R"([1,"S","a",[]])", R"(["cb",null,"a",[]])",
                             R"(["cb","S",3,[]])", R"(["cb","S","a",{}])", R"({"a":1})"}) {
        auto value = vlm_JSONObject(text);
        ASSERT_TRUE(value);
        EXPECT_FALSE(VLMInvokedUrlCommand::commandFromJson(*value)) << text;
    }
    EXPECT_EQ(log.lines().size(), 6u);
}

}  // namespace
}  // namespace velmora
