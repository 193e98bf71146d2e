#include "webview/VLMIntentAndNavigationRules.h"

#include "host/VLMLog.h"

namespace velmora {

void VLMIntentAndNavigationRules::didStartElement(const std::string& name,
                                                  const VLMXmlAttributes& attributes) {
    // The depth counter replaces document events: the first element opened (the root) starts the
    // document, so its reset runs before its own href is read.
    if (depth_++ == 0) parserDidStartDocument();
    // An element without href names nothing and is skipped.
    const std::string* href = attributes.get("href");
    if (!href) return;
    if (name == "allow-navigation") {
        allowNavigations.push_back(*href);
    } else if (name == "allow-intent") {
        allowIntents.push_back(*href);
    }
}

void VLMIntentAndNavigationRules::didEndElement(const std::string& /*name*/) {
    // Closing the root element (depth back to zero) builds the lists; the depth guard ignores end
    // events that arrive without a matching start.
    if (depth_ > 0 && --depth_ == 0) parserDidEndDocument();
}

void VLMIntentAndNavigationRules::parseErrorOccurred(const std::string& /*description*/) {
    // A broken document builds no lists (even when the error follows the root element).
    depth_ = 0;
    // Clearing the lists here also undoes lists already built, so no partial or earlier
    // configuration survives an error.
    allowIntentsList.reset();
    allowNavigationsList.reset();
}

void VLMIntentAndNavigationRules::parserDidStartDocument() {
    allowNavigations = {"file://"};
    if (appScheme_) allowNavigations.push_back(formatMessage("%@://", *appScheme_));
    allowIntents.clear();
    allowIntentsList.reset();
    allowNavigationsList.reset();
}

void VLMIntentAndNavigationRules::parserDidEndDocument() {
    allowIntentsList.emplace(allowIntents);
    allowNavigationsList.emplace(allowNavigations);
}

VLMFilterVerdict VLMIntentAndNavigationRules::filterUrl(std::string_view url) const {
    return filterUrl(url, allowIntentsList ? &*allowIntentsList : nullptr,
                     allowNavigationsList ? &*allowNavigationsList : nullptr);
}

VLMFilterVerdict VLMIntentAndNavigationRules::filterUrl(std::string_view url,
                                                        const VLMAllowList* allowIntentsList,
                                                        const VLMAllowList* navigationsAllowList) {
    // A URL present in both lists counts as a navigation, because the navigation list is checked
    // first.
    if (navigationsAllowList && navigationsAllowList->URLIsAllowed(url, false)) {
        return VLMFilterVerdict::NavigationAllowed;
    }
    if (allowIntentsList && allowIntentsList->URLIsAllowed(url, false)) {
        return VLMFilterVerdict::IntentAllowed;
    }
    return VLMFilterVerdict::Rejected;
}

VLMNavigationDecision VLMIntentAndNavigationRules::shouldOverrideLoadWithRequest(
    const VLMNavigationRequest& request, VLMNavigationType type) const {
    return shouldOverrideLoadWithRequest(request, type, filterUrl(request.url));
}

VLMNavigationDecision VLMIntentAndNavigationRules::shouldOverrideLoadWithRequest(
    const VLMNavigationRequest& request, VLMNavigationType type, VLMFilterVerdict verdict) {
    switch (verdict) {
        case VLMFilterVerdict::NavigationAllowed:
            return {.load = true, .openOutside = false};
        case VLMFilterVerdict::IntentAllowed:
            // An allowed intent is never loaded in the web view; it leaves the app only for the
            // navigation types shouldOpenURLRequest accepts.
            return {.load = false, .openOutside = shouldOpenURLRequest(request, type)};
        case VLMFilterVerdict::Rejected:
            break;
    }
    VLMLog(formatMessage(
        "ERROR Internal navigation rejected - <allow-navigation> not set for url='%@'",
        request.url));
    // The second log line applies only to tapped links, the one navigation type that is always
    // handed outside once intent-allowed.
    if (type == VLMNavigationType::LinkActivated) {
        VLMLog(formatMessage(
            "ERROR External navigation rejected - <allow-intent> not set for url='%@'",
            request.url));
    }
    return {.load = false, .openOutside = false};
}

bool VLMIntentAndNavigationRules::shouldOpenURLRequest(const VLMNavigationRequest& request,
                                                       VLMNavigationType type) {
    if (type == VLMNavigationType::LinkActivated) return true;
    // An absent mainDocumentURL never equals the URL, so a sub-frame or unknown-document request
    // of type Other is not opened.
    return type == VLMNavigationType::Other && request.mainDocumentURL == request.url;
}

}  // namespace velmora
