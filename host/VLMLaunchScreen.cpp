/*
 * Defines the two host plugins and their action tables. show and hide forward to the host view
 * controller's launch view, and logLevel writes a page message to the system log;
 * registerHostPlugins adds both plugins under their class names.
 */
#include "host/VLMLaunchScreen.h"

#include "host/VLMLog.h"
#include "host/VLMViewController.h"

namespace velmora {

const VLMActionTable& VLMLaunchScreen::actionTable() const {
    static const auto table = VLMActionTable::of<VLMLaunchScreen>(
        {{"show", &VLMLaunchScreen::show}, {"hide", &VLMLaunchScreen::hide}});
    return table;
}

void VLMLaunchScreen::show(const VLMInvokedUrlCommand&) {
    // With no host view controller, the command does nothing.
    if (auto host = viewController()) host->showLaunchScreen(true);
}

void VLMLaunchScreen::hide(const VLMInvokedUrlCommand&) {
    if (auto host = viewController()) host->showLaunchScreen(false);
}

const VLMActionTable& VLMLogger::actionTable() const {
    static const auto table = VLMActionTable::of<VLMLogger>({{"logLevel", &VLMLogger::logLevel}});
    return table;
}

void VLMLogger::logLevel(const VLMInvokedUrlCommand& command) {
    std::string level = command.argumentAtIndex<std::string>(0, "");
    std::string message = command.argumentAtIndex<std::string>(1, "");
    // Level LOG gives the bare message; any other level becomes a prefix, for example "WARN: disk
    // low", and a missing level gives ": disk low".
    if (level == "LOG")
        VLMLogf("%@", message);
    else
        VLMLogf("%@: %@", level, message);
}

void registerHostPlugins(VLMPluginRegistry& registry) {
    registry.add<VLMLaunchScreen>("VLMLaunchScreen");
    registry.add<VLMLogger>("VLMLogger");
}

}  // namespace velmora
