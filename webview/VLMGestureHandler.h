#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "bridge/VLMPlugin.h"
#include "platform/Gestures.h"

namespace velmora {

class VLMSettings;

// Swallows long presses on the page (and, when asked, short pressure touches) so that the
// system's callout and selection menus (the desktop's context menu) do not appear. On with the
// preference "suppresseslongpressgesture"; "suppresses3dtouchgesture" shortens the press.
// Thread rules: main thread only, like every plugin hook.
class VLMGestureHandler : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;

    void pluginInitialize() override { applyLongPressFix(); }
    void applyLongPressFix();
    // The recognizer's action: the press is swallowed, nothing else happens.
    void handleLongPressGestures() {}

    // The long press installed, or nothing when the fix is off.
    const std::optional<platform::LongPressOptions>& lpgr() const { return lpgr_; }

    // What the preferences ask for: nothing when the fix stays off.
    static std::optional<platform::LongPressOptions> longPressOptions(const VLMSettings& settings);
    // The platform's reading of a text as a boolean: after leading white space and an optional
    // sign followed by zeros, true when the next character is Y, y, T, t or a digit 1 to 9.
    static bool textBoolValue(std::string_view text);

private:
    std::optional<platform::LongPressOptions> lpgr_;
};

}  // namespace velmora
