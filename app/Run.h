#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class VLMPluginRegistry;

// `velmora run APP_DIR [--data-dir DIR] [--open-url URL] [--screenshot PNG]
//  [--capture-opened-urls FILE] [--answer-dialogs LIST]`.
// A second run of the same application (same data directory) while one is running hands its
// --open-url to the running one and exits.
struct RunOptions {
    std::string appDirectory;
    std::optional<std::string> dataDirectory;   // default: $XDG_DATA_HOME/velmora/<app id>
    std::optional<std::string> openURL;         // the URL the application was opened with
    std::optional<std::string> screenshotPath;  // save the first loaded page as PNG, then exit
    double screenshotTimeoutSeconds = 60;
    // Unattended runs (tests): URLs handed to the system are written to this file instead of
    // opening on the desktop; dialogs are answered from this list ("0,1,0:text,close").
    std::optional<std::string> openedURLsFile;
    std::optional<std::string> dialogAnswers;
};

// Parses the arguments after "run"; nothing (with a message) when they are wrong.
std::optional<RunOptions> parseRunArguments(const std::vector<std::string>& arguments,
                                            std::ostream& err);

// Adds what the shell runs with: the web view engine, the host's plugins, the navigation filter
// (allowed intents open in the desktop's default application) and device information.
void registerShellPlugins(VLMPluginRegistry& registry);

// Opens the application in a window and runs until the window closes (or, in screenshot mode,
// until the first page is saved). Returns the exit code.
int runApplication(const RunOptions& options, std::ostream& out, std::ostream& err,
                   std::shared_ptr<VLMPluginRegistry> registry = nullptr);

}  // namespace velmora
