/*
 * Turns config.xml element events into host configuration. Preferences go into the shared settings
 * store, and content sets the start page. A feature element sets the name that its param children
 * attach plugin classes and start-up flags to, until the feature closes.
 */
#include "host/VLMConfigParser.h"

#include <algorithm>

namespace velmora {

VLMConfigParser::VLMConfigParser() : settings(std::make_shared<VLMSettings>()) {
    pluginsDict.reserve(30);
    startupPluginNames.reserve(8);
}

void VLMConfigParser::didStartElement(const std::string& name,
                                      const VLMXmlAttributes& attributes) {
    if (name == "preference") {
        const std::string* prefName = attributes.get("name");
        if (!prefName) return;  // nothing to store it under
        if (const std::string* value = attributes.get("value")) {
            settings->setVelmoraSetting(json::string(*value), *prefName);
        } else {
            settings->removeVelmoraSetting(*prefName);
        }
    } else if (name == "feature") {
        const std::string* featName = attributes.get("name");
        // A feature with no name attribute still opens a block, keyed by the lower-cased empty
        // name, so its params are still kept.
        featureName = VLMSettings::lowercased(featName ? *featName : std::string());
    } else if (name == "param" && featureName) {
        handleParam(attributes);
    } else if (name == "content") {
        const std::string* src = attributes.get("src");
        startPage = src ? std::optional<std::string>(*src) : std::nullopt;
    }
}

void VLMConfigParser::handleParam(const VLMXmlAttributes& attributes) {
    const std::string* rawName = attributes.get("name");
    std::string paramName = VLMSettings::lowercased(rawName ? *rawName : std::string());
    const std::string* paramValue = attributes.get("value");

    if (paramName == "ios-package") {
        // A repeated ios-package for the same feature replaces the class in place and keeps the
        // first position; one without a value drops the mapping.
        auto existing = std::find_if(pluginsDict.begin(), pluginsDict.end(),
                                     [&](const auto& entry) { return entry.first == *featureName; });
        if (paramValue) {
            if (existing != pluginsDict.end()) existing->second = *paramValue;
            else pluginsDict.emplace_back(*featureName, *paramValue);
        } else if (existing != pluginsDict.end()) {
            pluginsDict.erase(existing);
        }
    }

    const std::string* onloadAttribute = attributes.get("onload");
    // An onload param needs exactly "true", while an onload attribute accepts any case of it. Both
    // on the same param push the name once, yet repeated params can list a feature twice.
    bool onloadParam = paramName == "onload" && paramValue && *paramValue == "true";
    bool onloadAttr = onloadAttribute && VLMSettings::lowercased(*onloadAttribute) == "true";
    if (onloadParam || onloadAttr) startupPluginNames.push_back(*featureName);
}

void VLMConfigParser::didEndElement(const std::string& name) {
    if (name == "feature") featureName.reset();
}

std::optional<std::string> VLMConfigParser::pluginClassForService(
    const std::string& serviceName) const {
    for (const auto& [service, className] : pluginsDict) {
        if (service == serviceName) return className;
    }
    return std::nullopt;
}

}  // namespace velmora
