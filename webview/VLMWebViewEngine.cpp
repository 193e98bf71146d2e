/*
 * Drives one platform web view for the host: it reads the host settings to choose file mode or
 * application-scheme mode, builds the web view configuration (preferences, user agent, the
 * "velmora" message channel, and the scheme handler in application-scheme mode), and recreates the
 * web view with it during plugin start-up. Loads are routed by mode, file URLs being rewritten to
 * the assets URL when an application scheme is used. Every navigation is put to a vote of all
 * plugins, and the engine acts as navigation delegate to reload lost content, post page
 * notifications and load the configured error page once on failure. Script messages on the channel
 * become commands for the host's command queue.
 */
#include "webview/VLMWebViewEngine.h"

#include <sys/utsname.h>

#include <array>

#include "bridge/VLMCommandQueue.h"
#include "host/VLMLog.h"
#include "host/VLMURL.h"
#include "host/VLMViewController.h"
#include "platform/Platform.h"
#include "webview/VLMURLSchemeHandler.h"
#include "webview/VLMWebViewUIDelegate.h"

namespace velmora {
namespace {

// Schemes the web view loads by itself; an application scheme cannot take them over.
bool webViewHandlesScheme(const std::string& scheme) {
    // A configured scheme matching one of these is replaced by "app", because the web view would
    // never pass its requests to a custom handler.
    static constexpr std::array<std::string_view, 10> kHandled = {
        "http", "https", "file", "about", "data", "blob", "ws", "wss", "ftp", "javascript"};
    std::string lower = VLMSettings::lowercased(scheme);
    for (auto handled : kHandled)
        if (lower == handled) return true;
    return false;
}

std::string osVersion() {
    struct utsname name {};
    // On failure the load-error page shows "unknown" as the version.
    if (uname(&name) != 0) return "unknown";
    return std::string(name.sysname) + " " + name.release;
}

// The query (without "?") and fragment (without "#") of a URL text.
std::optional<std::string> queryOf(const std::string& url) {
    size_t hash = url.find('#');
    size_t question = url.find('?');
    // A "?" after the "#" belongs to the fragment, so "a#b?c" has no query; "x?q=1#f" gives "q=1".
    if (question == std::string::npos || (hash != std::string::npos && question > hash))
        return std::nullopt;
    return url.substr(question + 1,
                      hash == std::string::npos ? std::string::npos : hash - question - 1);
}

std::optional<std::string> fragmentOf(const std::string& url) {
    size_t hash = url.find('#');
    if (hash == std::string::npos) return std::nullopt;
    return url.substr(hash + 1);
}

std::string folderURLOf(const std::string& fileURL) {
    std::string base = fileURL.substr(0, fileURL.find_first_of("?#"));
    return base.substr(0, base.rfind('/') + 1);
}

}  // namespace

// Process pool factory.

VLMWebViewProcessPoolFactory::VLMWebViewProcessPoolFactory()
    : sharedPool_(platform::current().createProcessPool()) {}

VLMWebViewProcessPoolFactory& VLMWebViewProcessPoolFactory::sharedFactory() {
    // One pool for the process, shared by every engine created without its own configuration.
    static VLMWebViewProcessPoolFactory factory;  // created once, thread-safely
    return factory;
}

// Engine.

VLMWebViewEngine::VLMWebViewEngine(
    platform::Rect frame, const std::optional<platform::WebViewConfiguration>& configuration)
    : configuration_(configuration),
      engineWebView_(platform::current().createWebView(
          frame, configuration.value_or(platform::WebViewConfiguration{}))) {}

VLMWebViewEngine::~VLMWebViewEngine() = default;

void VLMWebViewEngine::registerIn(VLMPluginRegistry& registry, const std::string& className) {
    registry.addEngine(className, [](platform::Rect frame,
                                     const std::optional<platform::WebViewConfiguration>& c) {
        return std::make_shared<VLMWebViewEngine>(frame, c);
    });
}

const VLMActionTable& VLMWebViewEngine::actionTable() const {
    static const auto table = VLMActionTable::of<VLMWebViewEngine>(
        {{"allowsBackForwardNavigationGestures",
          &VLMWebViewEngine::allowsBackForwardNavigationGestures}});
    return table;
}

void VLMWebViewEngine::pluginInitialize() {
    auto host = viewController();
    VLMSettingsPtr settings = host ? host->settings() : nullptr;

    // Mode.
    std::optional<std::string> scheme;
    if (settings) {
        if (auto value = settings->velmoraSettingForKey("scheme"); value && value->is_string())
            scheme = std::string(value->get_string());
    }
    // No scheme setting, or the literal "file", keeps file mode; anything else switches to
    // application-scheme mode.
    vlmIsFileScheme_ = !scheme || *scheme == "file";
    if (!vlmIsFileScheme_) {
        std::string appScheme = webViewHandlesScheme(*scheme) ? "app" : *scheme;
        // settings is non-null here: scheme can only have been set inside the settings branch
        // above.
        std::string hostname = settings->stringSettingForKey("hostname", "localhost");
        if (host) host->appScheme = appScheme;
        assetsURL_ = formatMessage("%@://%@", appScheme, hostname);
    }

    platform::WebViewConfiguration configuration = createConfigurationFromSettings(settings.get());

    // The channel holds the engine weakly, so the web view never keeps the engine alive.
    std::weak_ptr<VLMPlugin> weakSelf = weak_from_this();
    // The channel name must match the one the page library posts to; the command arrives as the
    // message body's text.
    configuration.messageHandlers["velmora"] = [weakSelf](const std::string&,
                                                          const platform::ScriptMessageBody& body) {
        if (auto self = std::static_pointer_cast<VLMWebViewEngine>(weakSelf.lock()))
            self->didReceiveScriptMessage(body);
    };
    if (assetsURL_) {
        // The flag true on the user script is passed through to the platform; the assignment
        // exposes the assets base to page scripts.
        configuration.userScripts.push_back(platform::UserScript{
            formatMessage("window.VLM_ASSETS_URL = '%@';", *assetsURL_), true});
        schemeHandler_ = std::make_shared<VLMURLSchemeHandler>(host);
        // The handler is registered under the possibly replaced scheme, the same one stored on the
        // host and used by the navigation filter.
        configuration.schemeHandlers[*host->appScheme] = schemeHandler_;
    }
    if (settings) {
        configuration.preferences["InspectableWebview"] =
            settings->velmoraBoolSettingForKey("InspectableWebview", false);
        if (auto agent = settings->velmoraSettingForKey("OverrideUserAgent");
            agent && agent->is_string())
            configuration.customUserAgent = std::string(agent->get_string());
    }

    platform::Rect frame =
        engineWebView_ ? engineWebView_->frame() : platform::current().screenBounds();
    // The web view made in the constructor is replaced by one built from the full configuration,
    // keeping its frame; configuration cannot be changed on an existing web view.
    engineWebView_ = platform::current().createWebView(frame, configuration);
    // An aliasing pointer: it shares the engine's ownership while pointing at its delegate base,
    // so the web view keeps the engine alive as its delegate.
    std::shared_ptr<platform::WebViewNavigationDelegate> asDelegate(
        shared_from_this(), static_cast<platform::WebViewNavigationDelegate*>(this));
    engineWebView_->setNavigationDelegate(asDelegate);
    // Dialogs titled with the application's name; windows the page opens are decided by this
    // engine's navigation vote as well.
    uiDelegate_ = VLMWebViewUIDelegate::fromSettings(settings.get(), asDelegate);
    engineWebView_->setUIDelegate(uiDelegate_);
    // Runtime preferences are applied after creation because they are set on the web view, not in
    // its configuration.
    if (settings) updateSettings(settings->snapshot());

    VLMLogf("%@", "VLMWebViewEngine will reload WKWebView if required on resume");
    // Held as a member so the subscription lasts as long as the engine; the weak capture lets the
    // engine be destroyed first.
    foregroundObserver_ = platform::notificationCenter().subscribe(
        std::string(platform::kApplicationWillEnterForeground),
        [weakSelf](const platform::Notification&) {
            if (auto self = std::static_pointer_cast<VLMWebViewEngine>(weakSelf.lock()))
                self->onAppWillEnterForeground();
        });
    VLMLog("Using WKWebView");
}

platform::WebViewConfiguration VLMWebViewEngine::createConfigurationFromSettings(
    const VLMSettings* settings) const {
    platform::WebViewConfiguration configuration;
    // A caller-provided configuration is copied whole, process pool included; only otherwise is
    // the shared pool used.
    if (configuration_)
        configuration = *configuration_;
    else
        configuration.processPool =
            VLMWebViewProcessPoolFactory::sharedFactory().sharedProcessPool();
    if (!settings) return configuration;

    json::object& prefs = configuration.preferences;
    prefs["AllowInlineMediaPlayback"] =
        settings->velmoraBoolSettingForKey("AllowInlineMediaPlayback", false);

    std::string media = "all";
    auto mediaSetting = settings->velmoraSettingForKey("MediaTypesRequiringUserActionForPlayback");
    // An absent or non-string value becomes empty text, which fails the check below, logs the
    // message and keeps "all".
    std::string_view mediaText = mediaSetting && mediaSetting->is_string()
                                     ? std::string_view(mediaSetting->get_string())
                                     : std::string_view();
    if (mediaText == "none" || mediaText == "audio" || mediaText == "video" || mediaText == "all") {
        media = std::string(mediaText);
    } else {
        VLMLog(
            "Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to "
            "default value of "
            "\"all\" types.");
    }
    prefs["MediaTypesRequiringUserActionForPlayback"] = media;

    prefs["SuppressesIncrementalRendering"] =
        settings->velmoraBoolSettingForKey("SuppressesIncrementalRendering", false);
    bool airPlay = settings->velmoraBoolSettingForKey("MediaPlaybackAllowsAirPlay", true);
    // The newer key, when present at all, overrides the older "MediaPlaybackAllowsAirPlay"; both
    // default to true.
    if (settings->velmoraSettingForKey("AllowsAirPlayForMediaPlayback"))
        airPlay = settings->velmoraBoolSettingForKey("AllowsAirPlayForMediaPlayback", true);
    prefs["AllowsAirPlayForMediaPlayback"] = airPlay;

    auto append = settings->velmoraSettingForKey("AppendUserAgent");
    // Appending is skipped when a full override is set, since pluginInitialize replaces the whole
    // user agent then. Example: "Base" plus "MyApp" gives "Base MyApp".
    if (!settings->velmoraSettingForKey("OverrideUserAgent") && append && append->is_string()) {
        std::string appended(append->get_string());
        std::string& current = configuration.applicationNameForUserAgent;
        current = current.empty() ? appended : formatMessage("%@ %@", current, appended);
    }

    std::string contentMode = settings->stringSettingForKey("PreferredContentMode");
    // Any other value leaves the preference unset so the platform default applies.
    if (contentMode == "mobile" || contentMode == "desktop")
        prefs["PreferredContentMode"] = contentMode;
    prefs["LimitsNavigationsToAppBoundDomains"] =
        settings->velmoraBoolSettingForKey("LimitsNavigationsToAppBoundDomains", false);
    return configuration;
}

void VLMWebViewEngine::updateSettings(const json::object& settings) {
    if (!engineWebView_) return;
    VLMSettings store;
    // Copying into a settings store gives the typed, defaulted getters used below for a plain JSON
    // object.
    for (const auto& [name, value] : settings) store.setVelmoraSetting(value, name);
    json::object prefs;
    prefs["MinimumFontSize"] = store.velmoraFloatSettingForKey("MinimumFontSize", 0);
    prefs["DisallowOverscroll"] = store.velmoraBoolSettingForKey("DisallowOverscroll", false);
    prefs["WKWebViewDecelerationSpeed"] =
        store.stringSettingForKey("WKWebViewDecelerationSpeed") == "fast" ? "fast" : "normal";
    prefs["AllowBackForwardNavigationGestures"] =
        store.velmoraBoolSettingForKey("AllowBackForwardNavigationGestures", false);
    prefs["Allow3DTouchLinkPreview"] =
        store.velmoraBoolSettingForKey("Allow3DTouchLinkPreview", true);
    engineWebView_->updatePreferences(prefs);
}

void VLMWebViewEngine::allowsBackForwardNavigationGestures(const VLMInvokedUrlCommand& command) {
    bool allow = command.argumentAtIndex<bool>(0, false);
    json::object prefs;
    prefs["AllowBackForwardNavigationGestures"] = allow;
    if (engineWebView_) engineWebView_->updatePreferences(prefs);
}

// Loading.

bool VLMWebViewEngine::canLoadRequest(const VLMURLRequest& request) const {
    // Non-file URLs always pass; file URLs only when the current web view supports loading them.
    return !isFileURL(request.url) || (engineWebView_ && engineWebView_->canLoadFileURLs());
}

void VLMWebViewEngine::loadRequest(const VLMURLRequest& request) {
    if (!engineWebView_) return;
    if (!canLoadRequest(request)) {
        // The page is loaded without a base URL, so decidePolicy lets its about:blank navigation
        // through.
        loadHTMLString(
            formatMessage(
                "<!doctype html><title>Error</title><div style='font-size:2em'>   <p>The WebView "
                "engine '%@' is unable to load the request: %@</p>   <p>Most likely the cause of "
                "the error is that the loading of file urls is not supported in iOS %@.</p></div>",
                "VLMWebViewEngine", request.url, osVersion()),
            std::nullopt);
        return;
    }
    if (!isFileURL(request.url)) {
        engineWebView_->loadRequest(request.url, request.timeoutInterval);
        return;
    }
    // File mode grants read access to the file's folder, so relative resources beside the page
    // load too.
    if (vlmIsFileScheme_) {
        engineWebView_->loadFileURL(request.url, folderURLOf(request.url));
        return;
    }

    // Application-scheme mode: the file is served under the application scheme.
    auto host = viewController();
    auto delegate = commandDelegate();
    std::string startPage = host ? host->startPage().value_or("index.html") : "index.html";
    std::optional<std::string> startFilePath;
    if (delegate)
        startFilePath = delegate->pathForResource(percentDecode(pathOfRelativeURL(startPage)));
    std::string filePath = filePathOfURL(request.url).value_or("");
    std::string url = *assetsURL_ + percentEncode(filePath, URLAllowedCharacters::Path);
    if (startFilePath && filePath == *startFilePath)
        url = formatMessage("%@/%@", *assetsURL_, startPage);
    // Query and fragment are resolved as relative references against the rewritten URL, so they
    // survive the rewrite; if resolving fails, the URL stays as it was.
    if (auto query = queryOf(request.url)) url = resolveURL("?" + *query, url).value_or(url);
    if (auto fragment = fragmentOf(request.url))
        url = resolveURL("#" + *fragment, url).value_or(url);
    engineWebView_->loadRequest(url, request.timeoutInterval);
}

void VLMWebViewEngine::loadHTMLString(const std::string& html,
                                      const std::optional<std::string>& baseURL) {
    if (!engineWebView_) return;
    // Only loads without a base URL show up as about:blank, the case decidePolicy lets through
    // once.
    htmlLoadPending_ = !baseURL;
    engineWebView_->loadHTMLString(html, baseURL);
}

void VLMWebViewEngine::evaluateJavaScript(const std::string& javaScript,
                                          platform::ScriptCompletion completion) {
    if (engineWebView_)
        engineWebView_->evaluateJavaScript(javaScript, std::move(completion));
    else if (completion)
        completion(platform::ScriptResult{std::nullopt, std::string("no web view")});
}

std::optional<std::string> VLMWebViewEngine::URL() const {
    return engineWebView_ ? engineWebView_->URL() : std::nullopt;
}

void VLMWebViewEngine::updateWithInfo(const VLMWebViewEngineInfo& info) {
    if (!engineWebView_) return;
    for (const auto& [name, handler] : info.scriptMessageHandlers)
        engineWebView_->addScriptMessageHandler(name, handler);
    // A delegate passed in replaces the engine as navigation delegate, which takes the plugin vote
    // out of the path.
    if (info.navigationDelegate) {
        extraNavigationDelegate_ = info.navigationDelegate;
        engineWebView_->setNavigationDelegate(info.navigationDelegate);
    }
    if (info.uiDelegate) {
        uiDelegate_ = info.uiDelegate;
        engineWebView_->setUIDelegate(info.uiDelegate);
    }
    if (info.webViewPreferences) updateSettings(*info.webViewPreferences);
}

// Reloading lost content.

bool VLMWebViewEngine::shouldReloadWebView(const std::optional<std::string>& url,
                                           const std::optional<std::string>& title) {
    // A missing title marks content that was lost while in the background; a page still at
    // about:blank is reloaded as well.
    return !title || (url && *url == "about:blank");
}

bool VLMWebViewEngine::shouldReloadWebView() const {
    return engineWebView_ && shouldReloadWebView(engineWebView_->URL(), engineWebView_->title());
}

void VLMWebViewEngine::onAppWillEnterForeground() {
    if (!shouldReloadWebView()) return;
    VLMLogf("%@", "VLMWebViewEngine reloading!");
    engineWebView_->reload();
}

// The command channel.

void VLMWebViewEngine::didReceiveScriptMessage(const platform::ScriptMessageBody& body) {
    // The page library posts the command's JSON text (WebKit copies text much faster); pages
    // that post the command array itself keep working.
    auto commandArray = parseJSON(body.text, true);
    // The second parseJSON argument is passed through as is; a body that does not parse is logged
    // and dropped, never executed.
    if (!commandArray) {
        VLMLog("ERROR: A command posted on the \"velmora\" channel is not JSON; dropped.");
        return;
    }
    auto command = VLMInvokedUrlCommand::commandFromJson(std::move(*commandArray));
    auto host = viewController();
    // Commands that fail to build, or that arrive after the host is gone, are dropped without a
    // word.
    if (command && host) host->commandQueue()->execute(*command);
}

// Navigation.

bool VLMWebViewEngine::defaultResourcePolicyForURL(const std::string& url) {
    return isFileURL(url);
}

void VLMWebViewEngine::decidePolicy(const platform::NavigationAction& action,
                                    std::function<void(platform::NavigationPolicy)> decide) {
    // The engine's own inline pages (the start-page and load errors) have no URL a plugin could
    // allow; they must show whatever the votes on web pages are.
    if (htmlLoadPending_ && action.requestURL == "about:blank") {
        htmlLoadPending_ = false;
        return decide(platform::NavigationPolicy::Allow);
    }
    auto host = viewController();
    bool anyVoted = false;
    if (host) {
        auto request = VLMURLRequest::requestWithURL(action.requestURL);
        if (!action.mainDocumentURL.empty()) request.mainDocumentURL = action.mainDocumentURL;
        // A snapshot: a plugin may be created while another one votes.
        auto plugins = host->pluginObjects();
        for (const auto& [name, plugin] : plugins) {
            // An empty vote abstains; the first plugin voting false cancels at once, and later
            // plugins are not asked.
            auto vote = plugin->shouldOverrideLoadWithRequest(request, action.type);
            if (!vote) continue;
            anyVoted = true;
            if (!*vote) return decide(platform::NavigationPolicy::Cancel);
        }
    }
    // Reached when no plugin voted false: any vote means all voters allowed; with none, only file
    // URLs load by default.
    if (anyVoted || defaultResourcePolicyForURL(action.requestURL))
        return decide(platform::NavigationPolicy::Allow);
    // Without a navigation filter nothing ever votes for the application's own pages, and the
    // window would stay empty without a word.
    if (host && host->appScheme && action.requestURL.rfind(*host->appScheme + ":", 0) == 0) {
        VLMLogf(
            "No plugin allowed the navigation to %@; map VLMIntentAndNavigationFilter as a "
            "start-up plugin in config.xml to load the application's pages.",
            action.requestURL);
    }
    // Every navigation cancelled for lack of votes is announced as an open-URL request, so
    // listeners may handle it outside the web view.
    platform::notificationCenter().post(std::string(kVLMPluginHandleOpenURLNotification), nullptr,
                                        action.requestURL);
    decide(platform::NavigationPolicy::Cancel);
}

void VLMWebViewEngine::didStartProvisionalNavigation() {
    // Posted with the web view as sender, so plugins can reset their per-page state before the new
    // page starts.
    platform::notificationCenter().post(std::string(kVLMPluginResetNotification),
                                        engineWebView_.get(), engineWebView_);
}

void VLMWebViewEngine::didFinishNavigation() {
    // A successful load clears the error-page guard, allowing a later failure to show the error
    // page again.
    loadingErrorPage_ = false;
    platform::notificationCenter().post(std::string(kVLMPageDidLoadNotification),
                                        engineWebView_.get(), engineWebView_);
}

void VLMWebViewEngine::didFailNavigation(const std::string& error, bool) {
    failedNavigation(error);
}

void VLMWebViewEngine::failedNavigation(const std::string& error) {
    std::string message = formatMessage("Failed to load webpage with error: %@", error);
    VLMLog(message);
    auto host = viewController();
    auto errorURL = host ? host->errorURL() : std::nullopt;
    // A failing error page would otherwise be loaded again and again.
    if (!errorURL || loadingErrorPage_ || !engineWebView_) return;
    // The message goes into the query of the configured error URL, replacing any query it had, for
    // example "error.html?error=Failed%20to%20load...".
    auto url =
        resolveURL("?error=" + percentEncode(message, URLAllowedCharacters::Fragment), *errorURL);
    if (!url) return;
    VLMLog(*url);
    loadingErrorPage_ = true;
    engineWebView_->loadRequest(*url, VLMURLRequest{}.timeoutInterval);
}

void VLMWebViewEngine::webContentProcessDidTerminate() {
    // A crashed content process leaves a blank view, so the current page is reloaded at once.
    if (engineWebView_) engineWebView_->reload();
}

}  // namespace velmora
