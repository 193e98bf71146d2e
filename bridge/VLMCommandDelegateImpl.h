#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/VLMBridgeHost.h"
#include "bridge/VLMCommandDelegate.h"
#include "bridge/VLMCommandQueue.h"

namespace velmora {

// The command delegate every plugin talks to.
// Thread rules: as VLMCommandDelegate. Scripts are evaluated on the main thread only: a call
// from another thread hops there (also evalJs(js, false), which evaluates at once only when
// called on the main thread). flushCommandQueueWithDelayedJs: main thread.
class VLMCommandDelegateImpl : public VLMCommandDelegate,
                               public std::enable_shared_from_this<VLMCommandDelegateImpl> {
public:
    static constexpr size_t kMaxCallbackIdLength = 100;

    // Takes the host's command queue now: create the queue first.
    explicit VLMCommandDelegateImpl(std::weak_ptr<VLMBridgeHost> host);

    std::optional<std::string> pathForResource(const std::string& resourcePath) const override;
    std::shared_ptr<VLMPlugin> getCommandInstance(const std::string& pluginName) override;
    void sendPluginResult(const VLMPluginResult& result,
                          const std::optional<std::string>& callbackId) override;
    void evalJs(const std::string& js) override;
    void evalJs(const std::string& js, bool scheduledOnRunLoop) override;
    void runInBackground(std::function<void()> block) override;
    VLMSettingsPtr settings() const override;
    UrlTransformer urlTransformer() const override;
    void setUrlTransformer(UrlTransformer transformer) override;

    static bool isValidCallbackId(const std::optional<std::string>& callbackId);
    void flushCommandQueueWithDelayedJs();

    // The wrapper every evaluated script gets, so the page hands back its queued commands.
    static std::string wrappedScript(std::string_view js);

private:
    void evalJsHelper(std::string js);
    void evalJsHelper2(const std::string& js);

    std::weak_ptr<VLMBridgeHost> host_;
    std::weak_ptr<VLMCommandQueue> commandQueue_;
    std::atomic<bool> delayResponses_{false};
    mutable std::mutex transformerMutex_;
    UrlTransformer urlTransformer_;
};

}  // namespace velmora
