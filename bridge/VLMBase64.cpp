/*
 * Encodes bytes as standard Base64 with "=" padding, and decodes such text strictly, rejecting any
 * text whose length is not a multiple of four or that holds a character outside the alphabet.
 * Decoding looks up a 256-entry table built at compile time from the same alphabet: each alphabet
 * character maps to its 6-bit value, and every other byte maps to -1.
 */
#include "bridge/VLMBase64.h"

#include <array>

namespace velmora {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    // Every byte starts as -1, so any character not in the alphabet, "=" included, decodes as a
    // rejection.
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecode = makeDecodeTable();

}  // namespace

std::string base64Encode(const std::uint8_t* data, size_t size) {
    std::string out;
    // Each started group of three input bytes gives four characters, so 4 bytes become (6 / 3) * 4
    // = 8 characters.
    out.resize((size + 2) / 3 * 4);
    size_t o = 0;
    size_t i = 0;
    // Only whole triples run here; one or two leftover bytes are handled below.
    for (; i + 2 < size; i += 3) {
        std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        out[o++] = kAlphabet[(n >> 18) & 63];
        out[o++] = kAlphabet[(n >> 12) & 63];
        out[o++] = kAlphabet[(n >> 6) & 63];
        out[o++] = kAlphabet[n & 63];
    }
    // Example: one leftover byte 0x4D gives n = 0x4D0000, whose two 6-bit groups are 19 and 16, so
    // the output is "TQ==". Two leftover bytes get a third character and a single "=".
    if (i < size) {
        std::uint32_t n = std::uint32_t{data[i]} << 16;
        if (i + 1 < size) n |= std::uint32_t{data[i + 1]} << 8;
        out[o++] = kAlphabet[(n >> 18) & 63];
        out[o++] = kAlphabet[(n >> 12) & 63];
        out[o++] = i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
        out[o++] = '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    // Counts at most two trailing "=", judged only by the last two characters.
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::uint32_t n = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            // "=" is skipped only inside the final group and only at the padded positions.
            // Shifting in zero bits keeps the bytes aligned for the extraction below. Any other
            // "=" reaches the table and fails.
            if (c == '=' && last && k >= 4 - padding) {
                n <<= 6;
                continue;
            }
            std::int8_t v = kDecode[static_cast<unsigned char>(c)];
            if (v < 0) return std::nullopt;
            n = (n << 6) | static_cast<std::uint32_t>(v);
        }
        // The final group yields one byte with two pads and two bytes with one. For example,
        // "TQ==" yields the single byte 0x4D.
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (!last || padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (!last || padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

}  // namespace velmora
