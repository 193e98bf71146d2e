#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/VLMPlugin.h"
#include "webview/VLMIntentAndNavigationRules.h"

namespace velmora {

// The start-up plugin that casts the deciding vote on every navigation of the main web view
// (and of windows opened from it): load it, hand it to the system, or reject it with a log
// line. It reads `allow-navigation` and `allow-intent` from the configuration document when it
// starts; until it exists, the engine's default policy applies.
// Thread rules: main thread only, like every plugin hook.
class VLMIntentAndNavigationFilter : public VLMPlugin {
public:
    // Hands a URL to the system (another application, the desktop's default handler).
    using URLOpener = std::function<void(const std::string& url)>;

    explicit VLMIntentAndNavigationFilter(std::weak_ptr<VLMWebViewEngineProtocol> engine)
        : VLMPlugin(std::move(engine)) {}

    void pluginInitialize() override;
    std::optional<bool> shouldOverrideLoadWithRequest(const VLMURLRequest& request,
                                                      platform::NavigationType type) override;

    VLMFilterVerdict filterUrl(const std::string& url) const { return rules_.filterUrl(url); }
    const VLMIntentAndNavigationRules& rules() const { return rules_; }

    // Where allowed intents go; without one, the platform's URL opener, and without that the
    // intent is logged and dropped.
    void setURLOpener(URLOpener opener) { urlOpener_ = std::move(opener); }

    static VLMNavigationType navigationType(platform::NavigationType type);

private:
    VLMIntentAndNavigationRules rules_;
    URLOpener urlOpener_;
};

}  // namespace velmora
