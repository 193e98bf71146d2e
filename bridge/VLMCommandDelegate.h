#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/VLMPluginResult.h"
#include "host/VLMSettings.h"

namespace velmora {

class VLMPlugin;

// What every plugin may call to answer the page and reach the host.
// Thread rules: sendPluginResult, evalJs, runInBackground, settings, pathForResource and
// urlTransformer may be called from any thread (delivery to the page always happens on the
// main thread). getCommandInstance and setUrlTransformer: main thread only.
class VLMCommandDelegate {
public:
    using UrlTransformer = std::function<std::string(const std::string& url)>;

    virtual ~VLMCommandDelegate() = default;

    // Absolute path of a file inside the web folder of the application bundle, or nothing.
    virtual std::optional<std::string> pathForResource(const std::string& resourcePath) const = 0;
    // The plugin serving a service name (created on first use), or nothing.
    virtual std::shared_ptr<VLMPlugin> getCommandInstance(const std::string& pluginName) = 0;
    // Delivers a result to the page's callback. Callback ids must be letters, digits, ".", "_"
    // or "-" and at most 100 characters; others (and an absent id) are dropped with a log line;
    // "INVALID" is dropped silently.
    virtual void sendPluginResult(const VLMPluginResult& result,
                                  const std::optional<std::string>& callbackId) = 0;
    // Evaluates a script in the page (and fetches the commands it queued meanwhile).
    virtual void evalJs(const std::string& js) = 0;
    // scheduledOnRunLoop false: evaluate now, on the calling thread.
    virtual void evalJs(const std::string& js, bool scheduledOnRunLoop) = 0;
    // Runs the work on the shared background pool.
    virtual void runInBackground(std::function<void()> block) = 0;
    // The one preferences store (the same object the host holds).
    virtual VLMSettingsPtr settings() const = 0;
    virtual UrlTransformer urlTransformer() const = 0;
    virtual void setUrlTransformer(UrlTransformer transformer) = 0;
};

}  // namespace velmora
