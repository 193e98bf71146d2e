#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/VLMSettings.h"
#include "host/VLMXmlReader.h"

namespace velmora {

// Reads config.xml: the plugin map, the start-up plugins, the start page and the preferences.
// Used once by one thread; the settings store it fills is then shared (see VLMSettings).
class VLMConfigParser : public VLMXmlElementHandler {
public:
    VLMConfigParser();

    void didStartElement(const std::string& name, const VLMXmlAttributes& attributes) override;
    void didEndElement(const std::string& name) override;

    std::optional<std::string> featureName;
    // Lower-cased service name -> native class name, in document order.
    std::vector<std::pair<std::string, std::string>> pluginsDict;
    VLMSettingsPtr settings;
    std::optional<std::string> startPage;
    std::vector<std::string> startupPluginNames;

    // The class mapped to a (lower-cased) service name, or nothing.
    std::optional<std::string> pluginClassForService(const std::string& serviceName) const;

private:
    void handleParam(const VLMXmlAttributes& attributes);
};

}  // namespace velmora
