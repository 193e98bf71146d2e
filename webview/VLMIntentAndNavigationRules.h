#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/VLMXmlReader.h"
#include "webview/VLMAllowList.h"

namespace velmora {

// What the navigation filter makes of a URL.
enum class VLMFilterVerdict : int {
    IntentAllowed = 0,      // hand it to the system
    NavigationAllowed = 1,  // load it in the web view
    Rejected = 2,           // neither list allows it
};

// The platform's navigation types.
enum class VLMNavigationType : int {
    LinkActivated = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = -1,
};

// The parts of a navigation request the filter looks at.
struct VLMNavigationRequest {
    std::string url;                             // absolute string
    std::optional<std::string> mainDocumentURL;  // absolute string of the frame's main document
};

// The filter's answer to one navigation: load it in the web view or not, and whether the
// caller must hand the URL to the system (another application, the desktop's default handler).
struct VLMNavigationDecision {
    bool load = false;
    bool openOutside = false;
    bool operator==(const VLMNavigationDecision&) const = default;
};

// The platform-free part of the intent and navigation filter: reads the `allow-navigation` and
// `allow-intent` entries of the configuration document (as its element handler) into two allow
// lists, and decides navigations against them. The plugin that votes on the engine's
// navigations is a thin layer over it.
//
// The XML reader has no document events, so the start and end of the root element stand in for
// the start and end of the document: a document that fails to parse never builds the lists,
// and then every navigation is rejected.
//
// Thread rules: filled by one thread (the main thread, during plugin start-up); afterwards the
// const operations may be used from any thread.
class VLMIntentAndNavigationRules : public VLMXmlElementHandler {
public:
    // appScheme: the host's application scheme, whose URLs may always be loaded; absent in
    // file-URL mode.
    explicit VLMIntentAndNavigationRules(std::optional<std::string> appScheme = std::nullopt)
        : appScheme_(std::move(appScheme)) {}

    void setAppScheme(std::optional<std::string> appScheme) { appScheme_ = std::move(appScheme); }

    void didStartElement(const std::string& name, const VLMXmlAttributes& attributes) override;
    void didEndElement(const std::string& name) override;
    void parseErrorOccurred(const std::string& description) override;

    void parserDidStartDocument();
    void parserDidEndDocument();

    std::vector<std::string> allowIntents;
    std::vector<std::string> allowNavigations;
    // Absent until a document has been read to its end.
    std::optional<VLMAllowList> allowIntentsList;
    std::optional<VLMAllowList> allowNavigationsList;

    VLMFilterVerdict filterUrl(std::string_view url) const;
    static VLMFilterVerdict filterUrl(std::string_view url, const VLMAllowList* allowIntentsList,
                                      const VLMAllowList* navigationsAllowList);

    // The vote on one navigation; logs rejections.
    VLMNavigationDecision shouldOverrideLoadWithRequest(const VLMNavigationRequest& request,
                                                        VLMNavigationType type) const;
    static VLMNavigationDecision shouldOverrideLoadWithRequest(const VLMNavigationRequest& request,
                                                               VLMNavigationType type,
                                                               VLMFilterVerdict verdict);
    // Whether an allowed intent is handed to the system: only for a tapped link, or for a
    // top-level navigation of type other.
    static bool shouldOpenURLRequest(const VLMNavigationRequest& request, VLMNavigationType type);

private:
    std::optional<std::string> appScheme_;
    int depth_ = 0;
};

}  // namespace velmora
