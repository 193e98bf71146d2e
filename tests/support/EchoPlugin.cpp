/*
 * Implements the EchoPlugin actions. Each one counts itself in calls and, when a command delegate
 * is present, answers on the command's callback id. Only echoAsync answers from a background task.
 * Without a delegate an action still counts but sends nothing.
 */
#include "tests/support/EchoPlugin.h"

namespace velmora::testing {

const VLMActionTable& EchoPlugin::actionTable() const {
    static const auto table = VLMActionTable::of<EchoPlugin>({{"echo", &EchoPlugin::echo},
                                                              {"echoAsync", &EchoPlugin::echoAsync},
                                                              {"fail", &EchoPlugin::fail},
                                                              {"keep", &EchoPlugin::keep},
                                                              {"silent", &EchoPlugin::silent}});
    return table;
}

namespace {
// Argument 0 is passed through as JSON; a missing or binary argument becomes null.
json::value firstArgument(const VLMInvokedUrlCommand& command) {
    const VLMArgument* arg = command.argumentAtIndex(0);
    return arg && !arg->isBytes() ? arg->json() : json::value(nullptr);
}
}  // namespace

void EchoPlugin::echo(const VLMInvokedUrlCommand& command) {
    ++calls;
    VLMPluginResult result(VLMCommandStatus::Ok, firstArgument(command));
    if (auto delegate = commandDelegate()) delegate->sendPluginResult(result, command.callbackId());
}

void EchoPlugin::echoAsync(const VLMInvokedUrlCommand& command) {
    ++calls;
    auto delegate = commandDelegate();
    if (!delegate) return;
    // The task holds only a weak reference, so no result is sent if the plugin or its delegate is
    // gone by the time it runs. The command is copied into the task.
    std::weak_ptr<VLMPlugin> weakSelf = weak_from_this();
    delegate->runInBackground([weakSelf, command] {
        auto self = weakSelf.lock();
        auto d = self ? self->commandDelegate() : nullptr;
        if (!d) return;
        d->sendPluginResult(
            VLMPluginResult(VLMCommandStatus::Ok, command.argumentAtIndex<json::value>(0, nullptr)),
            command.callbackId());
    });
}

void EchoPlugin::fail(const VLMInvokedUrlCommand& command) {
    ++calls;
    VLMPluginResult result(VLMCommandStatus::Error,
                           command.argumentAtIndex<json::value>(0, nullptr));
    if (auto delegate = commandDelegate()) delegate->sendPluginResult(result, command.callbackId());
}

void EchoPlugin::keep(const VLMInvokedUrlCommand& command) {
    ++calls;
    auto delegate = commandDelegate();
    if (!delegate) return;
    for (int i = 0; i < 3; ++i) {
        auto result = VLMPluginResult::resultWithStatusMessageAsInt(VLMCommandStatus::Ok, i);
        // Results 0 and 1 keep the callback open; result 2 closes it.
        result.setKeepCallbackAsBool(i < 2);
        delegate->sendPluginResult(result, command.callbackId());
    }
}

void EchoPlugin::silent(const VLMInvokedUrlCommand&) {
    ++calls;
}

}  // namespace velmora::testing
