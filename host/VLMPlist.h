#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/VLMJSON.h"

namespace velmora {

// Reads an XML property list (the application's Info.plist) into JSON values:
// dict -> object (key order kept), array -> array, string/date/data -> string (data stays
// Base64 text), integer -> int64, real -> double, true/false -> bool.
// Nothing, with the reason in *error, for a document that is not a well-formed property list.
// Thread rules: safe from any thread.
std::optional<json::value> parsePropertyList(std::string_view document,
                                             std::string* error = nullptr);
std::optional<json::value> readPropertyListFile(const std::string& path,
                                                std::string* error = nullptr);

}  // namespace velmora
