/*
 * Declares the host view controller, its rotation-query interface and the names of the view-event
 * notifications it posts. A controller is built through create<T>(), which places it in a
 * shared_ptr before running __init(), so everything done there can rely on shared_from_this().
 * Afterwards the engine, command queue, command delegate and plugins are reached through the
 * VLMBridgeHost accessors. Plugins are held twice: as name/instance pairs and as name-to-name
 * pairs, with a separate list of startup names. Settings, web folder and start page share one
 * mutex, and that mutex guards nothing else.
 */
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/VLMBridgeHost.h"
#include "bridge/VLMCommandDelegateImpl.h"
#include "bridge/VLMCommandQueue.h"
#include "bridge/VLMPlugin.h"
#include "host/VLMSettings.h"
#include "host/VLMXmlReader.h"
#include "platform/Platform.h"

namespace velmora {

// Interface orientations (platform numbering) and their masks (1 << value).
enum VLMInterfaceOrientation : int {
    // Starts at 1, so Portrait's mask is 1 << 1 = 2 and LandscapeLeft's is 1 << 4 = 16.
    VLMInterfaceOrientationPortrait = 1,
    VLMInterfaceOrientationPortraitUpsideDown = 2,
    VLMInterfaceOrientationLandscapeRight = 3,
    VLMInterfaceOrientationLandscapeLeft = 4,
};

// Asked by other view controllers (the in-app browser) about rotation.
class VLMScreenOrientationDelegate {
public:
    // Virtual destructor so a controller can be destroyed through a pointer to this interface.
    virtual ~VLMScreenOrientationDelegate() = default;
    virtual unsigned supportedInterfaceOrientations() const = 0;
    virtual bool shouldAutorotate() const = 0;
};

// View-event notifications (posted after the event of the same name).
inline constexpr std::string_view kVLMViewWillAppearNotification = "VLMViewWillAppearNotification";
// Each constant's text is exactly its own name.
inline constexpr std::string_view kVLMViewDidAppearNotification = "VLMViewDidAppearNotification";
inline constexpr std::string_view kVLMViewWillDisappearNotification =
    "VLMViewWillDisappearNotification";
inline constexpr std::string_view kVLMViewDidDisappearNotification =
    "VLMViewDidDisappearNotification";
inline constexpr std::string_view kVLMViewWillLayoutSubviewsNotification =
    "VLMViewWillLayoutSubviewsNotification";
inline constexpr std::string_view kVLMViewDidLayoutSubviewsNotification =
    "VLMViewDidLayoutSubviewsNotification";
inline constexpr std::string_view kVLMViewWillTransitionToSizeNotification =
    "VLMViewWillTransitionToSizeNotification";

// The host: reads the configuration, creates the engine and the plugins, starts the page and
// relays the application's lifecycle to plugins and page. Owns the engine, queue, delegate
// and every plugin.
// Thread rules: main thread only, except settings(), wwwFolderName() and startPage(), which
// any thread may call.
class VLMViewController : public VLMBridgeHost,
                          public platform::RootViewController,
                          public VLMScreenOrientationDelegate,
                          public std::enable_shared_from_this<VLMViewController> {
public:
    // A controller of class T (this class or a subclass) with its one-time initialisation run.
    template <typename T = VLMViewController, typename... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        // make_shared must run first: shared_from_this() only works once a shared_ptr owns the
        // object, so the constructor itself cannot use it.
        auto controller = std::make_shared<T>(std::forward<Args>(args)...);
        // Runs after construction, so any virtual calls inside __init() reach T's overrides.
        controller->__init();
        return controller;
    }

    // Without an argument, the registry comes from VLMPluginRegistry::shared().
    explicit VLMViewController(
        std::shared_ptr<VLMPluginRegistry> registry = VLMPluginRegistry::shared());
    ~VLMViewController() override;
    // Declaring the copy operations as deleted also removes the implicit move operations, so the
    // controller is neither copyable nor movable and stays put inside its shared_ptr.
    VLMViewController(const VLMViewController&) = delete;
    VLMViewController& operator=(const VLMViewController&) = delete;

    // Called by create(); initialized() exposes the flag it is expected to set.
    void __init();  // NOLINT(bugprone-reserved-identifier): the one-time initialisation
    bool initialized() const { return initialized_; }

    // VLMBridgeHost.
    std::shared_ptr<VLMPlugin> getCommandInstance(const std::string& pluginName) override;
    // Returns a shared_ptr copy, so callers share ownership and the engine outlives a caller's use
    // even if the field is replaced.
    std::shared_ptr<VLMWebViewEngineProtocol> webViewEngine() const override {
        return webViewEngine_;
    }
    std::shared_ptr<VLMCommandQueue> commandQueue() const override { return commandQueue_; }
    std::shared_ptr<VLMCommandDelegate> commandDelegate() const override {
        return commandDelegate_;
    }
    VLMSettingsPtr settings() const override;
    std::string wwwFolderName() const override;

    // Properties.
    void setWwwFolderName(std::optional<std::string> folder);
    std::optional<std::string> startPage() const;
    void setStartPage(std::optional<std::string> page);
    // These three are plain public fields with no lock, unlike settings, web folder and start
    // page, so only the main thread may touch them.
    std::optional<std::string> configFile;
    std::optional<std::string> openURL;
    std::optional<std::string> appScheme;
    const std::vector<int>& supportedOrientations() const { return supportedOrientations_; }
    void setSupportedOrientations(std::vector<int> orientations) {
        supportedOrientations_ = std::move(orientations);
    }
    // A vector of pairs rather than a map: entries keep their stored order and lookups by name are
    // not indexed.
    const std::vector<std::pair<std::string, std::shared_ptr<VLMPlugin>>>& pluginObjects() const {
        return pluginObjects_;
    }
    std::shared_ptr<VLMPlugin> pluginObject(const std::string& className) const;
    const std::vector<std::pair<std::string, std::string>>& pluginsMap() const {
        return pluginsMap_;
    }
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
    std::shared_ptr<platform::View> launchView() const { return launchView_; }
    std::shared_ptr<platform::WebView> webView() const;
    const std::shared_ptr<VLMPluginRegistry>& registry() const { return registry_; }
    // Returns the same object as commandDelegate(), typed as the concrete implementation.
    std::shared_ptr<VLMCommandDelegateImpl> commandDelegateImpl() const { return commandDelegate_; }

    // Configuration and start-up.
    std::optional<std::string> configFilePath() const;
    void parseSettingsWithParser(VLMXmlElementHandler& handler);
    void loadSettings();
    std::optional<std::string> appUrl() const;
    std::optional<std::string> errorURL() const;
    virtual void viewDidLoad();
    std::shared_ptr<platform::WebView> newVelmoraViewWithFrame(platform::Rect bounds);
    // Takes the engine's class name as a string, so the engine type is chosen at run time.
    std::shared_ptr<VLMWebViewEngineProtocol> initWebViewEngine(const std::string& className,
                                                                platform::Rect bounds);
    // Answer a configuration to create engines with initWithFrame:configuration:.
    virtual std::optional<platform::WebViewConfiguration> configuration() const {
        // Returning nothing is the default; subclasses override this to supply a configuration.
        return std::nullopt;
    }
    void createGapView();
    void createLaunchView();
    void showLaunchScreen(bool visible);
    void registerPlugin(const std::shared_ptr<VLMPlugin>& plugin, const std::string& className);
    void registerPluginWithPluginName(const std::shared_ptr<VLMPlugin>& plugin,
                                      const std::string& pluginName);
    std::optional<std::string> appURLScheme() const;
    void onWebViewPageDidLoad(const platform::Notification& notification);

    // Orientation.
    static std::vector<int> parseInterfaceOrientations(const json::value* names);
    bool supportsOrientation(int orientation) const;
    unsigned supportedInterfaceOrientations() const override;
    // Always true in this class; the orientation mask alone limits rotation.
    bool shouldAutorotate() const override { return true; }

    // Lifecycle.
    static bool isUrlEmpty(const std::optional<std::string>& url);
    bool checkAndReinitViewUrl();
    void onAppWillResignActive();
    void onAppWillEnterForeground();
    void onAppDidBecomeActive();
    void onAppDidEnterBackground();
    void onAppWillTerminate();

    // platform::RootViewController.
    std::shared_ptr<platform::View> view() override;
    // Reads view_ directly and does not call view(), so asking never creates the view.
    bool isViewLoaded() const { return view_ != nullptr; }
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(platform::Size size) override;
    void didReceiveMemoryWarning() override;
    // How many memory warnings reached the base behaviour (none held back).
    int memoryWarningsPassedOn() const { return memoryWarningsPassedOn_; }

private:
    // The object travels with the notification; it is empty when the caller gives none.
    void postViewEvent(std::string_view name, std::any object = {});

    // Set from the constructor argument.
    std::shared_ptr<VLMPluginRegistry> registry_;
    bool initialized_ = false;
    // The engine, queue and delegate are held as shared_ptrs; the getters above hand out copies.
    std::shared_ptr<VLMWebViewEngineProtocol> webViewEngine_;
    std::shared_ptr<VLMCommandQueue> commandQueue_;
    std::shared_ptr<VLMCommandDelegateImpl> commandDelegate_;
    std::vector<int> supportedOrientations_;
    // Instances created so far, each paired with its name.
    std::vector<std::pair<std::string, std::shared_ptr<VLMPlugin>>> pluginObjects_;
    // Name-to-name pairs, kept apart from the created instances.
    std::vector<std::pair<std::string, std::string>> pluginsMap_;
    std::vector<std::string> startupPluginNames_;
    // Held as a member, so the reader outlives a single call.
    std::unique_ptr<VLMXmlReader> configParser_;
    mutable std::mutex propertiesMutex_;  // settings, web folder, start page
    // Starts as an empty settings object, never null, so settings() has something to return before
    // the configuration is read.
    VLMSettingsPtr settings_ = std::make_shared<VLMSettings>();
    std::optional<std::string> wwwFolderName_;
    std::optional<std::string> startPage_;
    std::shared_ptr<platform::View> view_;
    std::shared_ptr<platform::View> launchView_;
    std::shared_ptr<platform::View> launchContentView_;
    std::shared_ptr<platform::WebView> webView_;
    // Tokens for notification observers registered by this controller.
    std::vector<platform::NotificationToken> observers_;
    platform::RunLoop::TimerId splashTimer_ = 0;
    // Incremented as warnings are passed on, and read by memoryWarningsPassedOn().
    int memoryWarningsPassedOn_ = 0;
};

}  // namespace velmora
