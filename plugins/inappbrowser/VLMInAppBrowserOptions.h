#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The in-app browser's features, parsed from the page's "name=value,name=value" text.
// Thread rules: a plain value, made per open and not changed after parsing.
struct VLMInAppBrowserOptions {
    bool location = true;
    bool toolbar = true;
    bool lefttoright = false;
    bool toolbartranslucent = true;
    bool hidenavigationbuttons = false;
    bool cleardata = false;
    bool clearcache = false;
    bool clearsessioncache = false;
    bool hidespinner = false;
    bool enableviewportscale = false;
    bool mediaplaybackrequiresuseraction = false;
    bool allowinlinemediaplayback = false;
    bool hidden = false;
    bool disallowoverscroll = false;
    std::optional<std::string> closebuttoncaption;
    std::optional<std::string> closebuttoncolor;
    std::optional<std::string> toolbarposition = std::string("bottom");
    std::optional<std::string> toolbarcolor;
    std::optional<std::string> navigationbuttoncolor;
    std::optional<std::string> presentationstyle;
    std::optional<std::string> transitionstyle;
    // Empty: off. A number or a yes/no value given here counts as "yes".
    std::string beforeload;

    // The defaults, overwritten item by item by every recognised "name=value" of the text.
    // Items are split at "," and "=" without trimming; names are matched in lower case.
    // A value reads as a number in the current locale (ICU), else as yes/no, else as text.
    // Never fails: items that do not fit are ignored.
    static VLMInAppBrowserOptions parseOptions(std::string_view options);
};

}  // namespace velmora
