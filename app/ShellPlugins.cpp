/*
 * Implements the Device plugin's single action, getInfo, through a static action table that maps
 * the name to the member function.
 */
#include "app/ShellPlugins.h"

#include <sys/utsname.h>

#include "host/VLMViewController.h"
#include "platform/Platform.h"

namespace velmora {

const VLMActionTable& VLMDevice::actionTable() const {
    // A function-local static builds the table once and returns the same table for every call.
    static const auto table = VLMActionTable::of<VLMDevice>({{"getInfo", &VLMDevice::getInfo}});
    return table;
}

void VLMDevice::getInfo(const VLMInvokedUrlCommand& command) {
    struct utsname name {};
    // When uname fails, platform, osVersion and model all read "unknown".
    bool known = uname(&name) == 0;
    const platform::Bundle& bundle = platform::current().mainBundle();
    json::object info;
    info["platform"] = known ? name.sysname : "unknown";
    info["osVersion"] = known ? name.release : "unknown";
    info["model"] = known ? name.machine : "unknown";
    info["velmoraVersion"] = VELMORA_VERSION;
    info["appName"] = bundle.stringForInfoDictionaryKey("CFBundleDisplayName").value_or("");
    info["appVersion"] =
        bundle.stringForInfoDictionaryKey("CFBundleShortVersionString").value_or("");
    platform::Rect frame = platform::current().screenBounds();
    // The host view's frame is preferred once the view is loaded; otherwise the screen bounds are
    // reported.
    if (auto host = viewController(); host && host->isViewLoaded()) frame = host->view()->frame();
    info["width"] = frame.width;
    info["height"] = frame.height;
    // Without a command delegate the result is dropped and the page gets no callback.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(
            VLMPluginResult(VLMCommandStatus::Ok, json::value(std::move(info))),
            command.callbackId());
}

}  // namespace velmora
