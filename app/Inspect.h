#pragma once

#include <iosfwd>
#include <string>

namespace velmora {

// `velmora inspect APP_DIR`: reads the application's config.xml as the host does and prints
// the plugin map, start-up plugins, start page and preferences as JSON. Returns the exit code.
int inspectApplication(const std::string& appDir, std::ostream& out, std::ostream& err);

}  // namespace velmora
