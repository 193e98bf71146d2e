// Feeds arbitrary bytes as the in-app browser's options text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/inappbrowser/VLMInAppBrowserOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using velmora::VLMInAppBrowserOptions;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const VLMInAppBrowserOptions options = VLMInAppBrowserOptions::parseOptions(text);
    // Stored texts are pieces of the input (or "yes" for the before-load mode).
    if (options.beforeload.size() > size && options.beforeload != "yes") std::abort();
    if (options.closebuttoncaption && options.closebuttoncaption->size() > size) std::abort();
    return 0;
}
