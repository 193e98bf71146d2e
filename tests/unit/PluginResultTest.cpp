/*
 * Checks how VLMPluginResult turns a status and a message into the JSON text passed to the page,
 * and the callback script built from it. The cases include integers at the limits of their types,
 * bytes as tagged Base64, non-finite doubles and the keep-callback flag.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bridge/VLMPluginResult.h"
#include "tests/support/LogCapture.h"

namespace velmora {
namespace {

using S = VLMCommandStatus;

TEST(PluginResult, ArgumentsAsJSONTable) {
    struct Case {
        VLMPluginResult result;
        std::string expected;
    } cases[] = {
        {VLMPluginResult::resultWithStatusMessageAsString(S::Ok, "abc"), "\"abc\""},
        {VLMPluginResult::resultWithStatusMessageAsString(S::Ok, "q\"\\\n"), R"("q\"\\\n")"},
        {VLMPluginResult::resultWithStatus(S::Ok), "null"},
        {VLMPluginResult::resultWithStatusMessageAsInt(S::Ok, 7), "7"},
        {VLMPluginResult::resultWithStatusMessageAsNSInteger(S::Ok, -9007199254740993), "-9007199254740993"},
        {VLMPluginResult::resultWithStatusMessageAsNSUInteger(S::Ok, 18446744073709551615u), "18446744073709551615"},
        {VLMPluginResult::resultWithStatusMessageAsBool(S::Ok, true), "true"},
        {VLMPluginResult::resultWithStatusMessageAsDouble(S::Ok, 0.1), "1E-1"},
        {VLMPluginResult::resultWithStatusMessageAsArray(S::Ok, json::array{1, "a"}), R"([1,"a"])"},
        {VLMPluginResult::resultWithStatusMessageAsDictionary(S::Ok, json::object{{"a", 1}}), R"({"a":1})"},
        {VLMPluginResult::resultWithStatusMessageToErrorObject(S::Error, 5), R"({"code":5})"},
        {VLMPluginResult::resultWithStatusMessageAsArrayBuffer(S::Ok, Bytes{0, 1, 2}),
         R"({"VLMType":"ArrayBuffer","data":"AAEC"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.argumentsAsJSON(), c.expected);
}

TEST(PluginResult, DoubleTextReadsBackBitIdentical) {
    // The exponent text must parse back to the same double.
    for (double d : {0.1, 1.0 / 3.0, 1e-300, 123456.789e10, -0.0}) {
        auto text = VLMPluginResult::resultWithStatusMessageAsDouble(S::Ok, d).argumentsAsJSON();
        auto back = vlm_JSONFragment(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->to_number<double>(), d) << text;
    }
}

TEST(PluginResult, NonFiniteMessagesArriveAsNullWithALogLine) {
    testing::LogCapture log;
    auto r = VLMPluginResult::resultWithStatusMessageAsDouble(S::Ok, NAN);
    // A NaN message is written as null and logged, while the status and flags are still written.
    EXPECT_EQ(r.callbackScript("cb1"), "velmora.require('velmora/exec').nativeCallback('cb1',1,null,0, 0)");
    auto nested = VLMPluginResult::resultWithStatusMessageAsArray(S::Ok, json::array{1, INFINITY});
    // A single non-finite element turns the whole array message into null, not just that element.
    EXPECT_EQ(nested.argumentsAsJSON(), "null");
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains("NSArray JSONString error: "));
}

TEST(PluginResult, MultipartTagsByteElements) {
    std::vector<VLMArgument> parts{Bytes{255}, json::value("s"), json::value(3)};
    auto r = VLMPluginResult::resultWithStatusMessageAsMultipart(S::Ok, parts);
    // Byte parts become tagged ArrayBuffer objects inside messages, and the other parts are
    // written as plain JSON.
    EXPECT_EQ(r.argumentsAsJSON(),
              R"({"VLMType":"MultiPart","messages":[{"VLMType":"ArrayBuffer","data":"/w=="},"s",3]})");
}

TEST(PluginResult, CallbackScriptSpacingAndKeepCallback) {
    auto r = VLMPluginResult::resultWithStatusMessageAsString(S::Error, "bad");
    EXPECT_EQ(r.callbackScript("Echo123"),
              "velmora.require('velmora/exec').nativeCallback('Echo123',9,\"bad\",0, 0)");
    // Keep-callback switches the fourth script argument from 0 to 1 and leaves the status and
    // message as they were.
    r.setKeepCallbackAsBool(true);
    EXPECT_EQ(r.callbackScript("x"), "velmora.require('velmora/exec').nativeCallback('x',9,\"bad\",1, 0)");
}

TEST(PluginResult, StatusTexts) {
    EXPECT_EQ(VLMPluginResult::statusText(S::NoResult), "No result");
    EXPECT_EQ(VLMPluginResult::statusText(S::MalformedUrlException), "Malformed url");
    EXPECT_EQ(VLMPluginResult::statusText(S::Error), "Error");
    // A default-constructed result has the NoResult status.
    EXPECT_EQ(VLMPluginResult().status(), S::NoResult);
}

}  // namespace
}  // namespace velmora
