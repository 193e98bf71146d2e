/*
 * Turns an image-properties dictionary into the hex text of an EXIF APP1 segment, then splices
 * that segment into JPEG bytes. createExifAPP1 builds IFD0 from the "{TIFF}" group and the sub-IFD
 * from the "{Exif}" group through createExifIFDFromDict. For each key, that method looks up the
 * tag table and gets the entry head from createIFDElement and the value text from
 * createIFDElementDataWithFormat. Both IFDs share one running data offset, so IFD0 must be built
 * first: its entries and data decide where the sub-IFD starts. Values stay hex text, two
 * lower-case digits a byte, until spliceExifBlockIntoJpeg turns the segment into bytes.
 */
#include "plugins/camera/VLMJpegHeaderWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/VLMLog.h"

namespace velmora {

namespace {

// TIFF field type codes used by the tag tables; componentSize and createIFDElementDataWithFormat
// switch on them.
constexpr int kAscii = 2;
constexpr int kShort = 3;
constexpr int kLong = 4;
constexpr int kRational = 5;

// Component byte sizes of the TIFF field types 1 to 12.
std::uint32_t componentSize(int type) {
    // Indexed by type - 1, so a type outside 1 to 12 gives 0 and a computed count becomes 0. ASCII
    // (2) has size 1, so its count equals its byte count.
    static constexpr std::uint32_t sizes[] = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type >= 1 && type <= 12 ? sizes[type - 1] : 0;
}

// Eight hex digits: a LONG value, an entry count field or an offset, most significant digit first
// as the big-endian TIFF layout needs.
std::string hex8(std::uint32_t value) {
    return VLMJpegHeaderWriter::formattedHexStringFromDecimalNumber(value, 8);
}

// Four hex digits: the APP1 length, an IFD entry count or a SHORT value.
std::string hex4(std::uint16_t value) {
    return VLMJpegHeaderWriter::formattedHexStringFromDecimalNumber(value, 4);
}

// The code points of UTF-8 text; a byte that does not start a valid sequence counts as one
// character above 0xFF so that it is written as "?" like any other unwritable character.
std::vector<std::uint32_t> codePoints(std::string_view text) {
    // Any value above 0xFF works as the marker, since asciiBytes writes every such code point as
    // '?'.
    constexpr std::uint32_t invalid = 0xFFFD;
    // Smallest code point each sequence length may carry; a smaller result is an overlong form and
    // is rejected.
    static constexpr std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    std::vector<std::uint32_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // Sequence length from the lead byte: 110xxxxx takes one continuation byte, 1110xxxx two,
        // 11110xxx three; a stray continuation byte or 0xF8 and above gives -1.
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        // A sequence cut off by the end of the text is invalid too; only its lead byte is
        // consumed, so the bytes after it are read again as leads.
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
            out.push_back(invalid);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead: 0x3F >> 1 = 0x1F for a two-byte lead, 0x0F for
        // three, 0x07 for four. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        std::uint32_t cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
        bool ok = true;
        for (int k = 1; k <= extra && ok; ++k) {
            const auto cont = static_cast<std::uint8_t>(text[i + static_cast<size_t>(k)]);
            ok = (cont & 0xC0) == 0x80;
            cp = (cp << 6) | (cont & 0x3F);
        }
        // Example: the overlong C0 80 decodes to 0, below 0x80, so C0 becomes one invalid
        // character and 80, read next as a lead, another: two '?' in all.
        if (!ok || cp < minimum[extra]) {
            out.push_back(invalid);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// One byte per character: its code when it is at most 0xFF (ISO 8859-1), otherwise "?".
// The count of an ASCII entry is then the character count, and every entry stays aligned.
std::string asciiBytes(std::string_view text) {
    std::string out;
    // Example: "café" has five bytes but four code points, so this returns four bytes ending in
    // 0xE9, and an ASCII row with count 0 gets count 4.
    for (std::uint32_t cp : codePoints(text))
        out.push_back(static_cast<char>(cp <= 0xFF ? cp : '?'));
    return out;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Integer value of a number, boolean or numeric text (leading blanks, a sign, digits; other
// text reads as 0). Fractions are truncated toward zero; out-of-range values saturate.
std::optional<std::int64_t> integerValue(const json::value& value) {
    constexpr auto maxI = std::numeric_limits<std::int64_t>::max();
    constexpr auto minI = std::numeric_limits<std::int64_t>::min();
    if (value.is_int64()) return value.get_int64();
    if (value.is_uint64())
        return value.get_uint64() > static_cast<std::uint64_t>(maxI)
                   ? maxI
                   : static_cast<std::int64_t>(value.get_uint64());
    if (value.is_bool()) return value.get_bool() ? 1 : 0;
    if (value.is_double()) {
        double d = value.get_double();
        // NaN has no integer value; it is written as 0.
        if (std::isnan(d)) return 0;
        // The bound is 2^63, the first double above the int64 range, so every value cast below it
        // fits.
        if (d >= 9.2233720368547758e18) return maxI;
        if (d <= -9.2233720368547758e18) return minI;
        return static_cast<std::int64_t>(d);
    }
    // Objects, arrays and null give nothing, and the caller leaves the entry out.
    if (!value.is_string()) return std::nullopt;
    std::string_view text = value.get_string();
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    // Example: " -42x" skips one blank, reads the sign, then 4 and 2, stops at x and gives -42;
    // "abc" gives 0.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t magnitude = 0;
    // A negative magnitude may reach 2^63 so that the lowest int64 can be written.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(maxI) + 1 : maxI;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (magnitude >= limit) {
            magnitude = limit;
            break;
        }
    }
    // Magnitude 2^63 has no positive int64 form, so it maps straight to the minimum.
    if (negative)
        return magnitude > static_cast<std::uint64_t>(maxI) ? minI
                                                            : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// Double value of a number, boolean or numeric text (leading blanks, a sign, a decimal
// number; other text reads as 0).
std::optional<double> doubleValue(const json::value& value) {
    if (value.is_double()) return value.get_double();
    if (value.is_int64()) return static_cast<double>(value.get_int64());
    if (value.is_uint64()) return static_cast<double>(value.get_uint64());
    if (value.is_bool()) return value.get_bool() ? 1.0 : 0.0;
    // As in integerValue, non-scalar values give nothing and the entry is left out.
    if (!value.is_string()) return std::nullopt;
    std::string_view text = value.get_string();
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    // std::from_chars takes no '+', so the sign is read here and applied after parsing.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    double d = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), d);
    (void)end;
    // Text with no number after the sign reads as 0; text after a number is ignored, so "2.5cm"
    // gives 2.5.
    if (ec != std::errc()) d = 0;
    return negative ? -d : d;
}

}  // namespace

VLMJpegHeaderWriter::VLMJpegHeaderWriter() {
    // Tag tables keyed by the dictionary's key names. Count 0 means createIFDElement counts the
    // text's bytes; the date rows keep a fixed count of 20, which includes the one byte the "00"
    // suffix adds.
    ifd0Formats_ = {
        {"DateTime", {"0132", kAscii, 20, "00"}},    {"Make", {"010f", kAscii, 0, ""}},
        {"Model", {"0110", kAscii, 0, ""}},          {"Software", {"0131", kAscii, 0, ""}},
        {"XResolution", {"011a", kRational, 1, ""}}, {"YResolution", {"011b", kRational, 1, ""}},
    };
    subIfdFormats_ = {
        {"ColorSpace", {"a001", kShort, 1, ""}},
        {"DateTimeDigitized", {"9004", kAscii, 20, "00"}},
        {"DateTimeOriginal", {"9003", kAscii, 20, "00"}},
        {"ExposureMode", {"a402", kShort, 1, ""}},
        {"ExposureProgram", {"8822", kShort, 1, ""}},
        {"Flash", {"9209", kShort, 1, ""}},
        {"FocalLenIn35mmFilm", {"a405", kShort, 1, ""}},
        {"MeteringMode", {"9207", kShort, 1, ""}},
        {"PixelXDimension", {"a002", kLong, 1, ""}},
        {"PixelYDimension", {"a003", kLong, 1, ""}},
        // Written as SHORT, not UNDEFINED, like every other one-value row here.
        {"SceneType", {"a301", kShort, 1, ""}},
        {"SensingMethod", {"a217", kShort, 1, ""}},
        {"WhiteBalance", {"a403", kShort, 1, ""}},
    };
    // The entry IFD0 gets that points at the sub-IFD; appendExifOffsetTagTo writes it with the
    // offset computed there.
    exifOffsetFormat_ = {"8769", kLong, 1, ""};
}

std::optional<std::string> VLMJpegHeaderWriter::createExifAPP1(
    const json::object& properties) const {
    // A missing group, or one that is not an object, reads as empty and gives an IFD with no
    // entries.
    static const json::object empty;
    auto group = [&](std::string_view name) -> const json::object& {
        const json::value* v = properties.if_contains(name);
        return v && v->is_object() ? v->get_object() : empty;
    };
    // Running offset from the start of the TIFF header: building IFD0 moves it past IFD0's data,
    // and the sub-IFD's entries and data follow from there.
    std::uint32_t dataOffset = 0;
    const std::string ifd0 = createExifIFDFromDict(group("{TIFF}"), ifd0Formats_, true, dataOffset);
    const std::string subIfd =
        createExifIFDFromDict(group("{Exif}"), subIfdFormats_, false, dataOffset);
    // Each part is hex text, so halving gives bytes; 16 covers the 2-byte length field, the 6
    // identifier bytes and the 8-byte TIFF header. An APP1 length does not count the marker.
    const size_t length = ifd0.size() / 2 + subIfd.size() / 2 + 16;
    if (length > 0xFFFF) {
        VLMLogf("EXIF segment of %d bytes does not fit in an APP1 segment", length);
        return std::nullopt;
    }
    // Marker, length, identifier, then the TIFF header, whose last word puts IFD0 at offset 8,
    // right after it.
    return "ffe1" + hex4(static_cast<std::uint16_t>(length)) + "457869660000" + "4d4d002a" +
           "00000008" + ifd0 + subIfd;
}

std::string VLMJpegHeaderWriter::createExifIFDFromDict(const json::object& group,
                                                       const TagFormatDict& formats, bool isIFD0,
                                                       std::uint32_t& currentDataOffset) const {
    // Heads and values stay paired by index; entries keep the order of the object's keys.
    std::vector<std::string> heads;
    std::vector<std::string> values;
    for (const auto& item : group) {
        const std::string_view name(item.key().data(), item.key().size());
        auto head = createIFDElement(name, formats, item.value());
        if (!head) continue;
        // createIFDElement only answers when the value has a text.
        heads.push_back(std::move(*head));
        // The find succeeds here too, since createIFDElement found the same row.
        values.push_back(*createIFDElementDataWithFormat(formats.find(name)->second, item.value()));
    }

    // Data follows this IFD. For IFD0, 12 bytes an entry plus 26 = 8 header + 2 count + 12 for the
    // Exif offset entry + 4 next-IFD link; for the sub-IFD, 6 = 2 count + 4 link. Example: IFD0
    // with two entries puts its first data byte at 0 + 24 + 26 = 50.
    std::uint32_t dataOffset =
        currentDataOffset + 12 * static_cast<std::uint32_t>(values.size()) + (isIFD0 ? 26 : 6);
    std::string entries;
    std::string data;
    for (size_t i = 0; i < heads.size(); ++i) {
        // Values longer than 4 bytes (8 hex digits) go to the data area and the entry holds their
        // offset; shorter ones were padded to 8 digits and fill the value field. A RATIONAL is
        // always 16 digits, so it always lands in the data area.
        if (values[i].size() > 8) {
            entries += heads[i] + hex8(dataOffset);
            data += values[i];
            dataOffset += static_cast<std::uint32_t>(values[i].size() / 2);
        } else {
            entries += heads[i] + values[i];
        }
    }
    size_t count = heads.size();
    if (isIFD0) {
        // Before the offset entry is added, entries holds 12 bytes per entry, so the sum is where
        // the sub-IFD starts. It ignores currentDataOffset, so it holds only when IFD0 is built
        // first from offset 0, as createExifAPP1 does.
        appendExifOffsetTagTo(
            entries, static_cast<std::uint32_t>(entries.size() / 2 + data.size() / 2 + 26));
        ++count;
    }
    // The caller's offset now points past this IFD's data, where the next IFD begins.
    currentDataOffset = dataOffset;
    // Count, entries, a zero next-IFD link, then the data area; the count is cut to 16 bits.
    return hex4(static_cast<std::uint16_t>(count)) + entries + "00000000" + data;
}

std::optional<std::string> VLMJpegHeaderWriter::createIFDElement(std::string_view name,
                                                                 const TagFormatDict& formats,
                                                                 const json::value& value) const {
    // Keys without a row in the table are skipped by the caller.
    auto row = formats.find(name);
    if (row == formats.end()) return std::nullopt;
    const TagFormat& format = row->second;
    // The value text is built here only to check that it exists; the caller builds it again.
    if (!createIFDElementDataWithFormat(format, value)) return std::nullopt;
    std::uint32_t count = format.count;
    // A count of 0 in the row means one component per written byte: "abc" in an ASCII row gets
    // count 3. Non-text values keep count 0.
    if (count == 0 && value.is_string())
        count = static_cast<std::uint32_t>(asciiBytes(value.get_string()).size()) *
                componentSize(format.type);
    // The type codes in use are below 10, so four decimal digits equal four hex digits here; ASCII
    // gives 0002.
    return format.tag + formatNumberWithLeadingZeroes(format.type, 4) + hex8(count);
}

std::optional<std::string> VLMJpegHeaderWriter::createIFDElementDataWithFormat(
    const TagFormat& format, const json::value& value) {
    switch (format.type) {
        case kAscii: {
            // Numbers are not turned into text: an ASCII row takes only JSON strings.
            if (!value.is_string()) return std::nullopt;
            std::string out;
            for (char c : asciiBytes(value.get_string()))
                out += formattedHexStringFromDecimalNumber(static_cast<std::uint8_t>(c), 2);
            out += format.suffix;
            // Short text is padded on the right with zeros to fill the 4-byte value field: "Ab"
            // with no suffix gives 41620000, while its count stays 2.
            if (out.size() < 8) out.append(8 - out.size(), '0');
            return out;
        }
        case kShort: {
            auto v = integerValue(value);
            if (!v) return std::nullopt;
            // Only the low 16 bits: a wider text would shift every later byte of the segment.
            return hex4(static_cast<std::uint16_t>(*v)) + "0000";
        }
        case kLong: {
            auto v = integerValue(value);
            if (!v) return std::nullopt;
            // Only the low 32 bits are kept; -1 becomes ffffffff.
            return hex8(static_cast<std::uint32_t>(*v));
        }
        case kRational: {
            auto v = doubleValue(value);
            if (!v) return std::nullopt;
            // These receive the fraction; only the returned text is used here.
            std::int64_t numerator = 0;
            std::int64_t denominator = 0;
            return decimalToUnsignedRational(*v, numerator, denominator);
        }
        default:
            return std::nullopt;
    }
}

void VLMJpegHeaderWriter::appendExifOffsetTagTo(std::string& entries, std::uint32_t offset) const {
    // Tag, type as four decimal digits, count and the sub-IFD offset make one 12-byte entry, which
    // the caller adds to the IFD's entry count.
    entries += exifOffsetFormat_.tag + formatNumberWithLeadingZeroes(exifOffsetFormat_.type, 4) +
               hex8(exifOffsetFormat_.count) + hex8(offset);
}

std::string VLMJpegHeaderWriter::decimalToUnsignedRational(double value, std::int64_t& numerator,
                                                           std::int64_t& denominator) {
    // At most nine terms: continuedFraction stops once it holds horizon + 1.
    std::vector<std::int32_t> terms;
    continuedFraction(value, terms, 8);
    // The whole part over 1 is the answer for the early return below.
    numerator = terms.front();
    denominator = 1;
    // Example: 72.0 has the single term 72 and gives 00000048 00000001.
    if (terms.size() == 1 || !(value > 0)) {
        // Whole numbers, and values a TIFF RATIONAL cannot hold (negative, not a number),
        // are written as their whole part over 1.
        return formatFractionList({terms.front()});
    }
    // The closest convergent that fits two unsigned 32-bit words. All terms of a positive
    // value are non-negative, so the convergents only grow; stop at the first that overflows.
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    // h and k follow the convergent recurrences h = a·h1 + h2 and k = a·k1 + k2, seeded with 1, 0
    // and 0, 1. Example: 1.5 gives terms 1, 2; the first step yields 1/1, the second 3/2, written
    // as 0000000300000002.
    std::uint64_t h1 = 1, h2 = 0, k1 = 0, k2 = 1;
    for (std::int32_t term : terms) {
        const auto a = static_cast<std::uint64_t>(term);
        const std::uint64_t h = a * h1 + h2;
        const std::uint64_t k = a * k1 + k2;
        if (h > limit || k > limit) break;
        if (k > 0) {
            numerator = static_cast<std::int64_t>(h);
            denominator = static_cast<std::int64_t>(k);
        }
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
    }
    return hex8(static_cast<std::uint32_t>(numerator)) +
           hex8(static_cast<std::uint32_t>(denominator));
}

void VLMJpegHeaderWriter::continuedFraction(double value, std::vector<std::int32_t>& fractionList,
                                            int horizon) {
    // Each pass takes the whole part as a term and continues with the reciprocal of the remainder.
    // Example: 1.5 gives 1 with remainder 0.5, then 2 with remainder 0, so the list is 1, 2.
    for (;;) {
        std::int32_t whole = 0;
        double remainder = 0;
        splitDouble(value, whole, remainder);
        fractionList.push_back(whole);
        // Stops on a remainder of exactly 0 or once the list holds horizon + 1 terms.
        if (remainder == 0 || fractionList.size() > static_cast<size_t>(horizon)) return;
        value = 1 / remainder;
    }
}

void VLMJpegHeaderWriter::expandContinuedFraction(const std::vector<std::int32_t>& fractionList,
                                                  std::int64_t& numerator,
                                                  std::int64_t& denominator) {
    // An empty list expands to 0/1.
    if (fractionList.empty()) {
        numerator = 0;
        denominator = 1;
        return;
    }
    // Unsigned arithmetic wraps instead of overflowing; exact while the result fits.
    auto num = static_cast<std::uint64_t>(static_cast<std::int64_t>(fractionList.back()));
    std::uint64_t den = 1;
    // Evaluates from the last term back. With num/den as the value of the tail, each earlier term
    // a gives a + den/num, that is (a·num + den)/num. Example: 1, 2 starts at 2/1, then gives (1·2
    // + 1)/2 = 3/2.
    for (size_t k = fractionList.size() - 1; k-- > 0;) {
        const auto a = static_cast<std::uint64_t>(static_cast<std::int64_t>(fractionList[k]));
        const std::uint64_t next = a * num + den;
        den = num;
        num = next;
    }
    numerator = static_cast<std::int64_t>(num);
    denominator = static_cast<std::int64_t>(den);
}

std::string VLMJpegHeaderWriter::formatFractionList(const std::vector<std::int32_t>& fractionList) {
    // Only a single-term list, a whole number, gets text: that number over 1; any other list gives
    // empty text.
    if (fractionList.size() != 1) return {};
    return hex8(static_cast<std::uint32_t>(fractionList.front())) + "00000001";
}

void VLMJpegHeaderWriter::splitDouble(double value, std::int32_t& intComponent,
                                      double& floatRemainder) {
    constexpr auto maxI = std::numeric_limits<std::int32_t>::max();
    constexpr auto minI = std::numeric_limits<std::int32_t>::min();
    // NaN gives 0, and values beyond the int32 range are clamped to its ends; the remainder then
    // holds the difference, so 3e9 leaves 3e9 - 2147483647.
    if (std::isnan(value))
        intComponent = 0;
    else if (value >= maxI)
        intComponent = maxI;
    else if (value <= minI)
        intComponent = minI;
    else
        intComponent = static_cast<std::int32_t>(value);
    floatRemainder = value - intComponent;
}

std::string VLMJpegHeaderWriter::formattedHexStringFromDecimalNumber(std::int64_t number,
                                                                     int places) {
    char buffer[32];
    // The number is cast to unsigned, so only the low bits of that width are written; places is a
    // minimum width, and longer values are not cut.
    std::snprintf(buffer, sizeof buffer, "%0*x", places, static_cast<unsigned>(number));
    return buffer;
}

std::string VLMJpegHeaderWriter::formatNumberWithLeadingZeroes(std::int64_t number, int places) {
    char buffer[32];
    // Decimal digits, zero-padded to places.
    std::snprintf(buffer, sizeof buffer, "%0*lld", places, static_cast<long long>(number));
    return buffer;
}

std::string VLMJpegHeaderWriter::hexStringFromData(std::span<const std::uint8_t> data) {
    std::string out;
    // At most the first two bytes: {0xFF, 0xD8, 0x00} gives ffd8.
    for (size_t i = 0; i < data.size() && i < 2; ++i)
        out += formattedHexStringFromDecimalNumber(data[i], 2);
    return out;
}

std::int64_t VLMJpegHeaderWriter::numericFromHexString(std::string_view hex) {
    size_t i = 0;
    while (i < hex.size() && isBlank(hex[i])) ++i;
    // An optional 0x prefix after leading blanks is skipped.
    if (i + 1 < hex.size() && hex[i] == '0' && (hex[i + 1] == 'x' || hex[i + 1] == 'X')) i += 2;
    std::uint64_t value = 0;
    for (; i < hex.size(); ++i) {
        const char c = hex[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        // Reading stops at the first non-hex character, so "1g" gives 1 and "zz" gives 0.
        if (digit < 0) break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(value);
}

Bytes VLMJpegHeaderWriter::spliceExifBlockIntoJpeg(std::span<const std::uint8_t> jpeg,
                                                   std::string_view exifBlockHex) const {
    Bytes segment;
    segment.reserve(exifBlockHex.size() / 2);
    // Two hex digits make one byte; an odd final digit is dropped.
    for (size_t i = 0; i + 1 < exifBlockHex.size(); i += 2)
        segment.push_back(
            static_cast<std::uint8_t>(numericFromHexString(exifBlockHex.substr(i, 2))));

    Bytes out;
    out.reserve(jpeg.size() + segment.size());
    size_t pos = 0;
    bool afterApp1 = false;
    // Walks the JPEG two bytes at a time from its start, so a marker pair is seen only at an even
    // offset. Example: FF D8 FF E1 00 04 AA BB FF DB … copies FF D8, replaces the six-byte APP1
    // with the segment, then stops at FF DB and copies the rest.
    while (pos + 1 < jpeg.size()) {
        if (jpeg[pos] == 0xFF && jpeg[pos + 1] == 0xE1) {
            // A marker without its length, or a length past the end, is not a segment we can
            // skip: keep the rest of the file as it is.
            if (pos + 4 > jpeg.size()) break;
            // The big-endian length counts its own two bytes but not the marker, so the segment
            // spans length + 2 bytes.
            const size_t length = static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
            if (pos + 2 + length > jpeg.size()) break;
            // Each APP1 met is replaced by a full copy of the segment.
            out.insert(out.end(), segment.begin(), segment.end());
            pos += length + 2;
            afterApp1 = true;
        } else if (afterApp1) {
            // The first non-APP1 pair after an APP1 ends the walk; everything from there on is
            // copied unchanged.
            break;
        } else {
            // Before any APP1, pairs are copied as they are; a JPEG with no APP1 on the walk comes
            // back unchanged, with no segment inserted.
            out.push_back(jpeg[pos]);
            out.push_back(jpeg[pos + 1]);
            pos += 2;
        }
    }
    // Copies whatever the walk stopped at, including a last odd byte or an APP1 that did not fit.
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(pos), jpeg.end());
    return out;
}

}  // namespace velmora
