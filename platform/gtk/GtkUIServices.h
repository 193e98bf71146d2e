#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"

// The desktop's alerts, covering windows, URL hand-over and long-press fix (GTK-free header).
namespace velmora::platform::gtk {

struct GtkUIServicesOptions {
    // Set: URLs handed to the system are appended to this file, one a line, instead of opening
    // in the desktop's default application (unattended runs and tests).
    std::optional<std::string> openedURLsFile;
    // Answers for the next alerts, in order, given as soon as each alert is shown (unattended
    // runs and tests): a button index, or nothing to close the alert as the window manager
    // would; with a text for an alert's text field.
    struct DialogAnswer {
        std::optional<std::size_t> button;
        std::optional<std::string> text;
    };
    std::deque<DialogAnswer> dialogAnswers;
};

// Parses "0,1,0:Grace,close" into dialog answers; nothing for a malformed list.
std::optional<std::deque<GtkUIServicesOptions::DialogAnswer>> parseDialogAnswers(
    const std::string& text);

// Installs the presenter, URL opener and gesture support on the platform (before the host
// starts). Thread rules: main thread.
void installGtkUIServices(Platform& platform, GtkUIServicesOptions options = {});

}  // namespace velmora::platform::gtk
