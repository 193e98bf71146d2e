#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/VLMCommandDelegate.h"
#include "bridge/VLMInvokedUrlCommand.h"
#include "bridge/VLMWebViewEngineProtocol.h"
#include "platform/NotificationCenter.h"

namespace velmora {

class VLMPlugin;
class VLMViewController;

// Notification names shared by host, engine and plugins.
inline constexpr std::string_view kVLMPluginHandleOpenURLNotification =
    "VLMPluginHandleOpenURLNotification";
inline constexpr std::string_view kVLMPluginHandleOpenURLWithAppSourceAndAnnotationNotification =
    "VLMPluginHandleOpenURLWithAppSourceAndAnnotationNotification";
inline constexpr std::string_view kVLMPageDidLoadNotification = "VLMPageDidLoadNotification";
inline constexpr std::string_view kVLMPluginResetNotification = "VLMPluginResetNotification";

// A plugin's actions: action name (without the trailing colon) -> member function.
// Build one per plugin class, once:
//   const VLMActionTable& actionTable() const override {
//       static const auto t = VLMActionTable::of<SQLitePlugin>({{"open", &SQLitePlugin::open}});
//       return t;
//   }
// Thread rules: immutable after construction; any thread.
class VLMActionTable {
public:
    using Action = std::function<void(VLMPlugin&, const VLMInvokedUrlCommand&)>;

    template <typename P>
    using Method = void (P::*)(const VLMInvokedUrlCommand&);

    template <typename P>
    static VLMActionTable of(std::initializer_list<std::pair<const char*, Method<P>>> entries) {
        VLMActionTable table;
        for (const auto& [name, method] : entries) {
            table.actions_[name] = [m = method](VLMPlugin& plugin, const VLMInvokedUrlCommand& c) {
                (static_cast<P&>(plugin).*m)(c);
            };
        }
        return table;
    }

    // This table plus the entries of another (a base class's) that this one lacks.
    VLMActionTable including(const VLMActionTable& base) const {
        VLMActionTable merged = *this;
        for (const auto& [name, action] : base.actions_) merged.actions_.emplace(name, action);
        return merged;
    }

    const Action* find(std::string_view action) const {
        auto it = actions_.find(action);
        return it == actions_.end() ? nullptr : &it->second;
    }
    bool empty() const { return actions_.empty(); }

private:
    std::map<std::string, Action, std::less<>> actions_;
};

// Base class of every native service.
// Thread rules: hooks and actions are called on the main thread. commandDelegate(),
// webViewEngine(), viewController() and hasPendingOperation may be used from any thread
// (a background task typically does `if (auto d = commandDelegate()) d->sendPluginResult(...)`).
// Plugins are created, registered and destroyed on the main thread.
class VLMPlugin : public std::enable_shared_from_this<VLMPlugin> {
public:
    // initWithWebViewEngine: subscribes to the application and web view notifications, then
    // keeps the engine (weakly).
    explicit VLMPlugin(std::weak_ptr<VLMWebViewEngineProtocol> engine);
    virtual ~VLMPlugin();  // stops all of the plugin's subscriptions
    VLMPlugin(const VLMPlugin&) = delete;
    VLMPlugin& operator=(const VLMPlugin&) = delete;

    // The class name it was created or registered under.
    const std::string& className() const { return className_; }
    void setClassName(std::string name) { className_ = std::move(name); }

    virtual const VLMActionTable& actionTable() const;

    std::atomic<bool> hasPendingOperation{false};

    std::shared_ptr<VLMWebViewEngineProtocol> webViewEngine() const;
    std::shared_ptr<VLMViewController> viewController() const;
    std::shared_ptr<VLMCommandDelegate> commandDelegate() const;
    void setWebViewEngine(std::weak_ptr<VLMWebViewEngineProtocol> engine);
    void setViewController(std::weak_ptr<VLMViewController> controller);
    void setCommandDelegate(std::weak_ptr<VLMCommandDelegate> delegate);
    // The engine's web view, or nothing.
    std::shared_ptr<platform::WebView> webView() const;

    // Hooks.
    virtual void pluginInitialize() {}
    virtual void dispose();  // clears viewController and commandDelegate
    virtual void handleOpenURL(const platform::Notification& /*notification*/) {}
    virtual void handleOpenURLWithApplicationSourceAndAnnotation(const platform::Notification&) {}
    virtual void onAppTerminate() {}
    virtual void onMemoryWarning() {}
    virtual void onReset() {}

    // Optional votes and services; the defaults answer "not implemented".
    virtual std::optional<bool> shouldOverrideLoadWithRequest(const VLMURLRequest& /*request*/,
                                                              platform::NavigationType /*type*/) {
        return std::nullopt;
    }
    virtual std::optional<bool> overrideSchemeTask(const std::shared_ptr<platform::SchemeTask>&) {
        return std::nullopt;
    }
    // True when the plugin implements it.
    virtual bool stopSchemeTask(const std::shared_ptr<platform::SchemeTask>& /*task*/) {
        return false;
    }

    // Resources from "<className>.bundle" in the application bundle (see platform/Bundle.h).
    std::optional<std::string> pluginLocalizedString(std::string_view key) const;
    std::optional<std::string> pluginImageResource(std::string_view name) const;

protected:
    // For plugins without the base subscriptions (the web view engine).
    VLMPlugin() = default;

private:
    std::string className_;
    mutable std::mutex refsMutex_;
    std::weak_ptr<VLMWebViewEngineProtocol> webViewEngine_;
    std::weak_ptr<VLMViewController> viewController_;
    std::weak_ptr<VLMCommandDelegate> commandDelegate_;
    std::vector<platform::NotificationToken> subscriptions_;
};

// Creates plugins and engines by class name.
using VLMPluginFactory =
    std::function<std::shared_ptr<VLMPlugin>(std::weak_ptr<VLMWebViewEngineProtocol>)>;
// initWithFrame: / initWithFrame:configuration: (the configuration when the host gives one).
using VLMEngineFactory = std::function<std::shared_ptr<VLMWebViewEngineProtocol>(
    platform::Rect frame, const std::optional<platform::WebViewConfiguration>& configuration)>;

// Thread rules: fill before the host starts; all members lock, so any thread.
class VLMPluginRegistry {
public:
    template <typename P>
    void add(std::string className) {
        addFactory(std::move(className), [](std::weak_ptr<VLMWebViewEngineProtocol> engine) {
            return std::make_shared<P>(std::move(engine));
        });
    }
    void addFactory(std::string className, VLMPluginFactory factory);
    void addEngine(std::string className, VLMEngineFactory factory);

    bool hasPlugin(const std::string& className) const;
    bool hasEngine(const std::string& className) const;
    // A new plugin carrying the class name, or nothing when no class has the name.
    std::shared_ptr<VLMPlugin> create(const std::string& className,
                                      std::weak_ptr<VLMWebViewEngineProtocol> engine) const;
    std::shared_ptr<VLMWebViewEngineProtocol> createEngine(
        const std::string& className, platform::Rect frame,
        const std::optional<platform::WebViewConfiguration>& configuration) const;

    // The process-wide registry the application fills.
    static std::shared_ptr<VLMPluginRegistry> shared();

private:
    mutable std::mutex mutex_;
    std::map<std::string, VLMPluginFactory> plugins_;
    std::map<std::string, VLMEngineFactory> engines_;
};

}  // namespace velmora
