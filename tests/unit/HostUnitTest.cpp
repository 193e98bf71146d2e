/*
 * Unit checks for host utilities: property list parsing into JSON values, URL percent-encoding and
 * resolution, VLMTimer logging against the simulated clock, the notification centre's sender
 * filters, token removal and thread use, and timer order in the simulated run loop. The timer test
 * installs a simulated device as the current platform and clears it at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/VLMPlist.h"
#include "host/VLMTimer.h"
#include "host/VLMURL.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimDevice.h"
#include "tests/support/LogCapture.h"

using namespace velmora;
using velmora::testing::LogCapture;

TEST(PropertyList, ReadsTheValueKinds) {
    // Dict maps to object, integer to int64, real to double, and true/false to booleans, and
    // entities such as &amp; are decoded.
    auto v = parsePropertyList(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>Name</key><string>Demo &amp; Co</string>
  <key>Build</key><integer>42</integer>
  <key>Scale</key><real>1.5</real>
  <key>On</key><true/><key>Off</key><false/>
  <key>Types</key><array><dict><key>CFBundleURLSchemes</key><array><string>demo</string></array></dict></array>
  <key>Empty</key><string></string>
</dict></plist>)");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, *parseJSON(R"({"Name":"Demo & Co","Build":42,"Scale":1.5,"On":true,"Off":false,
        "Types":[{"CFBundleURLSchemes":["demo"]}],"Empty":""})",
                             false));
    EXPECT_TRUE(v->at("Build").is_int64());

    // The rejected inputs are a dict value with no key, an unterminated document, a non-numeric
    // integer, an unknown element and an empty plist; each one must also fill in the error text.
    for (const char* bad :
         {"<plist><dict><string>x</string></dict></plist>", "<plist><dict><key>a</key>",
          "<plist><integer>x1</integer></plist>", "<plist><widget/></plist>", "<plist/>"}) {
        std::string error;
        EXPECT_FALSE(parsePropertyList(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(URLText, EncodingAndResolution) {
    // Path mode encodes space, '?', '#' and each UTF-8 byte of é, but leaves the quote, colon and
    // slash alone; fragment mode keeps '?'.
    EXPECT_EQ(percentEncode("a b'c:/?#é", URLAllowedCharacters::Path), "a%20b'c:/%3F%23%C3%A9");
    EXPECT_EQ(percentEncode("a?b", URLAllowedCharacters::Fragment), "a?b");
    // Invalid or truncated escapes are copied unchanged instead of causing a failure.
    EXPECT_EQ(percentDecode("a%20b%zz%4"), "a b%zz%4");
    EXPECT_EQ(fileURLWithPath("/tmp/a b/index.html"), "file:///tmp/a%20b/index.html");
    EXPECT_EQ(filePathOfURL("file:///tmp/a%20b/i.html?x#y"), "/tmp/a b/i.html");
    EXPECT_EQ(filePathOfURL("file://localhost/etc/x"), "/etc/x");
    EXPECT_FALSE(filePathOfURL("https://x/y"));
    // A reference with only a query keeps the base path, replaces any base query and keeps its own
    // fragment.
    EXPECT_EQ(resolveURL("?x=1#top", "file:///w/index.html"), "file:///w/index.html?x=1#top");
    EXPECT_EQ(resolveURL("?error=E", "https://h/e.html?old=1"), "https://h/e.html?error=E");
    EXPECT_EQ(schemeOfURL("HTTPS://x"), "https");
    EXPECT_FALSE(schemeOfURL("index.html"));
    EXPECT_EQ(pathOfRelativeURL("a/b.html?q#f"), "a/b.html");
}

TEST(Timer, LogsItsLinesUnderTheFirstGivenName) {
    auto device = platform::sim::SimDevice::install();
    LogCapture log;
    VLMTimer::clearAll();
    VLMTimer::start("PluginStart");
    // Timer names are matched without regard to case. This second start is refused with a log
    // line, and the later stop logs 0.0125 s as 12.500000ms under the first spelling.
    VLMTimer::start("pluginstart");
    device->loop().advanceClock(0.0125);
    VLMTimer::stop("PLUGINSTART");
    VLMTimer::stop("never");
    VLMTimer::start("dropped");
    // clearAll drops running timers without logging them.
    VLMTimer::clearAll();
    EXPECT_FALSE(VLMTimer::sharedInstance().contains("dropped"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Timer called 'pluginstart' already exists.",
                                                     "[VLMTimer][PluginStart] 12.500000ms",
                                                     "Timer called 'never' does not exist."}));
    // Clears the simulated device as the current platform, so other tests do not see it.
    platform::setCurrent(nullptr);
}

TEST(NotificationCentre, FiltersBySenderAndStopsWithItsToken) {
    platform::NotificationCenter centre;
    int any = 0, filtered = 0;
    int senderA = 0, senderB = 0;
    // t1 sees every sender, while t2 counts only posts from senderA.
    auto t1 = centre.subscribe("N", [&](const auto&) { ++any; });
    auto t2 = centre.subscribe(
        "N", [&](const auto&) { ++filtered; }, &senderA);
    centre.post("N", &senderA);
    centre.post("N", &senderB);
    centre.post("Other", &senderA);
    EXPECT_EQ(any, 2);
    EXPECT_EQ(filtered, 1);
    // Resetting a token unsubscribes its observer, so only the filtered observer counts the next
    // post.
    t1.reset();
    centre.post("N", &senderA);
    EXPECT_EQ(any, 2);
    EXPECT_EQ(filtered, 2);

    // An observer removing a later one during a post: the later one is not called.
    platform::NotificationToken later;
    int laterCalls = 0;
    // The first observer resets the later one's token while the post is running; the post then
    // skips that observer, and the count shows it is gone.
    auto first = centre.subscribe("M", [&](const auto&) { later.reset(); });
    later = centre.subscribe("M", [&](const auto&) { ++laterCalls; });
    centre.post("M");
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(centre.observerCount("M"), 1u);
}

TEST(NotificationCentre, PostsAndSubscriptionsFromManyThreads) {
    platform::NotificationCenter centre;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Each token is destroyed at the end of its iteration, so the centre ends with no
                // observers. Every subscriber sees its own post, which gives at least 4 × 200
                // calls, and there are more when other threads' observers are still registered.
                auto token = centre.subscribe("N", [&](const auto&) { ++calls; });
                centre.post("N");
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_GE(calls.load(), 800);
    EXPECT_EQ(centre.observerCount("N"), 0u);
}

TEST(SimRunLoop, TimersRunInDueOrderAndCancel) {
    platform::sim::SimRunLoop loop;
    std::vector<int> order;
    loop.postAfter(0.2, [&] { order.push_back(2); });
    // The cancelled timer has the same 0.1 s due time as its sibling, so only the sibling fires at
    // 0.15 s.
    auto cancelled = loop.postAfter(0.1, [&] { order.push_back(99); });
    loop.postAfter(0.1, [&] { order.push_back(1); });
    loop.post([&] { order.push_back(0); });
    loop.cancel(cancelled);
    // runReady runs only immediate posts; timers wait until the clock is advanced.
    loop.runReady();
    EXPECT_EQ(order, (std::vector<int>{0}));
    loop.advance(0.15);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    loop.advance(1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(loop.isMainThread());
    bool offMain = true;
    // The loop reports a thread other than the test's thread as not being the main thread.
    std::thread([&] { offMain = loop.isMainThread(); }).join();
    EXPECT_FALSE(offMain);
}
