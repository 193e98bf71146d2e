#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/View.h"

namespace velmora::platform {

// A native alert: title, message, buttons in order, and optionally one text field.
struct AlertRequest {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    std::optional<std::string> textFieldDefault;  // present: the alert has a text field
};

// How an alert ended: the index of the tapped button, or nothing when it was dismissed
// another way (closed by the window manager, Escape, the application going away).
struct AlertAnswer {
    std::optional<std::size_t> button;
    std::string text;  // the text field's content at that moment
};

// Shows things over the application's window: alerts, and covering views such as the windows
// a page opens. The presenter removes an alert once it has answered.
// Thread rules: main thread only; answers and close events arrive on the main thread.
class Presenter {
public:
    virtual ~Presenter() = default;
    // Answers `done` at most once.
    virtual void presentAlert(const AlertRequest& request,
                              std::function<void(const AlertAnswer&)> done) = 0;
    // Shows the view over the application's content. `closedByUser` runs when the user closes it
    // by means of the presenter itself (a desktop window's close button); dismissView is then
    // not needed.
    virtual void presentView(std::shared_ptr<View> view, std::function<void()> closedByUser) = 0;
    virtual void dismissView(const std::shared_ptr<View>& view) = 0;
};

}  // namespace velmora::platform
