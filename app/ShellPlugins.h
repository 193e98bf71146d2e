#pragma once

#include "bridge/VLMPlugin.h"

namespace velmora {

// "Device": what the page may want to know about the machine and the shell.
//   getInfo -> {platform, osVersion, model, velmoraVersion, appName, appVersion, width, height}
// Thread rules: main thread (as every plugin action).
class VLMDevice : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    const VLMActionTable& actionTable() const override;
    void getInfo(const VLMInvokedUrlCommand& command);
};

}  // namespace velmora
