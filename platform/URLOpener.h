#pragma once

#include <string>

namespace velmora::platform {

// Hands a URL to the system: another application, the telephone, the default browser
// (the desktop's default handler for the scheme).
// Thread rules: main thread only.
class URLOpener {
public:
    virtual ~URLOpener() = default;
    virtual void openURL(const std::string& url) = 0;
};

}  // namespace velmora::platform
