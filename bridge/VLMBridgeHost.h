#pragma once

#include <memory>
#include <string>

#include "host/VLMSettings.h"

namespace velmora {

class VLMPlugin;
class VLMCommandQueue;
class VLMCommandDelegate;
class VLMWebViewEngineProtocol;

// What the command queue and the command delegate need of their host view controller
// (VLMViewController implements it). Thread rules: main thread only, except settings() and
// wwwFolderName(), which any thread may call.
class VLMBridgeHost {
public:
    virtual ~VLMBridgeHost() = default;
    virtual std::shared_ptr<VLMPlugin> getCommandInstance(const std::string& pluginName) = 0;
    virtual std::shared_ptr<VLMWebViewEngineProtocol> webViewEngine() const = 0;
    virtual std::shared_ptr<VLMCommandQueue> commandQueue() const = 0;
    virtual std::shared_ptr<VLMCommandDelegate> commandDelegate() const = 0;
    virtual VLMSettingsPtr settings() const = 0;
    virtual std::string wwwFolderName() const = 0;
};

}  // namespace velmora
