/*
 * Decides from two preferences whether to install a long-press recognizer on the web view, then
 * installs it through the platform's gesture support. boolPreference reads a stored value of any
 * type as an optional boolean. longPressOptions turns the two preferences into recognizer options.
 * applyLongPressFix, run from pluginInitialize, records those options in lpgr_ and then asks the
 * platform to attach them.
 */
#include "webview/VLMGestureHandler.h"

#include "host/VLMLog.h"
#include "host/VLMSettings.h"
#include "platform/Platform.h"

namespace velmora {

namespace {

// Preferences come from the configuration document as text; values set by code may be
// booleans or numbers.
std::optional<bool> boolPreference(const VLMSettings& settings, std::string_view key) {
    auto value = settings.velmoraSettingForKey(key);
    // Absent and null give nothing, so the caller's value_or default applies.
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return VLMGestureHandler::textBoolValue(value->get_string());
    if (value->is_bool()) return value->get_bool();
    // Any nonzero number counts as true; 0.5, for example, is true.
    if (value->is_number()) return value->to_number<double>() != 0;
    // Arrays and objects read as false rather than falling back to the default.
    return false;
}

}  // namespace

bool VLMGestureHandler::textBoolValue(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // Examples: "  -0001" skips the spaces, the sign and the zeros and reaches "1", so it is true.
    // "0.5" reaches ".", so it is false. "on" reaches "o", so it is false. "0" and "+" run out of
    // text, so they are false.
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<platform::LongPressOptions> VLMGestureHandler::longPressOptions(
    const VLMSettings& settings) {
    // Read by their stored (lower-cased) names.
    if (!boolPreference(settings, "suppresseslongpressgesture").value_or(false))
        return std::nullopt;
    platform::LongPressOptions options;
    options.minimumPressDuration = 0.45;
    options.allowableMovement = 200;
    if (boolPreference(settings, "suppresses3dtouchgesture").value_or(false))
        options.minimumPressDuration = 0.15;
    return options;
}

void VLMGestureHandler::applyLongPressFix() {
    auto delegate = commandDelegate();
    auto settings = delegate ? delegate->settings() : nullptr;
    if (!settings) return;
    auto options = longPressOptions(*settings);
    if (!options) return;
    // Recorded before the view and gesture support are checked, so lpgr() reports the options even
    // when nothing could be attached.
    lpgr_ = options;
    auto view = webView();
    auto gestures = platform::current().gestureSupport();
    if (!view || !gestures) return;
    if (gestures->suppressLongPress(*view, *options) == platform::LongPressFixResult::NoSubviews)
        VLMLog("No webview subviews found, not applying the longpress fix.");
}

}  // namespace velmora
