#pragma once

namespace velmora::platform {

class WebView;

// Swallowing long presses on a page, so that the system's callout and selection menus (the
// desktop's context menu) do not appear.
struct LongPressOptions {
    double minimumPressDuration = 0.45;  // seconds
    double allowableMovement = 200;      // points
};

enum class LongPressFixResult {
    Installed,
    NoSubviews,    // the web view has no content view to attach to
    NoScrollView,  // content views, but none that scrolls the page
};

// Thread rules: main thread only.
class GestureSupport {
public:
    virtual ~GestureSupport() = default;
    virtual LongPressFixResult suppressLongPress(WebView& webView,
                                                 const LongPressOptions& options) = 0;
};

}  // namespace velmora::platform
