#include <iostream>
#include <string>

#include "app/Inspect.h"

namespace {

void usage(std::ostream& out) {
    out << "usage: velmora inspect APP_DIR\n"
           "  inspect  print the plugin map, start-up plugins, start page and preferences\n"
           "           that the application's config.xml gives, as JSON\n";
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
    if (command == "inspect" && argc == 3) return velmora::inspectApplication(argv[2], std::cout, std::cerr);
    usage(std::cerr);
    return 2;
}
