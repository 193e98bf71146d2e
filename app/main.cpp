/*
 * Entry point that dispatches on the first argument. help, -h and --help print usage to stdout and
 * exit 0. inspect takes exactly one directory. run parses its own options and is available only
 * when built with GTK. Every other form prints usage to stderr and exits 2.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/Inspect.h"
#ifdef VELMORA_HAS_GTK
#include "app/Run.h"
#endif

namespace {

void usage(std::ostream& out) {
    out << "usage: velmora inspect APP_DIR\n"
           "       velmora run APP_DIR [--data-dir DIR] [--open-url URL] [--screenshot FILE.png]\n"
           "  inspect  print the plugin map, start-up plugins, start page and preferences\n"
           "           that the application's config.xml gives, as JSON\n"
           "  run      open the application in a window (GTK + WebKitGTK)\n"
           "           --data-dir DIR      where Documents, Library and tmp live\n"
           "                               (default: $XDG_DATA_HOME/velmora/<bundle id>)\n"
           "           --open-url URL      the URL the application is opened with\n"
           "           --screenshot FILE   save the first loaded page as PNG and exit\n"
           "           without a display, prefix the command with: xvfb-run -a\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(std::cerr);
        return 2;
    }
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        usage(std::cout);
        return 0;
    }
    // Any other argument count, such as a bare inspect or two directories, falls through to usage
    // and exit 2.
    if (command == "inspect" && argc == 3)
        return velmora::inspectApplication(argv[2], std::cout, std::cerr);
    if (command == "run") {
#ifdef VELMORA_HAS_GTK
        // Only the arguments after "run" are passed, so the parser sees the directory and options
        // alone.
        auto options =
            velmora::parseRunArguments(std::vector<std::string>(argv + 2, argv + argc), std::cerr);
        if (!options) {
            // The parser has already printed its specific message; usage follows it on stderr.
            usage(std::cerr);
            return 2;
        }
        return velmora::runApplication(*options, std::cout, std::cerr);
#else
        // Builds without VELMORA_HAS_GTK still accept the run command name but refuse it with exit
        // 2.
        std::cerr
            << "velmora: this build has no desktop backend (configure with -DVELMORA_GTK=ON)\n";
        return 2;
#endif
    }
    usage(std::cerr);
    return 2;
}
