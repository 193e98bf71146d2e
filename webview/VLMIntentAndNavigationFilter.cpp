/*
 * Adapts the host's navigation check to rules_. rules_ is set up in pluginInitialize from the
 * host's app scheme and settings. shouldOverrideLoadWithRequest converts the request and the
 * platform's navigation type into the rules' own types. A URL the rules send outside goes to
 * urlOpener_, else to the platform opener, else to the log. The rules' load decision is returned
 * either way.
 */
#include "webview/VLMIntentAndNavigationFilter.h"

#include "host/VLMLog.h"
#include "host/VLMViewController.h"
#include "platform/URLOpener.h"

namespace velmora {

void VLMIntentAndNavigationFilter::pluginInitialize() {
    auto host = viewController();
    // Without a view controller, rules_ keeps its unconfigured state.
    if (!host) return;
    rules_.setAppScheme(host->appScheme);
    host->parseSettingsWithParser(rules_);
}

std::optional<bool> VLMIntentAndNavigationFilter::shouldOverrideLoadWithRequest(
    const VLMURLRequest& request, platform::NavigationType type) {
    const VLMNavigationRequest navigation{.url = request.url,
                                          .mainDocumentURL = request.mainDocumentURL};
    const VLMNavigationDecision decision =
        rules_.shouldOverrideLoadWithRequest(navigation, navigationType(type));
    // Opening outside does not depend on decision.load; both can happen for one request.
    if (decision.openOutside) {
        if (urlOpener_) {
            urlOpener_(request.url);
        } else if (auto opener = platform::current().urlOpener()) {
            opener->openURL(request.url);
        } else {
            VLMLogf("No URL opener, intent not handed to the system: url='%@'", request.url);
        }
    }
    return decision.load;
}

VLMNavigationType VLMIntentAndNavigationFilter::navigationType(platform::NavigationType type) {
    switch (type) {
        case platform::NavigationType::LinkActivated:
            return VLMNavigationType::LinkActivated;
        case platform::NavigationType::FormSubmitted:
            return VLMNavigationType::FormSubmitted;
        case platform::NavigationType::BackForward:
            return VLMNavigationType::BackForward;
        case platform::NavigationType::Reload:
            return VLMNavigationType::Reload;
        case platform::NavigationType::FormResubmitted:
            return VLMNavigationType::FormResubmitted;
        case platform::NavigationType::Other:
            break;
    }
    // Other, and any value not listed above, map to Other.
    return VLMNavigationType::Other;
}

}  // namespace velmora
