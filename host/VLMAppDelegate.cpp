/*
 * Builds the key window around the host view controller at launch, and turns an opened URL into
 * two notifications: one carrying the bare URL, the other a dictionary with whatever source
 * application and annotation came along.
 */
#include "host/VLMAppDelegate.h"

namespace velmora {

bool VLMAppDelegate::didFinishLaunching() {
    auto& platform = platform::current();
    window = platform.createWindow(platform.screenBounds());
    // A view controller set before launch is kept; a new one is made only when none is there.
    if (!viewController) viewController = VLMViewController::create();
    window->setRootViewController(viewController);
    window->makeKeyAndVisible();
    return true;
}

bool VLMAppDelegate::openURL(const std::optional<std::string>& url,
                             const std::optional<std::string>& sourceApplication,
                             const std::optional<json::value>& annotation) {
    if (!url) return false;
    json::object info;
    info["url"] = *url;
    if (sourceApplication) info["sourceApplication"] = *sourceApplication;
    if (annotation) info["annotation"] = *annotation;
    auto& centre = platform::notificationCenter();
    centre.post(std::string(kVLMPluginHandleOpenURLNotification), nullptr, *url);
    centre.post(std::string(kVLMPluginHandleOpenURLWithAppSourceAndAnnotationNotification), nullptr,
                info);
    return true;
}

}  // namespace velmora
