// Feeds arbitrary bytes to the configuration reader and exercises every preference reading.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/VLMConfigParser.h"
#include "host/VLMLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static bool quiet = [] {
        velmora::setLogSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    velmora::VLMConfigParser parser;
    // The input becomes an owned string that the reader parses, with the config parser receiving
    // its elements.
    velmora::VLMXmlReader reader(std::string(reinterpret_cast<const char*>(data), size));
    reader.parse(parser);
    // Each stored preference is read back as a boolean and as a float, so values that do not
    // convert meet the defaults.
    for (const auto& [name, value] : parser.settings->snapshot()) {
        parser.settings->velmoraBoolSettingForKey(name, true);
        parser.settings->velmoraFloatSettingForKey(name, 1.0);
    }
    // A feature marked onload without an ios-package class finds no entry here.
    for (const auto& service : parser.startupPluginNames) parser.pluginClassForService(service);
    return 0;
}
