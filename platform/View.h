#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora::platform {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// Opaque colour, 8 bits a channel.
struct Color {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Color&) const = default;
};

// A rectangle on screen that can hold other views. Backends map it to their widgets.
// Thread rules: main thread only.
class View {
public:
    virtual ~View() = default;

    virtual Rect frame() const = 0;
    virtual void setFrame(Rect frame) = 0;
    virtual double alpha() const = 0;
    // Changes the opacity over the duration (0: at once).
    virtual void animateAlpha(double alpha, double durationSeconds) = 0;
    virtual bool isHidden() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual void setBackgroundColor(Color color) = 0;
    // Follows the parent's size (width and height) when true.
    virtual void setResizesWithParent(bool resizes) = 0;
    // An image file shown centred and filling the view (launch artwork), or none.
    virtual void setImage(const std::optional<std::string>& path) = 0;

    virtual void addSubview(std::shared_ptr<View> child) = 0;
    virtual void sendSubviewToBack(const std::shared_ptr<View>& child) = 0;
    virtual void removeFromSuperview() = 0;
    // Receives keyboard focus.
    virtual void becomeFirstResponder() = 0;
};

}  // namespace velmora::platform
