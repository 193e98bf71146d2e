#pragma once

#include <memory>

#include "platform/View.h"

namespace velmora::platform {

// What a window asks of the view controller at its root (the host view controller).
// Thread rules: main thread only.
class RootViewController {
public:
    virtual ~RootViewController() = default;
    // The root view; created and loaded (viewDidLoad) on first request.
    virtual std::shared_ptr<View> view() = 0;
    virtual void viewWillAppear(bool animated) = 0;
    virtual void viewDidAppear(bool animated) = 0;
    virtual void viewWillDisappear(bool animated) = 0;
    virtual void viewDidDisappear(bool animated) = 0;
    virtual void viewWillLayoutSubviews() = 0;
    virtual void viewDidLayoutSubviews() = 0;
    virtual void viewWillTransitionToSize(Size size) = 0;
    virtual void didReceiveMemoryWarning() = 0;
};

// The application window. makeKeyAndVisible loads the root's view and sends the appearance
// and layout events; later size changes send the transition and layout events.
// Thread rules: main thread only.
class Window {
public:
    virtual ~Window() = default;
    virtual Rect bounds() const = 0;
    virtual void setRootViewController(std::shared_ptr<RootViewController> root) = 0;
    virtual std::shared_ptr<RootViewController> rootViewController() const = 0;
    virtual void makeKeyAndVisible() = 0;
};

}  // namespace velmora::platform
