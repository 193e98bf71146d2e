#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "host/VLMJSON.h"

namespace velmora {

// The one preferences store of a running application: filled from config.xml, then shared
// by the host, the command delegate and every plugin (they hold the same object).
// Names are case-insensitive: stored and looked up lower-cased.
// Thread rules: every member may be called from any thread.
class VLMSettings {
public:
    std::optional<json::value> velmoraSettingForKey(std::string_view name) const;
    bool velmoraBoolSettingForKey(std::string_view name, bool defaultValue) const;
    double velmoraFloatSettingForKey(std::string_view name, double defaultValue) const;
    void setVelmoraSetting(json::value value, std::string_view name);
    void removeVelmoraSetting(std::string_view name);

    // The value as text when it is a string, otherwise the default.
    std::string stringSettingForKey(std::string_view name, std::string_view defaultValue = {}) const;
    // All preferences in document order (lower-cased names).
    json::object snapshot() const;

    static std::string lowercased(std::string_view name);

private:
    mutable std::shared_mutex mutex_;
    json::object values_;
};

using VLMSettingsPtr = std::shared_ptr<VLMSettings>;

// Reads the leading decimal number of a text as single precision ("2.5s" is 2.5, "x" is 0).
float leadingFloatValue(std::string_view text);

}  // namespace velmora
