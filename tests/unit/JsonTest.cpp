/*
 * Checks the JSON layer: exact number round trips, output layout, logging of values that have no
 * JSON form, agreement between the two string escapers, fragment versus object parsing, big
 * integers and the nesting limit, and the deque queue helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>

#include "host/VLMJSON.h"
#include "host/VLMQueue.h"
#include "tests/support/LogCapture.h"

namespace velmora {
namespace {

TEST(Json, DoublesAndIntegersRoundTripExactly) {
    // The fixed seed makes the run repeatable. Random bit patterns give doubles across the whole
    // range, and non-finite ones are skipped because JSON cannot hold them.
    std::mt19937_64 rng(42);
    json::array values;
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.emplace_back(d);
        values.emplace_back(static_cast<std::int64_t>(rng()));
    }
    values.emplace_back(std::numeric_limits<std::int64_t>::min());
    // The unsigned 64-bit maximum lies above the int64 range, so its kind has to survive the round
    // trip as well.
    values.emplace_back(std::numeric_limits<std::uint64_t>::max());
    values.emplace_back(0.1);
    values.emplace_back(5e-324);
    auto text = vlm_JSONString(values);
    ASSERT_TRUE(text);
    auto back = vlm_JSONObject(*text);
    ASSERT_TRUE(back);
    const json::array& a = back->get_array();
    ASSERT_EQ(a.size(), values.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // Kinds must match, so an integer must not come back as a double, and doubles are compared
        // bit for bit.
        ASSERT_EQ(a[i].kind(), values[i].kind()) << i;
        if (a[i].is_double()) {
            double x = a[i].get_double(), y = values[i].get_double();
            ASSERT_EQ(std::memcmp(&x, &y, sizeof(double)), 0) << i;
        } else {
            ASSERT_EQ(a[i], values[i]) << i;
        }
    }
}

TEST(Json, ArraysAreCompactAndDictionariesIndented) {
    json::array a{1, "x", json::object{{"k", true}}};
    EXPECT_EQ(*vlm_JSONString(a), R"([1,"x",{"k":true}])");
    json::object o{{"a", 1}, {"b", json::array{1, 2}}};
    // Objects are written with a two-space indent and " : " after keys, and arrays nested in them
    // are indented too; a top-level array is written compact.
    EXPECT_EQ(*vlm_JSONString(o), "{\n  \"a\" : 1,\n  \"b\" : [\n    1,\n    2\n  ]\n}");
}

TEST(Json, ValuesWithoutJsonFormAreLogged) {
    testing::LogCapture log;
    EXPECT_FALSE(vlm_JSONString(json::array{std::numeric_limits<double>::quiet_NaN()}));
    // Invalid UTF-8 is refused in the same way as non-finite numbers, and each failure logs one
    // line prefixed with its container's kind.
    EXPECT_FALSE(vlm_JSONString(json::array{json::string("\xff\xfe")}));
    EXPECT_FALSE(vlm_JSONString(json::object{{"x", INFINITY}}));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("NSArray JSONString error: ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("NSDictionary JSONString error: ", 0), 0u);
}

TEST(Json, StringLiteralsAreWrittenAsTheValueWriterWritesThem) {
    for (std::string text : {std::string(), std::string("plain"), std::string("q\"b\\s/"),
                             std::string("\n\r\t\b\f\x01\x1f\x7f"), std::string("a\0b", 3),
                             std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xE2\x80\xA8")}) {
        std::string literal;
        appendJSONString(literal, text);
        EXPECT_EQ(literal, *writeJSON(json::value(json::string(text)))) << text;
    }
}

TEST(Json, ObjectRejectsFragmentsAndFragmentAcceptsThem) {
    testing::LogCapture log;
    // A top-level number is not accepted as an object. The three log lines come from the two
    // refused objects and the bad fragment.
    EXPECT_FALSE(vlm_JSONObject("42"));
    EXPECT_FALSE(vlm_JSONObject("[1,"));
    EXPECT_EQ(*vlm_JSONFragment("42"), json::value(42));
    EXPECT_EQ(*vlm_JSONFragment("\"s\""), json::value("s"));
    EXPECT_FALSE(vlm_JSONFragment("nope"));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("Malformed Data: [1,"), std::string::npos);
    EXPECT_EQ(lines[2].rfind("NSString JSONObject error: ", 0), 0u);
}

TEST(Json, BigIntegersBecomeDoublesAndDeepNestingIsRefused) {
    // An integer too large for 64 bits is read as a double rather than refused.
    auto v = vlm_JSONObject("[123456789012345678901234567890]");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->get_array()[0].is_double());
    testing::LogCapture log;
    // 5000 levels of nesting exceed the parser's depth limit, so the text is refused.
    EXPECT_FALSE(vlm_JSONObject(std::string(5000, '[') + std::string(5000, ']')));
}

TEST(Queue, FifoFromTheHead) {
    std::deque<std::string> q;
    // Head and dequeue on an empty queue give no value. Enqueue appends at the back and pop takes
    // from the front.
    EXPECT_FALSE(vlm_queueHead(q));
    EXPECT_FALSE(vlm_dequeue(q));
    vlm_enqueue(q, "a");
    vlm_enqueue(q, "b");
    EXPECT_EQ(vlm_queueHead(q), "a");
    EXPECT_EQ(vlm_pop(q), "a");
    EXPECT_EQ(q, (std::deque<std::string>{"b"}));
}

}  // namespace
}  // namespace velmora
