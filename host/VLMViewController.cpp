/*
 * Hosts a web view engine inside a lazily created view, loads config.xml into settings, the plugin
 * map and the start page, and creates and registers plugins on demand. The first view() call runs
 * viewDidLoad, which loads settings, builds the launch view and the engine's web view, starts the
 * start-up plugins, and then loads the start page or an error page. __init must run once the
 * object is owned by a shared_ptr; it builds the command queue and delegate and subscribes to
 * application notifications through weak pointers. The page-load notification later reveals the
 * web view and fades out the launch view.
 */
#include "host/VLMViewController.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/VLMConfigParser.h"
#include "host/VLMLog.h"
#include "host/VLMTimer.h"
#include "host/VLMURL.h"

namespace velmora {
namespace fs = std::filesystem;

namespace {

// Applied to the request for the start page and to the reload of a blank page.
constexpr double kStartPageTimeoutSeconds = 20.0;
// Lower bound for the splash fade, in milliseconds; smaller or missing settings are raised to it.
constexpr double kMinimumFadeMilliseconds = 250.0;
// Opaque white, used when the bundle has no BackgroundColor.
constexpr platform::Color kSystemBackgroundColor{255, 255, 255, 255};

VLMURLRequest startPageRequest(const std::string& url) {
    VLMURLRequest request = VLMURLRequest::requestWithURL(url);
    request.timeoutInterval = kStartPageTimeoutSeconds;
    return request;
}

}  // namespace

VLMViewController::VLMViewController(std::shared_ptr<VLMPluginRegistry> registry)
    : registry_(std::move(registry)) {}

// A second call does nothing. weak_from_this is empty unless a shared_ptr already owns the object,
// and then no callback below can ever reach it.
void VLMViewController::__init() {
    if (initialized_) return;
    std::weak_ptr<VLMViewController> weakSelf = weak_from_this();
    // The delegate picks up the queue when it is created: queue first.
    commandQueue_ = std::make_shared<VLMCommandQueue>(weakSelf);
    commandDelegate_ = std::make_shared<VLMCommandDelegateImpl>(weakSelf);

    auto& centre = platform::notificationCenter();
    // Each subscription holds only weakSelf and a member pointer, so the notification centre never
    // keeps the controller alive, and a notification after destruction does nothing. The tokens in
    // observers_ end the subscriptions.
    auto observe = [&](std::string_view name, void (VLMViewController::*handler)()) {
        observers_.push_back(centre.subscribe(std::string(name), [weakSelf, handler](const auto&) {
            if (auto self = weakSelf.lock()) ((*self).*handler)();
        }));
    };
    observe(platform::kApplicationWillTerminate, &VLMViewController::onAppWillTerminate);
    observe(platform::kApplicationWillResignActive, &VLMViewController::onAppWillResignActive);
    observe(platform::kApplicationDidBecomeActive, &VLMViewController::onAppDidBecomeActive);
    observe(platform::kApplicationWillEnterForeground,
            &VLMViewController::onAppWillEnterForeground);
    observe(platform::kApplicationDidEnterBackground, &VLMViewController::onAppDidEnterBackground);
    observers_.push_back(centre.subscribe(std::string(kVLMPageDidLoadNotification),
                                          [weakSelf](const platform::Notification& n) {
                                              if (auto self = weakSelf.lock())
                                                  self->onWebViewPageDidLoad(n);
                                          }));

    // Read once here from Info.plist; supportsOrientation and supportedInterfaceOrientations only
    // consult this list.
    supportedOrientations_ =
        parseInterfaceOrientations(platform::current().mainBundle().objectForInfoDictionaryKey(
            "UISupportedInterfaceOrientations"));
    initialized_ = true;
}

// Subscriptions end first, so no notification arrives mid-teardown, and a pending splash timer is
// cancelled so its callback cannot run. Queue and plugins are disposed before the engine is given
// "about:blank" as HTML and the web view leaves its parent.
VLMViewController::~VLMViewController() {
    observers_.clear();
    if (splashTimer_ && platform::hasCurrent()) platform::runLoop().cancel(splashTimer_);
    if (commandQueue_) commandQueue_->dispose();
    for (auto& [name, plugin] : pluginObjects_) plugin->dispose();
    if (webViewEngine_) webViewEngine_->loadHTMLString("about:blank", std::nullopt);
    pluginObjects_.clear();
    if (webView_) webView_->removeFromSuperview();
    webViewEngine_.reset();
}

// Properties.

VLMSettingsPtr VLMViewController::settings() const {
    // Returns the shared pointer itself, so a caller keeps the settings it got even if
    // loadSettings later swaps in a new store.
    std::lock_guard lock(propertiesMutex_);
    return settings_;
}

std::string VLMViewController::wwwFolderName() const {
    std::lock_guard lock(propertiesMutex_);
    return wwwFolderName_.value_or("www");
}

void VLMViewController::setWwwFolderName(std::optional<std::string> folder) {
    std::lock_guard lock(propertiesMutex_);
    wwwFolderName_ = std::move(folder);
}

std::optional<std::string> VLMViewController::startPage() const {
    std::lock_guard lock(propertiesMutex_);
    return startPage_;
}

void VLMViewController::setStartPage(std::optional<std::string> page) {
    std::lock_guard lock(propertiesMutex_);
    startPage_ = std::move(page);
}

// Linear search by class name over pluginObjects_, which keeps plugins in registration order.
std::shared_ptr<VLMPlugin> VLMViewController::pluginObject(const std::string& className) const {
    for (const auto& [name, plugin] : pluginObjects_)
        if (name == className) return plugin;
    return nullptr;
}

std::shared_ptr<platform::WebView> VLMViewController::webView() const {
    return webViewEngine_ ? webViewEngine_->engineWebView() : nullptr;
}

// Configuration.

std::optional<std::string> VLMViewController::configFilePath() const {
    // An absolute name is used as it is, and any other name is looked up among the bundle's
    // resources; nothing comes back unless the result is an existing regular file.
    std::string name = configFile.value_or("config.xml");
    std::optional<std::string> path;
    if (fs::path(name).is_absolute())
        path = name;
    else
        path = platform::current().mainBundle().pathForResource(name);
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec)) return std::nullopt;
    return path;
}

void VLMViewController::parseSettingsWithParser(VLMXmlElementHandler& handler) {
    auto path = configFilePath();
    std::unique_ptr<VLMXmlReader> reader =
        path ? VLMXmlReader::createWithContentsOfFile(*path) : nullptr;
    if (!reader) {
        VLMLog("Failed to initialize XML parser.");
        return;
    }
    // The reader is stored in configParser_, so it outlives this call.
    configParser_ = std::move(reader);
    configParser_->parse(handler);
}

// Folder and start page set before this call win over config.xml; the config's start page fills
// only an empty slot, then "index.html" is the last fallback. Plugin instances from any earlier
// load are dropped, while the plugin map and settings are replaced by the parser's.
void VLMViewController::loadSettings() {
    VLMConfigParser parser;
    parseSettingsWithParser(parser);
    pluginsMap_ = parser.pluginsDict;
    startupPluginNames_ = parser.startupPluginNames;
    {
        std::lock_guard lock(propertiesMutex_);
        settings_ = parser.settings;
        if (!wwwFolderName_) wwwFolderName_ = "www";
        if (parser.startPage && !startPage_) startPage_ = parser.startPage;
        if (!startPage_) startPage_ = "index.html";
    }
    pluginObjects_.clear();
    pluginObjects_.reserve(20);
}

// Four cases in order: a page with "://" is used as it is; a folder with "://" is joined as folder
// + "/" + page; a .bundle or .framework folder is looked up in the main bundle; otherwise the
// delegate finds the decoded path. Example "index.html?x=1": "index.html" becomes a file URL, and
// resolving "?x=1" against it restores the query; if resolving fails, the bare file URL is used.
std::optional<std::string> VLMViewController::appUrl() const {
    std::string page = startPage().value_or("");
    std::string folder = wwwFolderName();
    if (page.find("://") != std::string::npos) {
        if (!isValidURL(page)) return std::nullopt;
        return page;
    }
    if (folder.find("://") != std::string::npos) {
        std::string url = folder + "/" + page;
        if (!isValidURL(url)) return std::nullopt;
        return url;
    }
    if (folder.find(".bundle") != std::string::npos ||
        folder.find(".framework") != std::string::npos) {
        auto path = platform::current().mainBundle().pathForResource(page, {}, folder);
        if (!path) return std::nullopt;
        return fileURLWithPath(*path);
    }
    auto path = commandDelegate_->pathForResource(percentDecode(pathOfRelativeURL(page)));
    if (!path) return std::nullopt;
    std::string fileURL = fileURLWithPath(*path);
    size_t queryOrFragment = page.find_first_of("?#");
    if (queryOrFragment == std::string::npos) return fileURL;
    return resolveURL(page.substr(queryOrFragment), fileURL).value_or(fileURL);
}

// Relative text is looked up without its query and fragment, so neither appears in the returned
// file URL.
std::optional<std::string> VLMViewController::errorURL() const {
    auto value = settings()->velmoraSettingForKey("ErrorUrl");
    if (!value || !value->is_string()) return std::nullopt;
    std::string text(value->get_string());
    if (text.find("://") != std::string::npos) {
        if (!isValidURL(text)) return std::nullopt;
        return text;
    }
    auto path = commandDelegate_->pathForResource(percentDecode(pathOfRelativeURL(text)));
    if (!path) return std::nullopt;
    return fileURLWithPath(*path);
}

// Start-up.

std::shared_ptr<platform::View> VLMViewController::view() {
    // view_ is set before viewDidLoad runs, so the view() calls inside createLaunchView and
    // createGapView return it instead of recursing.
    if (!view_) {
        view_ = platform::current().createView(platform::current().screenBounds());
        viewDidLoad();
    }
    return view_;
}

// Settings come first because the engine choice and the start page read them. The launch view is
// added first and the web view is then sent behind it, so the launch view covers it.
void VLMViewController::viewDidLoad() {
    loadSettings();
    if (!launchView_) createLaunchView();
    if (!webView_) createGapView();

    // Each start-up plugin is timed alone and all are timed together; names without a plugin-map
    // entry only produce empty timings.
    if (!startupPluginNames_.empty()) {
        VLMTimer::start("TotalPluginStartup");
        for (const std::string& name : startupPluginNames_) {
            VLMTimer::start(name);
            getCommandInstance(name);
            VLMTimer::stop(name);
        }
        VLMTimer::stop("TotalPluginStartup");
    }

    if (auto url = appUrl()) {
        VLMURLRequest request = startPageRequest(*url);
        if (webViewEngine_) webViewEngine_->loadRequest(request);
    } else {
        // With wwwFolderName "www" and start page "main.html" the message reads "ERROR: Start Page
        // at 'www/main.html' was not found.". It is percent-encoded and resolved as "?error=..."
        // against ErrorUrl; without an error page it is shown as inline HTML.
        std::string message = formatMessage("ERROR: Start Page at '%@/%@' was not found.",
                                            wwwFolderName(), startPage().value_or(""));
        VLMLog(message);
        auto error = errorURL();
        std::optional<std::string> errorPage;
        if (error)
            errorPage =
                resolveURL("?error=" + percentEncode(message, URLAllowedCharacters::Path), *error);
        if (errorPage) {
            VLMLog(*errorPage);
            if (webViewEngine_)
                webViewEngine_->loadRequest(VLMURLRequest::requestWithURL(*errorPage));
        } else if (webViewEngine_) {
            webViewEngine_->loadHTMLString(formatMessage("<html><body> %@ </body></html>", message),
                                           std::nullopt);
        }
    }

    const platform::Bundle& bundle = platform::current().mainBundle();
    platform::Color pageColor =
        bundle.namedColor("BackgroundColor").value_or(kSystemBackgroundColor);
    // The splash colour falls back to the page colour, which falls back to white.
    platform::Color launchColor =
        bundle.namedColor("SplashScreenBackgroundColor").value_or(pageColor);
    if (webView_) webView_->setBackgroundColor(pageColor);
    if (launchView_) launchView_->setBackgroundColor(launchColor);
}

std::shared_ptr<VLMWebViewEngineProtocol> VLMViewController::initWebViewEngine(
    const std::string& className, platform::Rect bounds) {
    return registry_->createEngine(className, bounds, configuration());
}

// The engine named by VelmoraWebViewEngine is tried first and dropped when it cannot load the app
// URL (an empty URL when there is none); the engine named by VelmoraDefaultWebViewEngine, default
// "VLMWebViewEngine", is then created. An engine that is also a plugin is registered under
// chosenName, even when the fallback was the one created.
std::shared_ptr<platform::WebView> VLMViewController::newVelmoraViewWithFrame(
    platform::Rect bounds) {
    auto s = settings();
    std::string fallbackName =
        s->stringSettingForKey("VelmoraDefaultWebViewEngine", "VLMWebViewEngine");
    std::string chosenName = s->stringSettingForKey("VelmoraWebViewEngine", fallbackName);

    std::shared_ptr<VLMWebViewEngineProtocol> engine;
    if (registry_->hasEngine(chosenName)) {
        engine = initWebViewEngine(chosenName, bounds);
        auto url = appUrl();
        if (engine && !engine->canLoadRequest(VLMURLRequest::requestWithURL(url.value_or(""))))
            engine.reset();
    }
    if (!engine) engine = initWebViewEngine(fallbackName, bounds);

    if (auto plugin = std::dynamic_pointer_cast<VLMPlugin>(engine))
        registerPlugin(plugin, chosenName);
    webViewEngine_ = engine;
    return engine ? engine->engineWebView() : nullptr;
}

void VLMViewController::createGapView() {
    auto v = view();
    // The web view is hidden until onWebViewPageDidLoad shows it.
    webView_ = newVelmoraViewWithFrame(v->frame());
    if (!webView_) {
        VLMLog("ERROR: No web view engine could be created.");
        return;
    }
    webView_->setHidden(true);
    webView_->setResizesWithParent(true);
    v->addSubview(webView_);
    v->sendSubviewToBack(webView_);
}

void VLMViewController::createLaunchView() {
    auto v = view();
    auto launch = platform::current().createView(v->frame());
    launch->setResizesWithParent(true);
    // The launch view starts fully transparent, with no animation.
    launch->animateAlpha(0, 0);
    // A launch "storyboard" here is artwork: an image resource of that name in the bundle.
    const platform::Bundle& bundle = platform::current().mainBundle();
    // Without UILaunchStoryboardName the launch view has no content view.
    if (auto name = bundle.stringForInfoDictionaryKey("UILaunchStoryboardName")) {
        launchContentView_ = platform::current().createView(v->frame());
        launchContentView_->setResizesWithParent(true);
        launchContentView_->setImage(bundle.imagePath(*name));
        launch->addSubview(launchContentView_);
    }
    launchView_ = launch;
    v->addSubview(launch);
}

void VLMViewController::showLaunchScreen(bool visible) {
    double ms =
        settings()->velmoraFloatSettingForKey("FadeSplashScreenDuration", kMinimumFadeMilliseconds);
    // The negated comparison also catches NaN; 100 becomes 250, and the duration is passed in
    // seconds.
    if (!(ms >= kMinimumFadeMilliseconds)) ms = kMinimumFadeMilliseconds;
    if (launchView_) launchView_->animateAlpha(visible ? 1.0 : 0.0, ms / 1000.0);
    // Focus moves to the web view only when the splash is hidden.
    if (!visible && webView_) webView_->becomeFirstResponder();
}

// The plugin gets weak links to this controller and the command delegate, so it never owns them.
// An existing entry of the same class is replaced, otherwise one is appended, and pluginInitialize
// runs only after the plugin is listed, so lookups made during initialisation find it.
void VLMViewController::registerPlugin(const std::shared_ptr<VLMPlugin>& plugin,
                                       const std::string& className) {
    if (!plugin) return;
    plugin->setViewController(weak_from_this());
    plugin->setCommandDelegate(std::weak_ptr<VLMCommandDelegate>(commandDelegate_));
    if (plugin->className().empty()) plugin->setClassName(className);
    auto existing = std::find_if(pluginObjects_.begin(), pluginObjects_.end(),
                                 [&](const auto& entry) { return entry.first == className; });
    if (existing != pluginObjects_.end())
        existing->second = plugin;
    else
        pluginObjects_.emplace_back(className, plugin);
    plugin->pluginInitialize();
}

// The lower-cased service name is mapped to the plugin's own class name before registration,
// replacing any earlier mapping.
void VLMViewController::registerPluginWithPluginName(const std::shared_ptr<VLMPlugin>& plugin,
                                                     const std::string& pluginName) {
    if (!plugin) return;
    std::string className = plugin->className();
    std::string service = VLMSettings::lowercased(pluginName);
    auto mapped = std::find_if(pluginsMap_.begin(), pluginsMap_.end(),
                               [&](const auto& entry) { return entry.first == service; });
    if (mapped != pluginsMap_.end())
        mapped->second = className;
    else
        pluginsMap_.emplace_back(service, className);
    registerPlugin(plugin, className);
}

// The service name is matched lower-cased, and an existing instance of the mapped class is reused.
// When the registry knows no plain class, "<CFBundleExecutable>.<class>" is tried.
std::shared_ptr<VLMPlugin> VLMViewController::getCommandInstance(const std::string& pluginName) {
    std::string service = VLMSettings::lowercased(pluginName);
    auto mapped = std::find_if(pluginsMap_.begin(), pluginsMap_.end(),
                               [&](const auto& entry) { return entry.first == service; });
    if (mapped == pluginsMap_.end()) return nullptr;
    if (auto existing = pluginObject(mapped->second)) return existing;
    const std::string className = mapped->second;  // registration may change the map

    std::weak_ptr<VLMWebViewEngineProtocol> engine = webViewEngine_;
    auto plugin = registry_->create(className, engine);
    if (!plugin) {
        if (auto executable =
                platform::current().mainBundle().stringForInfoDictionaryKey("CFBundleExecutable"))
            plugin = registry_->create(*executable + "." + className, engine);
    }
    if (!plugin) {
        VLMLogf("VLMPlugin class %@ (pluginName: %@) does not exist.", className, pluginName);
        return nullptr;
    }
    registerPlugin(plugin, className);
    return plugin;
}

// Only the first scheme of the first URL type is read; any other shape gives nothing.
std::optional<std::string> VLMViewController::appURLScheme() const {
    const json::value* types =
        platform::current().mainBundle().objectForInfoDictionaryKey("CFBundleURLTypes");
    if (!types || !types->is_array() || types->get_array().empty()) return std::nullopt;
    const json::value& first = types->get_array()[0];
    const json::value* schemes =
        first.is_object() ? first.get_object().if_contains("CFBundleURLSchemes") : nullptr;
    if (!schemes || !schemes->is_array() || schemes->get_array().empty()) return std::nullopt;
    const json::value& scheme = schemes->get_array()[0];
    if (!scheme.is_string()) return std::nullopt;
    return std::string(scheme.get_string());
}

void VLMViewController::onWebViewPageDidLoad(const platform::Notification&) {
    if (webView_) webView_->setHidden(false);
    auto s = settings();
    // AutoHideSplashScreen defaults to true. SplashScreenDelay is in milliseconds: 0 hides at
    // once, and 1500 hides after 1.5 seconds.
    if (!s->velmoraBoolSettingForKey("AutoHideSplashScreen", true)) return;
    double delayMs = s->velmoraFloatSettingForKey("SplashScreenDelay", 0);
    if (delayMs == 0) {
        showLaunchScreen(false);
        return;
    }
    std::weak_ptr<VLMViewController> weakSelf = weak_from_this();
    // The timer id is kept so the destructor can cancel it, and it is reset to 0 once the callback
    // has run.
    splashTimer_ = platform::runLoop().postAfter(delayMs / 1000.0, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->splashTimer_ = 0;
            self->showLaunchScreen(false);
        }
    });
}

// Orientation.

std::vector<int> VLMViewController::parseInterfaceOrientations(const json::value* names) {
    std::vector<int> result;
    if (names && names->is_array()) {
        for (const json::value& name : names->get_array()) {
            if (!name.is_string()) continue;
            std::string_view n = name.get_string();
            if (n == "UIInterfaceOrientationPortrait")
                result.push_back(VLMInterfaceOrientationPortrait);
            else if (n == "UIInterfaceOrientationPortraitUpsideDown")
                result.push_back(VLMInterfaceOrientationPortraitUpsideDown);
            else if (n == "UIInterfaceOrientationLandscapeLeft")
                result.push_back(VLMInterfaceOrientationLandscapeLeft);
            else if (n == "UIInterfaceOrientationLandscapeRight")
                result.push_back(VLMInterfaceOrientationLandscapeRight);
        }
    }
    if (result.empty()) result.push_back(VLMInterfaceOrientationPortrait);
    return result;
}

bool VLMViewController::supportsOrientation(int orientation) const {
    return std::find(supportedOrientations_.begin(), supportedOrientations_.end(), orientation) !=
           supportedOrientations_.end();
}

unsigned VLMViewController::supportedInterfaceOrientations() const {
    unsigned mask = 0;
    for (int o : {VLMInterfaceOrientationPortrait, VLMInterfaceOrientationPortraitUpsideDown,
                  VLMInterfaceOrientationLandscapeRight, VLMInterfaceOrientationLandscapeLeft})
        if (supportsOrientation(o)) mask |= 1u << o;
    return mask;
}

// Lifecycle.

bool VLMViewController::isUrlEmpty(const std::optional<std::string>& url) {
    // An absent URL, an empty one and "about:blank" all count as empty.
    return !url || url->empty() || *url == "about:blank";
}

// When the engine has no real page, the start page is loaded again; the result says whether the
// URL was empty before that reload.
bool VLMViewController::checkAndReinitViewUrl() {
    std::optional<std::string> current = webViewEngine_ ? webViewEngine_->URL() : std::nullopt;
    bool empty = isUrlEmpty(current);
    if (empty && webViewEngine_) {
        if (auto start = appUrl(); !isUrlEmpty(start))
            webViewEngine_->loadRequest(startPageRequest(*start));
    }
    return empty;
}

void VLMViewController::onAppWillResignActive() {
    checkAndReinitViewUrl();
    commandDelegate_->evalJs("velmora.fireDocumentEvent('resign');", false);
}

void VLMViewController::onAppWillEnterForeground() {
    checkAndReinitViewUrl();
    commandDelegate_->evalJs("velmora.fireDocumentEvent('resume');");
}

void VLMViewController::onAppDidBecomeActive() {
    checkAndReinitViewUrl();
    commandDelegate_->evalJs("velmora.fireDocumentEvent('active');");
}

void VLMViewController::onAppDidEnterBackground() {
    checkAndReinitViewUrl();
    commandDelegate_->evalJs("velmora.fireDocumentEvent('pause', null, true);", false);
}

// Everything under the sandbox's tmp folder is deleted, but tmp itself stays. The listing stops at
// the first iteration error, and each failed removal is logged without stopping the rest.
void VLMViewController::onAppWillTerminate() {
    const fs::path& tmp = platform::current().sandbox().tmp;
    std::vector<fs::path> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tmp, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    // Deepest first, so each folder is empty when its turn comes.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        std::error_code removeError;
        fs::remove(*it, removeError);
        if (removeError)
            VLMLogf("Failed to delete: %@ (error: %@)", it->string(), removeError.message());
    }
}

// View events.

void VLMViewController::postViewEvent(std::string_view name, std::any object) {
    platform::notificationCenter().post(std::string(name), nullptr, std::move(object));
}

void VLMViewController::viewWillAppear(bool) {
    postViewEvent(kVLMViewWillAppearNotification);
}
void VLMViewController::viewDidAppear(bool) {
    postViewEvent(kVLMViewDidAppearNotification);
}
void VLMViewController::viewWillDisappear(bool) {
    postViewEvent(kVLMViewWillDisappearNotification);
}
void VLMViewController::viewDidDisappear(bool) {
    postViewEvent(kVLMViewDidDisappearNotification);
}
void VLMViewController::viewWillLayoutSubviews() {
    postViewEvent(kVLMViewWillLayoutSubviewsNotification);
}
void VLMViewController::viewDidLayoutSubviews() {
    postViewEvent(kVLMViewDidLayoutSubviewsNotification);
}
void VLMViewController::viewWillTransitionToSize(platform::Size size) {
    // The new size travels as the notification's object.
    postViewEvent(kVLMViewWillTransitionToSizeNotification, size);
}

void VLMViewController::didReceiveMemoryWarning() {
    bool held = false;
    for (const auto& [name, plugin] : pluginObjects_) {
        if (plugin->hasPendingOperation) {
            VLMLogf(
                "Plugin '%@' has a pending operation, memory purge is delayed for "
                "didReceiveMemoryWarning.",
                plugin->className());
            held = true;
        }
    }
    // Counts a warning only when no plugin reports a pending operation.
    if (!held) ++memoryWarningsPassedOn_;
}

}  // namespace velmora
