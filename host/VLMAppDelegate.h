#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/VLMJSON.h"
#include "host/VLMViewController.h"
#include "platform/Window.h"

namespace velmora {

// The application delegate: makes the window with the host at its root and relays opened URLs.
// Thread rules: main thread only.
class VLMAppDelegate {
public:
    virtual ~VLMAppDelegate() = default;

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<VLMViewController> viewController;

    virtual bool willFinishLaunching() { return true; }
    virtual bool didFinishLaunching();
    // Posts the two opened-URL notifications; false for an absent URL.
    bool openURL(const std::optional<std::string>& url,
                 const std::optional<std::string>& sourceApplication = std::nullopt,
                 const std::optional<json::value>& annotation = std::nullopt);
};

}  // namespace velmora
