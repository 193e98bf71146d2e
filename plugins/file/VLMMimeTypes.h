#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The type registry the file plugin consults: filename extension → type identifier →
// preferred MIME type. Extensions compare without regard to letter case. An extension the
// table does not know still gets an identifier ("dyn." followed by the extension), which has
// no MIME type, so callers reach their fallbacks exactly as on a device.
// Thread rules: read-only tables; any thread.
namespace VLMTypeRegistry {

std::optional<std::string> typeIdentifierForExtension(std::string_view extension);
std::optional<std::string> preferredMIMETypeForIdentifier(std::string_view identifier);

// The extension of the last path component ("" when it has none).
std::string pathExtension(std::string_view path);

}  // namespace VLMTypeRegistry

}  // namespace velmora
