/*
 * Implements the delegate that plugins use to reach the page. A result becomes a callback script,
 * and every script is evaluated through the host's web view engine on the main thread. The string
 * the script returns is fed to the command queue as a new batch, which then runs at once. Host and
 * queue are held only weakly, so calls made after either is gone do nothing. A script is evaluated
 * inline only while the queue is executing on the main thread and responses are not being delayed;
 * otherwise it is posted to the run loop.
 */
#include "bridge/VLMCommandDelegateImpl.h"

#include "bridge/VLMPlugin.h"
#include "bridge/VLMWebViewEngineProtocol.h"
#include "host/VLMLog.h"
#include "platform/Platform.h"

namespace velmora {

VLMCommandDelegateImpl::VLMCommandDelegateImpl(std::weak_ptr<VLMBridgeHost> host)
    : host_(std::move(host)) {
    // The queue is captured once, here. If the host has none yet, commandQueue_ stays empty:
    // scripts then never run inline, and what they return is never enqueued.
    if (auto h = host_.lock()) commandQueue_ = h->commandQueue();
}

std::optional<std::string> VLMCommandDelegateImpl::pathForResource(
    const std::string& resourcePath) const {
    auto host = host_.lock();
    if (!host) return std::nullopt;
    std::string directory;
    std::string fileName = resourcePath;
    // Example: "/lib/a.js" splits into directory "/lib" and file "a.js", and the search then runs
    // in "<www folder>/lib". A name with no slash is searched for directly in the www folder.
    if (size_t slash = resourcePath.rfind('/'); slash != std::string::npos) {
        directory = resourcePath.substr(0, slash);
        fileName = resourcePath.substr(slash + 1);
    }
    // A leading "/" leaves an empty first part, which the join drops.
    if (directory.starts_with('/')) directory.erase(0, 1);
    std::string searchDirectory =
        directory.empty() ? host->wwwFolderName() : host->wwwFolderName() + "/" + directory;
    return platform::current().mainBundle().pathForResource(fileName, {}, searchDirectory);
}

std::shared_ptr<VLMPlugin> VLMCommandDelegateImpl::getCommandInstance(
    const std::string& pluginName) {
    auto host = host_.lock();
    return host ? host->getCommandInstance(pluginName) : nullptr;
}

bool VLMCommandDelegateImpl::isValidCallbackId(const std::optional<std::string>& callbackId) {
    // An absent id, or one longer than 100 characters, fails before the scan. An empty string
    // passes, because the loop has nothing to reject.
    if (!callbackId || callbackId->size() > kMaxCallbackIdLength) return false;
    for (char c : *callbackId) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

void VLMCommandDelegateImpl::sendPluginResult(const VLMPluginResult& result,
                                              const std::optional<std::string>& callbackId) {
    // This check comes before validation, so "INVALID" is dropped without the log line, even
    // though its characters would pass.
    if (callbackId && *callbackId == "INVALID") return;
    if (!isValidCallbackId(callbackId)) {
        VLMLog("Invalid callback id received by sendPluginResult");
        return;
    }
    // The result's script goes straight to evalJsHelper; it is not passed through wrappedScript
    // here.
    evalJsHelper(result.callbackScript(*callbackId));
}

std::string VLMCommandDelegateImpl::wrappedScript(std::string_view js) {
    std::string out;
    // The extra room covers the fixed prefix and suffix appended around the script.
    out.reserve(js.size() + 140);
    out.append("try{velmora.require('velmora/exec').nativeEvalAndFetch(function(){");
    out.append(js);
    out.append("})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};");
    return out;
}

void VLMCommandDelegateImpl::evalJs(const std::string& js) {
    evalJs(js, true);
}

void VLMCommandDelegateImpl::evalJs(const std::string& js, bool scheduledOnRunLoop) {
    std::string wrapped = wrappedScript(js);
    // Even the scheduled path can evaluate inline; see evalJsHelper.
    if (scheduledOnRunLoop) {
        evalJsHelper(std::move(wrapped));
    } else if (platform::runLoop().isMainThread()) {
        evalJsHelper2(wrapped);
    } else {
        // The web view lives on the main thread; evaluating elsewhere is never safe.
        std::weak_ptr<VLMCommandDelegateImpl> weakSelf = weak_from_this();
        platform::runLoop().post([weakSelf, wrapped = std::move(wrapped)] {
            if (auto self = weakSelf.lock()) self->evalJsHelper2(wrapped);
        });
    }
}

void VLMCommandDelegateImpl::evalJsHelper(std::string js) {
    auto& loop = platform::runLoop();
    // The script is evaluated inline only on the main thread, while a queue pass is running and no
    // delayed flush is in progress. Every other case is posted and evaluated on a later turn of
    // the run loop.
    if (!delayResponses_ && loop.isMainThread()) {
        auto queue = commandQueue_.lock();
        if (queue && queue->currentlyExecuting()) {
            evalJsHelper2(js);
            return;
        }
    }
    // The weak reference makes a pending post do nothing once the delegate is destroyed.
    std::weak_ptr<VLMCommandDelegateImpl> weakSelf = weak_from_this();
    loop.post([weakSelf, js = std::move(js)] {
        if (auto self = weakSelf.lock()) self->evalJsHelper2(js);
    });
}

void VLMCommandDelegateImpl::evalJsHelper2(const std::string& js) {
    auto host = host_.lock();
    auto engine = host ? host->webViewEngine() : nullptr;
    if (!engine) return;
    std::weak_ptr<VLMCommandQueue> weakQueue = commandQueue_;
    // The wrapped script returns the page's queued commands as a string, which is enqueued and run
    // right away. Errors and non-string results are ignored.
    engine->evaluateJavaScript(js, [weakQueue](const platform::ScriptResult& result) {
        if (result.error || !result.value || !result.value->is_string()) return;
        auto queue = weakQueue.lock();
        if (!queue) return;
        queue->enqueueCommandBatch(std::string(result.value->get_string()));
        queue->executePending();
    });
}

void VLMCommandDelegateImpl::runInBackground(std::function<void()> block) {
    platform::current().backgroundPool().run(std::move(block));
}

VLMSettingsPtr VLMCommandDelegateImpl::settings() const {
    auto host = host_.lock();
    return host ? host->settings() : nullptr;
}

VLMCommandDelegate::UrlTransformer VLMCommandDelegateImpl::urlTransformer() const {
    std::lock_guard lock(transformerMutex_);
    return urlTransformer_;
}

void VLMCommandDelegateImpl::setUrlTransformer(UrlTransformer transformer) {
    std::lock_guard lock(transformerMutex_);
    urlTransformer_ = std::move(transformer);
}

void VLMCommandDelegateImpl::flushCommandQueueWithDelayedJs() {
    // While this flag is set, every script sent by the commands of this pass is posted rather than
    // evaluated inline. If a pass is already running, executePending returns at once and the flag
    // is simply cleared.
    delayResponses_ = true;
    if (auto queue = commandQueue_.lock()) queue->executePending();
    delayResponses_ = false;
}

}  // namespace velmora
