#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/VLMPlugin.h"
#include "platform/NotificationCenter.h"

namespace velmora {

// Hands the URLs the application was opened with to the page's global handleOpenURL function
// once the page is ready. Before the first page load only the latest URL waits; afterwards
// each URL is delivered at once.
// Thread rules: main thread only (notifications are posted there).
class VLMHandleOpenURL : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;

    // Observes page loads ("VLMPluginHandleOpenURLNotification" reaches handleOpenURL through
    // the plugin base's own subscription).
    void pluginInitialize() override;
    void handleOpenURL(const platform::Notification& notification) override {
        applicationLaunchedWithUrl(notification);
    }

    void applicationLaunchedWithUrl(const platform::Notification& notification);
    void applicationPageDidLoad(const platform::Notification& notification);
    void processOpenUrl(const std::string& url, bool pageLoaded);

    const std::optional<std::string>& url() const { return url_; }
    bool pageLoaded() const { return pageLoaded_; }

    // The script that calls handleOpenURL(url) once deviceready has fired. The URL is written
    // as a JavaScript string literal that no text can leave: quotes, backslashes, control and
    // line-terminator characters and everything beyond ASCII are escaped (invalid UTF-8
    // becomes U+FFFD).
    static std::string openURLScript(std::string_view url);
    // The text as a double-quoted JavaScript (and JSON) string literal, ASCII only.
    static std::string javaScriptStringLiteral(std::string_view text);

private:
    std::optional<std::string> url_;
    bool pageLoaded_ = false;
    platform::NotificationToken pageLoadObserver_;
};

}  // namespace velmora
