#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/VLMBase64.h"
#include "host/VLMJSON.h"

namespace velmora {

// Builds an EXIF APP1 segment (big-endian TIFF) from an image-properties dictionary with a
// "{TIFF}" and an "{Exif}" group, and splices it into JPEG bytes in place of their APP1
// segments. The segment travels as lower-case hex text, two digits a byte, until spliced.
// Thread rules: immutable after construction; one writer may be used from any thread.
class VLMJpegHeaderWriter {
public:
    // One row of a tag table: tag id as four hex digits, TIFF field type, component count
    // (0: computed from the value) and hex digits appended to the value.
    struct TagFormat {
        std::string tag;
        int type = 0;
        std::uint32_t count = 0;
        std::string suffix;
    };
    using TagFormatDict = std::map<std::string, TagFormat, std::less<>>;

    VLMJpegHeaderWriter();

    const TagFormatDict& IFD0TagFormatDict() const { return ifd0Formats_; }
    const TagFormatDict& SubIFDTagFormatDict() const { return subIfdFormats_; }

    // Hex text of a whole APP1 segment, marker included; nothing (and a log line) when the
    // values would not fit the segment's 16-bit length.
    std::optional<std::string> createExifAPP1(const json::object& properties) const;

    // New JPEG bytes with every APP1 segment met on the walk replaced by the segment.
    Bytes spliceExifBlockIntoJpeg(std::span<const std::uint8_t> jpeg,
                                  std::string_view exifBlockHex) const;

    // One IFD block; currentDataOffset is the running TIFF data offset, advanced past the
    // block's data area.
    std::string createExifIFDFromDict(const json::object& group, const TagFormatDict& formats,
                                      bool isIFD0, std::uint32_t& currentDataOffset) const;

    // Tag, type and count of an entry; nothing without a row or without a usable value.
    std::optional<std::string> createIFDElement(std::string_view name, const TagFormatDict& formats,
                                                const json::value& value) const;

    // Hex text of a value for its row; nothing for an unsupported type or a value of the
    // wrong kind (text for an ASCII row, number, boolean or numeric text otherwise).
    static std::optional<std::string> createIFDElementDataWithFormat(const TagFormat& format,
                                                                     const json::value& value);

    void appendExifOffsetTagTo(std::string& entries, std::uint32_t offset) const;

    // RATIONAL text (numerator then denominator, hex8 each) of a number.
    static std::string decimalToUnsignedRational(double value, std::int64_t& numerator,
                                                 std::int64_t& denominator);
    static void continuedFraction(double value, std::vector<std::int32_t>& fractionList,
                                  int horizon);
    static void expandContinuedFraction(const std::vector<std::int32_t>& fractionList,
                                        std::int64_t& numerator, std::int64_t& denominator);
    static std::string formatFractionList(const std::vector<std::int32_t>& fractionList);
    static void splitDouble(double value, std::int32_t& intComponent, double& floatRemainder);

    static std::string formattedHexStringFromDecimalNumber(std::int64_t number, int places);
    static std::string formatNumberWithLeadingZeroes(std::int64_t number, int places);
    static std::string hexStringFromData(std::span<const std::uint8_t> data);
    static std::int64_t numericFromHexString(std::string_view hex);

private:
    TagFormatDict ifd0Formats_;
    TagFormatDict subIfdFormats_;
    TagFormat exifOffsetFormat_;
};

}  // namespace velmora
