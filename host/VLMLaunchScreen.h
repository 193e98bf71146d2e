#pragma once

#include "bridge/VLMPlugin.h"

namespace velmora {

// Lets the page show and hide the launch view. Sends no results.
// Thread rules: main thread (as every plugin action).
class VLMLaunchScreen : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    const VLMActionTable& actionTable() const override;

    void show(const VLMInvokedUrlCommand& command);
    void hide(const VLMInvokedUrlCommand& command);
};

// Writes the page's log messages to the system log. Sends no results.
// Thread rules: main thread (as every plugin action).
class VLMLogger : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    const VLMActionTable& actionTable() const override;

    void logLevel(const VLMInvokedUrlCommand& command);
};

// Adds the host's own plugins (launch screen, logger) to a registry.
void registerHostPlugins(VLMPluginRegistry& registry);

}  // namespace velmora
