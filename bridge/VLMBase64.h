#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

using Bytes = std::vector<std::uint8_t>;

// Standard alphabet, "=" padding, no line breaks.
std::string base64Encode(const std::uint8_t* data, size_t size);
inline std::string base64Encode(const Bytes& bytes) { return base64Encode(bytes.data(), bytes.size()); }

// Nothing when the text is not strict Base64 (wrong alphabet, length or padding).
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace velmora
