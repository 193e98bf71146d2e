/*
 * Drives the shell's host through simulated device lifecycle events and checks what the plugins,
 * the page and the file system see. The LifecycleSim fixture builds a SimHost with three
 * BusyPlugin instances mapped to services A, B and C, starts it and finishes the page load. It
 * keeps the plugins in service order, so plugins[1] is PluginB. BusyPlugin only counts the reset,
 * memory warning and termination callbacks it receives. The standalone tests build their own
 * SimHost from Options to vary the Info.plist, config.xml and app files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/LogCapture.h"
#include "tests/support/SimHost.h"

using namespace velmora;
using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

// Counts each lifecycle callback so tests can check how many times the host delivered it.
class BusyPlugin : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    void onReset() override { ++resets; }
    void onMemoryWarning() override { ++memoryWarnings; }
    void onAppTerminate() override { ++terminations; }
    int resets = 0, memoryWarnings = 0, terminations = 0;
};

// Options with services A, B and C mapped to PluginA, PluginB and PluginC; an Info.plist is
// written only when one is given.
SimHost::Options threeBusyPlugins(std::optional<std::string> plist = std::nullopt) {
    SimHost::Options o;
    o.configXml = SimHost::config({{"A", "PluginA"}, {"B", "PluginB"}, {"C", "PluginC"}});
    o.infoPlist = std::move(plist);
    return o;
}

struct LifecycleSim : ::testing::Test {
    // Plugins are registered before start, which creates the host. The instances are looked up
    // only after finishLoading, and a cast yields null for any service not backed by a BusyPlugin.
    LifecycleSim() : sim(threeBusyPlugins()) {
        for (const char* name : {"PluginA", "PluginB", "PluginC"}) sim.addPlugin<BusyPlugin>(name);
        sim.start();
        sim.finishLoading();
        for (const char* service : {"A", "B", "C"})
            plugins.push_back(
                std::dynamic_pointer_cast<BusyPlugin>(sim.host()->getCommandInstance(service)));
    }
    // Declared before sim, so the capture is installed before the host logs anything and is
    // removed only after sim is destroyed.
    LogCapture log;
    SimHost sim;
    std::vector<std::shared_ptr<BusyPlugin>> plugins;
};

}  // namespace

TEST(Orientation, FromTheInformationList) {
    struct Case {
        std::string plistValue;  // "" = key absent
        std::vector<int> orientations;
        unsigned mask;
    };
    // An absent key and a list of only unknown names give the same result, and known names keep
    // the order they are listed in.
    const std::vector<Case> cases = {
        {"", {1}, 2},
        {"<array><string>UIInterfaceOrientationLandscapeLeft</string>"
         "<string>UIInterfaceOrientationLandscapeRight</string></array>",
         {4, 3},
         24},
        {"<array><string>Sideways</string></array>", {1}, 2},
        {"<array><string>UIInterfaceOrientationPortraitUpsideDown</string>"
         "<string>UIInterfaceOrientationPortrait</string></array>",
         {2, 1},
         6},
    };
    for (const auto& c : cases) {
        SimHost::Options o;
        // An empty plistValue leaves infoPlist unset, so no Info.plist is written at all.
        if (!c.plistValue.empty())
            o.infoPlist = SimHost::plist({{"UISupportedInterfaceOrientations", c.plistValue}});
        SimHost sim(o);
        sim.start();
        EXPECT_EQ(sim.host()->supportedOrientations(), c.orientations) << c.plistValue;
        EXPECT_EQ(sim.host()->supportedInterfaceOrientations(), c.mask);
        EXPECT_TRUE(sim.host()->shouldAutorotate());
    }
}

TEST_F(LifecycleSim, DocumentEventsInOrderAndDeliveryMode) {
    auto& web = sim.webView();
    sim.device().resignActive();
    // "resign" is evaluated at once, without waiting for the run loop.
    EXPECT_EQ(web.documentEvents, (std::vector<std::string>{"resign"}));
    // Unlike resume, pause is in the list right away.
    sim.device().enterBackground();
    EXPECT_EQ(web.documentEvents, (std::vector<std::string>{"resign", "pause"}));
    sim.device().enterForeground();
    EXPECT_EQ(web.documentEvents.size(), 2u);  // "resume" waits for a later turn
    sim.device().becomeActive();
    // Running the loop delivers the deferred resume ahead of active.
    sim.runUntilIdle();
    EXPECT_EQ(web.documentEvents,
              (std::vector<std::string>{"resign", "pause", "resume", "active"}));
    // The pause event is fired through nativeEvalAndFetch inside a try block, so an exception in a
    // page handler is logged instead of thrown.
    EXPECT_NE(
        std::find(
            web.evaluatedScripts.begin(), web.evaluatedScripts.end(),
            "try{velmora.require('velmora/"
            "exec').nativeEvalAndFetch(function(){velmora.fireDocumentEvent("
            "'pause', null, true);})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};"),
        web.evaluatedScripts.end());
}

TEST_F(LifecycleSim, ALostPageIsReloadedBeforeTheEvent) {
    auto& web = sim.webView();
    size_t loads = web.loadedURLs.size();
    // A blank URL stands for a page lost while in the background, so entering the foreground must
    // load the app's www/index.html again.
    web.url = "about:blank";
    sim.device().enterForeground();
    ASSERT_EQ(web.loadedURLs.size(), loads + 1);
    EXPECT_EQ(web.loadedURLs.back(),
              "file://" + (sim.device().appDirectory() / "www/index.html").string());
    EXPECT_TRUE(web.documentEvents.empty());  // handed over after the reload was requested
    sim.runUntilIdle();
    EXPECT_EQ(web.documentEvents, (std::vector<std::string>{"resume"}));
    // Both a missing URL and an empty string count as empty.
    EXPECT_TRUE(VLMViewController::isUrlEmpty(std::nullopt));
    EXPECT_TRUE(VLMViewController::isUrlEmpty(""));
    EXPECT_FALSE(VLMViewController::isUrlEmpty("file:///x"));
}

TEST_F(LifecycleSim, MemoryWarningsWaitForPendingOperations) {
    // Only PluginB reports a pending operation.
    plugins[1]->hasPendingOperation = true;
    sim.device().memoryWarning();
    auto lines = log.lines();
    // Exactly one log line names a pending operation, the one for PluginB.
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const auto& l) { return l.find("pending operation") != std::string::npos; }),
              1);
    EXPECT_TRUE(
        log.contains("Plugin 'PluginB' has a pending operation, memory purge is delayed for "
                     "didReceiveMemoryWarning."));
    // The warning is held back from the host while PluginB is busy.
    EXPECT_EQ(sim.host()->memoryWarningsPassedOn(), 0);
    EXPECT_EQ(plugins[0]->memoryWarnings, 1);  // plugins hear it themselves regardless

    // Once the operation is done, the next warning is passed on.
    plugins[1]->hasPendingOperation = false;
    sim.device().memoryWarning();
    EXPECT_EQ(sim.host()->memoryWarningsPassedOn(), 1);
}

TEST_F(LifecycleSim, TerminationEmptiesTheTemporaryFolder) {
    // Files and a nested folder go into tmp, and one file goes into documents to check that it is
    // left alone.
    const fs::path tmp = sim.device().sandbox().tmp;
    fs::create_directories(tmp / "a/b");
    std::ofstream(tmp / "a/b/file.txt") << "x";
    std::ofstream(tmp / "top.jpg") << "y";
    std::ofstream(sim.device().sandbox().documents / "keep.txt") << "z";
    sim.device().terminate();
    // The tmp folder itself remains; only its contents are removed.
    EXPECT_TRUE(fs::exists(tmp));
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(fs::exists(sim.device().sandbox().documents / "keep.txt"));
    for (const auto& p : plugins) EXPECT_EQ(p->terminations, 1);
}

TEST_F(LifecycleSim, ResetsComeOnlyFromTheMainWebView) {
    // A load start in the main web view resets each of the three plugins once.
    sim.webView().simulateLoadStart();
    for (const auto& p : plugins) EXPECT_EQ(p->resets, 1);
    // Another web view navigating (a window the page opened) resets nobody.
    auto other = sim.device().createWebView({}, {});
    platform::notificationCenter().post(std::string(kVLMPluginResetNotification), other.get());
    for (const auto& p : plugins) EXPECT_EQ(p->resets, 1);
}

TEST_F(LifecycleSim, ViewEventsAreAnnounced) {
    std::vector<std::string> seen;
    std::optional<platform::Size> size;
    std::vector<platform::NotificationToken> tokens;
    // The tokens are kept until the test ends. The handler records each name and takes the size
    // from any notification that carries an object.
    for (auto name : {kVLMViewWillLayoutSubviewsNotification, kVLMViewDidLayoutSubviewsNotification,
                      kVLMViewWillTransitionToSizeNotification})
        tokens.push_back(
            platform::notificationCenter().subscribe(std::string(name), [&](const auto& n) {
                seen.push_back(n.name);
                if (n.object.has_value()) size = std::any_cast<platform::Size>(n.object);
            }));
    // Rotating to 844 by 390 announces the transition first and then the layout pair, and the
    // recorded size equals the new one.
    sim.device().rotate({844, 390});
    EXPECT_EQ(seen, (std::vector<std::string>{"VLMViewWillTransitionToSizeNotification",
                                              "VLMViewWillLayoutSubviewsNotification",
                                              "VLMViewDidLayoutSubviewsNotification"}));
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (platform::Size{844, 390}));
}

TEST(PluginResources, FromTheResourceBundle) {
    SimHost::Options o;
    o.configXml = SimHost::config({{"Res", "ResPlugin"}, {"Bare", "BarePlugin"}});
    // Only ResPlugin has a bundle folder; BarePlugin has none, so its lookups find nothing.
    o.appFiles = {{"www/index.html", "x"},
                  {"ResPlugin.bundle/Localizable.json", R"({"done": "Done", "n": 3})"},
                  {"ResPlugin.bundle/flash.png", "png"}};
    SimHost sim(o);
    sim.addPlugin<BusyPlugin>("ResPlugin");
    sim.addPlugin<BusyPlugin>("BarePlugin");
    sim.start();
    auto res = sim.host()->getCommandInstance("Res");
    auto bare = sim.host()->getCommandInstance("Bare");
    EXPECT_EQ(res->pluginLocalizedString("done"), "Done");
    // The entry "n" holds a number, not a string, so no localized string is returned for it.
    EXPECT_FALSE(res->pluginLocalizedString("n"));
    EXPECT_FALSE(res->pluginLocalizedString("missing"));
    // The image is found by name without its extension and comes back as a full path under the app
    // directory.
    EXPECT_EQ(res->pluginImageResource("flash"),
              (sim.device().appDirectory() / "ResPlugin.bundle/flash.png").string());
    EXPECT_FALSE(bare->pluginLocalizedString("done"));
    EXPECT_FALSE(bare->pluginImageResource("flash"));
}
