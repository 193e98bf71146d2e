#include <gtest/gtest.h>

#include "tests/support/EchoPlugin.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimHost.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

SimHost::Options echoOptions(std::vector<std::pair<std::string, std::string>> prefs = {}) {
    SimHost::Options o;
    o.configXml = SimHost::config({{"Echo", "EchoPlugin"}}, prefs);
    return o;
}

}  // namespace

TEST(BridgeSim, EchoRoundTrip) {
    SimHost sim(echoOptions());
    sim.addPlugin<EchoPlugin>("EchoPlugin");
    sim.start();
    sim.exec("Echo1", "Echo", "echo", json::array{"hi"});
    sim.runUntilIdle();
    auto cb = sim.lastCallback("Echo1");
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->status, 1);
    EXPECT_EQ(cb->message, json::value("hi"));
    EXPECT_FALSE(cb->keepCallback);
}
