#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/VLMPlugin.h"
#include "host/VLMJSON.h"
#include "host/VLMViewController.h"
#include "platform/sim/SimDevice.h"

namespace velmora::testing {

using platform::sim::DeliveredCallback;

// Boots the host on a fresh simulated device (temporary bundle and sandbox), with the test
// engine registered as "VLMWebViewEngine" and the host's own plugins, so a test can drive
// plugins as the page would:
//
//   SimHost sim({.configXml = SimHost::config({{"Echo", "EchoPlugin"}})});
//   sim.addPlugin<EchoPlugin>("EchoPlugin");
//   sim.start();
//   sim.exec("Echo1", "Echo", "echo", json::array{"hi"});
//   sim.runUntilIdle();
//   EXPECT_EQ(sim.lastCallback("Echo1")->message, "hi");
//
// Thread rules: use from the test's thread (the simulated main thread).
class SimHost {
public:
    struct Options {
        std::string configXml;                 // empty: config() with no features
        std::optional<std::string> infoPlist;  // XML property list text
        std::map<std::string, std::string> appFiles = {{"www/index.html", "<html></html>"}};
        bool launchOpaque =
            true;  // as the application's own controller: launch view covers the page
    };

    SimHost();
    explicit SimHost(Options options);
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // A config.xml with these features (service -> class) and preferences (name -> value).
    static std::string config(
        const std::vector<std::pair<std::string, std::string>>& features = {},
        const std::vector<std::pair<std::string, std::string>>& preferences = {},
        const std::string& extraXml = {});
    // A property list with the given top-level entries (key -> XML value such as
    // "<string>x</string>").
    static std::string plist(const std::vector<std::pair<std::string, std::string>>& entries);

    VLMPluginRegistry& registry() { return *registry_; }
    template <typename P>
    void addPlugin(const std::string& className) {
        registry_->add<P>(className);
    }

    // Shows the window with the host at its root (start-up runs), then idles.
    void start();
    // The start page finishes loading (load start and finish), then idles.
    void finishLoading();

    platform::sim::SimDevice& device() { return *device_; }
    const std::shared_ptr<VLMViewController>& host() const { return host_; }
    platform::sim::SimWebView& webView();

    // The page posts one command on the "velmora" channel (runs at once).
    void postCommand(const json::array& commandArray);
    void exec(const std::string& callbackId, const std::string& service, const std::string& action,
              json::array arguments = {});
    // The page queues a command for the next fetch (batch path).
    void queueCommand(const std::string& callbackId, const std::string& service,
                      const std::string& action, json::array arguments = {});
    void runUntilIdle() { device_->runUntilIdle(); }
    void advance(double seconds) { device_->advance(seconds); }

    const std::vector<DeliveredCallback>& callbacks();
    std::vector<DeliveredCallback> callbacksFor(const std::string& callbackId);
    std::optional<DeliveredCallback> lastCallback(const std::string& callbackId);
    const std::vector<std::string>& documentEvents();

    // Destroys the host (as the application going away), leaving the device.
    void destroyHost();

private:
    std::shared_ptr<platform::sim::SimDevice> device_;
    std::shared_ptr<VLMPluginRegistry> registry_;
    std::shared_ptr<VLMViewController> host_;
    std::shared_ptr<platform::Window> window_;
    bool launchOpaque_;
};

}  // namespace velmora::testing
