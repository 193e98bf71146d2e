/*
 * Builds a simulated host for tests. The constructor installs a SimDevice, writes config.xml, an
 * optional Info.plist and other app files, and fills a plugin registry. start then creates the
 * host controller in a window and runs the loop until idle. The command helpers turn a call into
 * the bridge's four-element array of callback id, service, action and arguments and hand it to the
 * web view. The accessors read back the callbacks and document events that the web view records.
 * The destructor takes the host down and drains the loop before unsetting the current platform.
 */
#include "tests/support/SimHost.h"

#include "host/VLMLaunchScreen.h"
#include "host/VLMTimer.h"
#include "tests/support/VLMTestWebViewEngine.h"

namespace velmora::testing {
namespace {

// Stands in for the application's own controller: the launch view covers the page at once.
class SimMainViewController : public VLMViewController {
public:
    using VLMViewController::VLMViewController;
    // When true, viewDidLoad makes the launch view fully opaque with no animation, so it covers
    // the page.
    bool launchOpaque = true;
    void viewDidLoad() override {
        VLMViewController::viewDidLoad();
        if (launchOpaque && launchView()) launchView()->animateAlpha(1.0, 0);
    }
};

// Escapes ampersand, angle brackets and double quote for double-quoted attributes and element
// text; apostrophes pass through.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace

SimHost::SimHost() : SimHost(Options{}) {}

SimHost::SimHost(Options options)
    : device_(platform::sim::SimDevice::install()),
      registry_(std::make_shared<VLMPluginRegistry>()),
      launchOpaque_(options.launchOpaque) {
    // Timers left over from an earlier SimHost are cleared before this one writes its files.
    VLMTimer::clearAll();
    // An empty configXml falls back to config() with no features, preferences or extra XML.
    device_->writeAppFile("config.xml", options.configXml.empty() ? config() : options.configXml);
    if (options.infoPlist) device_->writeAppFile("Info.plist", *options.infoPlist);
    for (const auto& [path, content] : options.appFiles) device_->writeAppFile(path, content);
    // The test web view engine is registered before the host plugins.
    VLMTestWebViewEngine::registerIn(*registry_);
    registerHostPlugins(*registry_);
}

SimHost::~SimHost() {
    destroyHost();
    // A bounded run of the loop lets pending work finish after the host is gone and before the
    // platform is unset.
    device_->runUntilIdle(5);
    platform::setCurrent(nullptr);
}

std::string SimHost::config(const std::vector<std::pair<std::string, std::string>>& features,
                            const std::vector<std::pair<std::string, std::string>>& preferences,
                            const std::string& extraXml) {
    std::string xml =
        "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"com.example.sim\" "
        "version=\"1.0.0\">\n";
    // Preferences come before features and both are escaped, while extraXml is inserted verbatim
    // before the closing tag.
    for (const auto& [name, value] : preferences)
        xml += "  <preference name=\"" + xmlEscaped(name) + "\" value=\"" + xmlEscaped(value) +
               "\"/>\n";
    for (const auto& [service, className] : features)
        xml += "  <feature name=\"" + xmlEscaped(service) +
               "\"><param name=\"ios-package\" value=\"" + xmlEscaped(className) +
               "\"/></feature>\n";
    xml += extraXml;
    xml += "</widget>\n";
    return xml;
}

std::string SimHost::plist(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries)
        xml += "  <key>" + xmlEscaped(key) + "</key>" + value + "\n";
    xml += "</dict>\n</plist>\n";
    return xml;
}

void SimHost::start() {
    // Uses the sim controller so that the launchOpaque option takes effect in viewDidLoad.
    auto controller = VLMViewController::create<SimMainViewController>(registry_);
    controller->launchOpaque = launchOpaque_;
    host_ = controller;
    window_ = device_->createWindow(device_->screenBounds());
    window_->setRootViewController(host_);
    window_->makeKeyAndVisible();
    // Running until idle lets queued startup work run before start returns.
    runUntilIdle();
}

void SimHost::finishLoading() {
    webView().simulateLoad();
    runUntilIdle();
}

platform::sim::SimWebView& SimHost::webView() {
    // Before start, or when the host's web view is not a SimWebView, the device's main web view is
    // used.
    auto web =
        host_ ? std::dynamic_pointer_cast<platform::sim::SimWebView>(host_->webView()) : nullptr;
    if (!web) web = device_->mainWebView();
    return *web;
}

void SimHost::postCommand(const json::array& commandArray) {
    // Posted on the velmora channel; the string "null" is sent if the array cannot be written.
    webView().postMessage("velmora", writeJSON(commandArray).value_or("null"));
}

void SimHost::exec(const std::string& callbackId, const std::string& service,
                   const std::string& action, json::array arguments) {
    postCommand(json::array{json::value(json::string(callbackId)),
                            json::value(json::string(service)), json::value(json::string(action)),
                            json::value(std::move(arguments))});
}

void SimHost::queueCommand(const std::string& callbackId, const std::string& service,
                           const std::string& action, json::array arguments) {
    // Unlike exec, which posts a message, this puts the command into the web view's queue.
    webView().queueCommand(
        json::array{json::value(json::string(callbackId)), json::value(json::string(service)),
                    json::value(json::string(action)), json::value(std::move(arguments))});
}

const std::vector<DeliveredCallback>& SimHost::callbacks() {
    return webView().callbacks;
}

// Keeps the callbacks for one id in delivery order; lastCallback takes the final one, or nothing
// when there are none.
std::vector<DeliveredCallback> SimHost::callbacksFor(const std::string& callbackId) {
    std::vector<DeliveredCallback> out;
    for (const auto& cb : callbacks())
        if (cb.callbackId == callbackId) out.push_back(cb);
    return out;
}

std::optional<DeliveredCallback> SimHost::lastCallback(const std::string& callbackId) {
    auto all = callbacksFor(callbackId);
    if (all.empty()) return std::nullopt;
    return all.back();
}

const std::vector<std::string>& SimHost::documentEvents() {
    return webView().documentEvents;
}

void SimHost::destroyHost() {
    // The window releases the host first, so dropping host_ afterwards can destroy it. A second
    // call does nothing, since both pointers are then empty.
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    host_.reset();
}

}  // namespace velmora::testing
