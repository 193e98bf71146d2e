/*
 * Implements `velmora inspect` by checking that the directory holds a config.xml, running the
 * host's VLMConfigParser over it and printing what the parser collected as one pretty JSON object
 * on out. Exit code 2 means the directory, the file or the reader was unusable and nothing is
 * printed; 1 means the XML was malformed but the partial report was still printed; 0 means it
 * parsed fully.
 */
#include "app/Inspect.h"

#include <filesystem>
#include <ostream>

#include "host/VLMConfigParser.h"
#include "host/VLMJSON.h"

namespace velmora {

int inspectApplication(const std::string& appDir, std::ostream& out, std::ostream& err) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error_code overloads turn a missing or unreadable path into a false result instead of an
    // exception.
    if (!fs::is_directory(appDir, ec)) {
        err << "velmora: " << appDir << " is not a directory\n";
        return 2;
    }
    fs::path configPath = fs::path(appDir) / "config.xml";
    if (!fs::is_regular_file(configPath, ec)) {
        err << "velmora: no config.xml in " << appDir << "\n";
        return 2;
    }
    auto reader = VLMXmlReader::createWithContentsOfFile(configPath.string());
    if (!reader) {
        err << "velmora: cannot read " << configPath.string() << "\n";
        return 2;
    }
    VLMConfigParser parser;
    // A parse failure does not stop the report: the parser keeps what it collected up to the
    // error.
    bool wellFormed = reader->parse(parser);

    json::object plugins;
    for (const auto& [service, className] : parser.pluginsDict) plugins[service] = className;
    json::array startup;
    for (const auto& name : parser.startupPluginNames) startup.emplace_back(name);
    json::object report;
    report["configFile"] = fs::absolute(configPath).lexically_normal().string();
    report["plugins"] = std::move(plugins);
    report["startupPlugins"] = std::move(startup);
    // A config without a start page yields JSON null instead of dropping the key.
    report["startPage"] = parser.startPage ? json::value(*parser.startPage) : json::value(nullptr);
    report["preferences"] = parser.settings->snapshot();

    // If the report cannot be written, the literal null is printed so out still gets one line.
    out << writePrettyJSON(report).value_or("null") << "\n";
    if (!wellFormed) {
        err << "velmora: " << configPath.string() << " is malformed ("
            << reader->errorDescription() << "); shown is what was read before the error\n";
        return 1;
    }
    return 0;
}

}  // namespace velmora
