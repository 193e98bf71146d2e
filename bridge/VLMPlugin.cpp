/*
 * Implements the base of every native service and the registry that maps class names to factories.
 * A plugin subscribes on construction to five notifications that call its virtual hooks. It guards
 * its weak links to the engine, view controller and command delegate with one mutex. The registry
 * copies a factory out under its lock, runs it unlocked, and stamps the registered name on a
 * result that has none.
 */
#include "bridge/VLMPlugin.h"

#include "platform/Platform.h"

namespace velmora {

VLMPlugin::VLMPlugin(std::weak_ptr<VLMWebViewEngineProtocol> engine) {
    auto& centre = platform::notificationCenter();
    // One slot for each subscription made below: two application notifications, two open-URL
    // notifications and the reset notification.
    subscriptions_.reserve(5);
    subscriptions_.push_back(centre.subscribe(std::string(platform::kApplicationWillTerminate),
                                              [this](const auto&) { onAppTerminate(); }));
    subscriptions_.push_back(
        centre.subscribe(std::string(platform::kApplicationDidReceiveMemoryWarning),
                         [this](const auto&) { onMemoryWarning(); }));
    subscriptions_.push_back(centre.subscribe(std::string(kVLMPluginHandleOpenURLNotification),
                                              [this](const auto& n) { handleOpenURL(n); }));
    subscriptions_.push_back(centre.subscribe(
        std::string(kVLMPluginHandleOpenURLWithAppSourceAndAnnotationNotification),
        [this](const auto& n) { handleOpenURLWithApplicationSourceAndAnnotation(n); }));
    // Only navigations of the main web view (as it is now) reset the plugin; pages opened in
    // other web views leave it alone.
    const void* mainWebView = nullptr;
    // The web view is read once, here, so a later change of the engine's web view does not move
    // the reset filter; an expired engine leaves the filter as nullptr.
    if (auto e = engine.lock()) mainWebView = e->engineWebView().get();
    subscriptions_.push_back(centre.subscribe(
        std::string(kVLMPluginResetNotification), [this](const auto&) { onReset(); }, mainWebView));
    // Set directly, without refsMutex_, while the object is still being built.
    webViewEngine_ = std::move(engine);
}

VLMPlugin::~VLMPlugin() {
    // Ends the subscriptions, whose handlers capture this, before the base's other members are
    // destroyed.
    subscriptions_.clear();
}

// The base has no actions: every lookup in this shared empty table finds nothing until a subclass
// overrides it.
const VLMActionTable& VLMPlugin::actionTable() const {
    static const VLMActionTable none;
    return none;
}

std::shared_ptr<VLMWebViewEngineProtocol> VLMPlugin::webViewEngine() const {
    // These weak links may be read from background threads, hence the lock; lock() yields nullptr
    // once the owner is gone, so callers must check.
    std::lock_guard lock(refsMutex_);
    return webViewEngine_.lock();
}

std::shared_ptr<VLMViewController> VLMPlugin::viewController() const {
    std::lock_guard lock(refsMutex_);
    return viewController_.lock();
}

std::shared_ptr<VLMCommandDelegate> VLMPlugin::commandDelegate() const {
    std::lock_guard lock(refsMutex_);
    return commandDelegate_.lock();
}

void VLMPlugin::setWebViewEngine(std::weak_ptr<VLMWebViewEngineProtocol> engine) {
    std::lock_guard lock(refsMutex_);
    webViewEngine_ = std::move(engine);
}

void VLMPlugin::setViewController(std::weak_ptr<VLMViewController> controller) {
    std::lock_guard lock(refsMutex_);
    viewController_ = std::move(controller);
}

void VLMPlugin::setCommandDelegate(std::weak_ptr<VLMCommandDelegate> delegate) {
    std::lock_guard lock(refsMutex_);
    commandDelegate_ = std::move(delegate);
}

std::shared_ptr<platform::WebView> VLMPlugin::webView() const {
    auto engine = webViewEngine();
    return engine ? engine->engineWebView() : nullptr;
}

// The engine link is kept; only the controller and delegate links are dropped.
void VLMPlugin::dispose() {
    std::lock_guard lock(refsMutex_);
    viewController_.reset();
    commandDelegate_.reset();
}

std::optional<std::string> VLMPlugin::pluginLocalizedString(std::string_view key) const {
    auto bundle = platform::current().mainBundle().resourceBundle(className_);
    if (!bundle) return std::nullopt;
    return bundle->localizedString(key);
}

std::optional<std::string> VLMPlugin::pluginImageResource(std::string_view name) const {
    // The path is "<className>.bundle/<name>" in the main bundle, e.g. "Camera.bundle/flash.png".
    return platform::current().mainBundle().imagePath(className_ + ".bundle/" + std::string(name));
}

// Registry.

void VLMPluginRegistry::addFactory(std::string className, VLMPluginFactory factory) {
    std::lock_guard lock(mutex_);
    // Assigning by name replaces an earlier factory of the same name, so the last registration
    // wins.
    plugins_[std::move(className)] = std::move(factory);
}

void VLMPluginRegistry::addEngine(std::string className, VLMEngineFactory factory) {
    std::lock_guard lock(mutex_);
    engines_[std::move(className)] = std::move(factory);
}

bool VLMPluginRegistry::hasPlugin(const std::string& className) const {
    std::lock_guard lock(mutex_);
    return plugins_.contains(className);
}

bool VLMPluginRegistry::hasEngine(const std::string& className) const {
    std::lock_guard lock(mutex_);
    return engines_.contains(className);
}

std::shared_ptr<VLMPlugin> VLMPluginRegistry::create(
    const std::string& className, std::weak_ptr<VLMWebViewEngineProtocol> engine) const {
    VLMPluginFactory factory;
    {
        std::lock_guard lock(mutex_);
        auto it = plugins_.find(className);
        if (it == plugins_.end()) return nullptr;
        // The factory is copied out so it runs unlocked; a factory that calls back into the
        // registry would otherwise deadlock on the non-recursive mutex.
        factory = it->second;
    }
    auto plugin = factory(std::move(engine));
    // Only an empty name is filled, so a plugin the factory named itself keeps its name; one built
    // by add<P> and registered as "Camera" becomes "Camera".
    if (plugin && plugin->className().empty()) plugin->setClassName(className);
    return plugin;
}

std::shared_ptr<VLMWebViewEngineProtocol> VLMPluginRegistry::createEngine(
    const std::string& className, platform::Rect frame,
    const std::optional<platform::WebViewConfiguration>& configuration) const {
    VLMEngineFactory factory;
    {
        std::lock_guard lock(mutex_);
        auto it = engines_.find(className);
        if (it == engines_.end()) return nullptr;
        factory = it->second;
    }
    auto engine = factory(frame, configuration);
    // Only engines that are also plugins have a class name to set; others pass through untouched.
    if (auto plugin = std::dynamic_pointer_cast<VLMPlugin>(engine);
        plugin && plugin->className().empty())
        plugin->setClassName(className);
    return engine;
}

std::shared_ptr<VLMPluginRegistry> VLMPluginRegistry::shared() {
    // Built once, on the first call, by thread-safe static initialisation; every caller shares the
    // same instance.
    static auto registry = std::make_shared<VLMPluginRegistry>();
    return registry;
}

}  // namespace velmora
