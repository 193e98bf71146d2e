/*
 * Exercises VLMJpegHeaderWriter. createExifAPP1 turns a properties object with "{TIFF}" and
 * "{Exif}" groups into an APP1 segment written as lowercase hex text. spliceExifBlockIntoJpeg
 * writes that text as bytes in place of a JPEG's APP1 segments, and the static fraction and hex
 * helpers produce the rational and offset fields. Most checks compare hex substrings where each
 * byte is two characters, so byte offsets inside the segment are doubled when slicing. The last
 * two tests go through real encoded JPEGs and Exiv2, showing that a standard reader accepts the
 * output and that the decoder honours an orientation tag Exiv2 writes.
 */
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cstring>

#include "plugins/camera/VLMImageCodec.h"
#include "plugins/camera/VLMJpegHeaderWriter.h"
#include "tests/support/LogCapture.h"

namespace velmora {
namespace {

// Builds the input createExifAPP1 expects. "{TIFF}" is always present, while "{Exif}" defaults to
// an empty object and is left out only when std::nullopt is passed, so tests can cover both an
// empty group and a missing one.
json::object props(json::object tiff, std::optional<json::object> exif = json::object()) {
    json::object p;
    p["{TIFF}"] = std::move(tiff);
    if (exif) p["{Exif}"] = std::move(*exif);
    return p;
}

// Narrows each int to a byte so byte tables can be written as plain integer lists; values outside
// 0..255 wrap.
Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The IFD0 text of a segment: everything after the 18 fixed bytes, up to the sub-IFD.
std::string ifd0Of(const std::string& segment) {
    // 36 hex characters are those 18 bytes. The returned text starts at the IFD0 entry count and
    // runs to the end of the segment, so callers slice further.
    return segment.substr(36);
}

TEST(JpegHeaderWriter, WorkedExampleComesOutByteForByte) {
    VLMJpegHeaderWriter writer;
    json::object tiff;
    tiff["Make"] = "Tester";
    tiff["XResolution"] = 72;
    auto segment = writer.createExifAPP1(props(tiff));
    ASSERT_TRUE(segment);
    // Length 0x004e = 78: the text is 160 hex characters, which is 80 bytes, less the two marker
    // bytes. With three IFD0 entries the data area starts at TIFF offset 8 + 2 + 3 * 12 + 4 = 50
    // (0x32), where the six bytes of "Tester" go. The 72/1 rational follows at 56 (0x38), and the
    // empty sub-IFD follows at 64 (0x40).
    EXPECT_EQ(*segment,
              "ffe1004e457869660000"
              "4d4d002a00000008"
              "0003"
              "010f000200000006"
              "00000032"
              "011a000500000001"
              "00000038"
              "8769000400000001"
              "00000040"
              "00000000"
              "546573746572"
              "0000004800000001"
              "0000"
              "00000000");
}

TEST(JpegHeaderWriter, EncodesEachTypeAsItsRowSays) {
    struct Case {
        const char* name;
        json::value value;
        std::string entry;  // head + value or offset
        std::string data;   // what lands in the data area
    };
    // Each row gives the 12-byte entry (tag, type, count, then the value or an offset) and any
    // bytes placed out of line. IFD0 holds the row's tag plus the ExifOffset link, so its data
    // area starts at 8 + 2 + 2 * 12 + 4 = 38 (0x26), which is why every out-of-line row points
    // there. Values of up to four bytes stay in the entry, zero-padded, so "Cam" and "Test" stay
    // inline while "Tests" moves out. Numbers and numeric text become rationals: 2.5 gives 5/2,
    // and "300" gives 300/1.
    const std::vector<Case> cases = {
        {"Make", "Cam",
         "010f000200000003"
         "43616d00",
         ""},
        {"Make", "Test",
         "010f000200000004"
         "54657374",
         ""},
        {"Make", "Tests",
         "010f000200000005"
         "00000026",
         "5465737473"},
        {"Make", "",
         "010f000200000000"
         "00000000",
         ""},
        {"DateTime", "2024:01:02 03:04:05",
         "0132000200000014"
         "00000026",
         "323032343a30313a30322030333a30343a303500"},
        // Latin-1 characters keep their code; anything above 0xFF becomes "?".
        {"Model", "A\xc3\xa9\xe2\x82\xac",
         "0110000200000003"
         "41e93f00",
         ""},
        {"XResolution", 72,
         "011a000500000001"
         "00000026",
         "0000004800000001"},
        {"XResolution", "300",
         "011a000500000001"
         "00000026",
         "0000012c00000001"},
        // Fractions keep their 8 bytes: numerator and denominator.
        {"YResolution", 2.5,
         "011b000500000001"
         "00000026",
         "0000000500000002"},
        {"YResolution", 0.1,
         "011b000500000001"
         "00000026",
         "000000010000000a"},
        {"YResolution", 1.0 / 3,
         "011b000500000001"
         "00000026",
         "0000000100000003"},
        {"YResolution", 3e9,
         "011b000500000001"
         "00000026",
         "b2d05e0000000001"},
    };
    VLMJpegHeaderWriter writer;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + *writeJSON(c.value));
        json::object tiff;
        tiff[c.name] = c.value;
        auto segment = writer.createExifAPP1(props(tiff));
        ASSERT_TRUE(segment);
        const std::string ifd0 = ifd0Of(*segment);
        // Every row, including the empty string, keeps its tag, so the count is always two.
        EXPECT_EQ(ifd0.substr(0, 4), "0002");
        EXPECT_EQ(ifd0.substr(4, 24), c.entry);
        // The ExifOffset entry, the next-IFD offset, then the data area.
        EXPECT_EQ(ifd0.substr(52, 8), "00000000");
        // Rows with no data compare an empty substring, so for those rows only the entry is
        // checked.
        EXPECT_EQ(ifd0.substr(60, c.data.size()), c.data);
        // The hex text has one character pair per byte, so an odd length would mean a half byte.
        EXPECT_EQ(segment->size() % 2, 0u);
    }
}

TEST(JpegHeaderWriter, SubIfdValuesAndOffsets) {
    VLMJpegHeaderWriter writer;
    json::object exif;
    exif["ColorSpace"] = 1;
    exif["PixelXDimension"] = 640;
    exif["ExposureMode"] = "2";
    exif["WhiteBalance"] = 70000;  // only the low 16 bits fit a SHORT
    exif["DateTimeOriginal"] = "2024:01:02 03:04:05";
    exif["Unknown"] = 5;
    auto segment = writer.createExifAPP1(props(json::object(), exif));
    ASSERT_TRUE(segment);
    // IFD0 holds only the link: 18 bytes at TIFF offset 8, so the sub-IFD starts at 26.
    EXPECT_EQ(segment->substr(36, 4 + 24 + 8),
              "0001"
              "87690004000000010000001a"
              "00000000");
    // Skips the 18 fixed bytes plus IFD0's 2 + 12 + 4 = 18 bytes, which is 72 hex characters in
    // all.
    const std::string sub = segment->substr(36 + 36);
    // Five entries, because "Unknown" has no row and is dropped.
    EXPECT_EQ(sub.substr(0, 4), "0005");
    // A SHORT fills the first two bytes of the value field, followed by zeros.
    EXPECT_EQ(sub.substr(4, 24),
              "a001000300000001"
              "00010000");
    EXPECT_EQ(sub.substr(28, 24),
              "a002000400000001"
              "00000280");
    EXPECT_EQ(sub.substr(52, 24),
              "a402000300000001"
              "00020000");
    // 70000 is 0x11170, so 0x1170 remains.
    EXPECT_EQ(sub.substr(76, 24),
              "a403000300000001"
              "11700000");
    // Data starts at 26 + 2 + 5 * 12 + 4 = 92.
    EXPECT_EQ(sub.substr(100, 24),
              "9003000200000014"
              "0000005c");
    // The sub-IFD's next-IFD offset is zero, which ends the chain.
    EXPECT_EQ(sub.substr(124, 8), "00000000");
}

TEST(JpegHeaderWriter, SkipsValuesOfTheWrongKindAndMissingGroups) {
    VLMJpegHeaderWriter writer;
    json::object tiff;
    tiff["Make"] = 5;                      // a number for a text row
    tiff["XResolution"] = json::object();  // not a number
    tiff["Model"] = "M";
    // std::nullopt leaves the {Exif} group out entirely.
    auto segment = writer.createExifAPP1(props(tiff, std::nullopt));
    ASSERT_TRUE(segment);
    // Only Model and the link survive; "M" is one byte with count 1, padded inline.
    EXPECT_EQ(ifd0Of(*segment).substr(0, 4 + 24),
              "0002"
              "01100002000000014d000000");
    // With no Exif group the sub-IFD is empty: a zero entry count and a zero next-IFD offset make
    // twelve hex characters.
    EXPECT_EQ(segment->substr(segment->size() - 12), "000000000000");

    // Even with no groups at all, the link and an empty sub-IFD are written. The length 0x28 = 40
    // is the 42-byte segment minus its marker.
    auto none = writer.createExifAPP1(json::object());
    ASSERT_TRUE(none);
    EXPECT_EQ(*none,
              "ffe10028457869660000"
              "4d4d002a00000008"
              "0001"
              "87690004000000010000001a"
              "00000000"
              "000000000000");
}

TEST(JpegHeaderWriter, RefusesSegmentsPastTheSixteenBitLength) {
    testing::LogCapture log;
    VLMJpegHeaderWriter writer;
    json::object tiff;
    // 70000 bytes of text alone exceed the 65535 that a two-byte length can hold, so no segment
    // comes back and the failure is logged.
    tiff["Software"] = std::string(70000, 'x');
    EXPECT_FALSE(writer.createExifAPP1(props(tiff)));
    EXPECT_TRUE(log.contains("does not fit in an APP1 segment"));
}

TEST(JpegHeaderWriter, ContinuedFractionsAndHexHelpers) {
    std::vector<std::int32_t> terms;
    // 2.5 = 2 + 1/2 gives the terms [2, 2], and expanding them gives 5/2.
    VLMJpegHeaderWriter::continuedFraction(2.5, terms, 8);
    EXPECT_EQ(terms, (std::vector<std::int32_t>{2, 2}));
    std::int64_t n = 0, d = 0;
    VLMJpegHeaderWriter::expandContinuedFraction(terms, n, d);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(d, 2);
    terms.clear();
    VLMJpegHeaderWriter::continuedFraction(72, terms, 8);
    EXPECT_EQ(terms, (std::vector<std::int32_t>{72}));
    EXPECT_EQ(VLMJpegHeaderWriter::formatFractionList(terms), "0000004800000001");
    terms.clear();
    // Pi does not end within the limit of 8 and yields nine terms. That list formats to an empty
    // string, while decimalToUnsignedRational below still yields a fraction.
    VLMJpegHeaderWriter::continuedFraction(3.14159265358979, terms, 8);
    EXPECT_EQ(terms.size(), 9u);
    EXPECT_EQ(VLMJpegHeaderWriter::formatFractionList(terms), "");
    terms.clear();
    VLMJpegHeaderWriter::continuedFraction(1e12, terms, 8);  // saturates, never overflows
    EXPECT_EQ(terms.front(), 2147483647);

    EXPECT_EQ(VLMJpegHeaderWriter::decimalToUnsignedRational(3.14159265358979, n, d),
              "000cb8b700040ca5");  // 833719 / 265381, nine terms
    // -3 comes out as its 32-bit two's complement over a denominator of 1.
    EXPECT_EQ(VLMJpegHeaderWriter::decimalToUnsignedRational(-3, n, d), "fffffffd00000001");

    EXPECT_EQ(VLMJpegHeaderWriter::formattedHexStringFromDecimalNumber(0xab, 4), "00ab");
    EXPECT_EQ(VLMJpegHeaderWriter::formatNumberWithLeadingZeroes(5, 4), "0005");
    EXPECT_EQ(VLMJpegHeaderWriter::hexStringFromData(bytesOf({0xff, 0xe1, 0x00})), "ffe1");
    EXPECT_EQ(VLMJpegHeaderWriter::numericFromHexString("ffe1"), 0xffe1);
    // Text that is not hex reads as 0.
    EXPECT_EQ(VLMJpegHeaderWriter::numericFromHexString("zz"), 0);
}

TEST(JpegHeaderWriter, SpliceReplacesApp1SegmentsAndStopsSafelyOnBrokenOnes) {
    VLMJpegHeaderWriter writer;
    const std::string seg = "ffe10004abcd";
    struct Case {
        const char* what;
        Bytes in;
        Bytes out;
    };
    // Only an ff e1 pair at an even byte offset counts as an APP1 marker. Its two-byte length
    // counts itself, so 0x0003 covers the length and one payload byte. Each APP1 found is replaced
    // by the bytes of seg. Inputs whose length runs past the end, or that stop inside the marker
    // or the length, come back unchanged.
    const std::vector<Case> cases = {
        {"no APP1 at an even offset", bytesOf({0xff, 0xd8, 0x00, 0xff, 0xe1, 0x00, 0x02, 0x11}),
         bytesOf({0xff, 0xd8, 0x00, 0xff, 0xe1, 0x00, 0x02, 0x11})},
        {"one APP1", bytesOf({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x03, 0x99, 0xff, 0xdb}),
         bytesOf({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x04, 0xab, 0xcd, 0xff, 0xdb})},
        {"two APP1 in a row",
         bytesOf({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x02, 0xff, 0xe1, 0x00, 0x02, 0x01}),
         bytesOf({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x04, 0xab, 0xcd, 0xff, 0xe1, 0x00, 0x04, 0xab,
                  0xcd, 0x01})},
        {"segment that ends the file", bytesOf({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x02}),
         bytesOf({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x04, 0xab, 0xcd})},
        {"length past the end", bytesOf({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x09, 0x01}),
         bytesOf({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x09, 0x01})},
        {"marker at the very end", bytesOf({0xff, 0xd8, 0xff, 0xe1}),
         bytesOf({0xff, 0xd8, 0xff, 0xe1})},
        {"marker with one length byte", bytesOf({0xff, 0xd8, 0xff, 0xe1, 0x00}),
         bytesOf({0xff, 0xd8, 0xff, 0xe1, 0x00})},
        {"empty", Bytes{}, Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(writer.spliceExifBlockIntoJpeg(c.in, seg), c.out);
    }
    // A single hex digit left at the end of the segment text is dropped.
    EXPECT_EQ(writer.spliceExifBlockIntoJpeg(bytesOf({0xff, 0xe1, 0x00, 0x02}), "ffe10003aba"),
              bytesOf({0xff, 0xe1, 0x00, 0x03, 0xab}));
}

// A real JPEG with an (empty) EXIF APP1 right after its JFIF segment, at an even offset.
Bytes jpegWithPlaceholderApp1() {
    auto image = VLMImage::create(16, 8);
    auto jpeg = encodeJpeg(*image, 0.8);
    EXPECT_TRUE(jpeg);
    // Bytes 4-5 hold the first segment's length, which counts itself, so 4 + length is the first
    // byte after that segment.
    const size_t app0End = 4 + (static_cast<size_t>((*jpeg)[4]) << 8 | (*jpeg)[5]);
    // The splice only recognises APP1 at even offsets, so the insert point must be even.
    EXPECT_EQ(app0End % 2, 0u);
    // Length 8 is two length bytes plus the six-byte Exif header, with no TIFF data.
    const Bytes placeholder = bytesOf({0xff, 0xe1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0});
    jpeg->insert(jpeg->begin() + static_cast<std::ptrdiff_t>(app0End), placeholder.begin(),
                 placeholder.end());
    return *jpeg;
}

std::string exifText(const Exiv2::ExifData& data, const char* key) {
    auto it = data.findKey(Exiv2::ExifKey(key));
    // Returns a marker text for a missing key, so a failed comparison names the key.
    if (it == data.end()) return "<missing " + std::string(key) + ">";
    std::string s = it->toString();
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

TEST(JpegHeaderWriter, Exiv2ReadsBackEveryTagWeWrite) {
    // Mutes Exiv2 so its warnings stay out of the test output.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    json::object tiff;
    tiff["Make"] = "Velmora";
    tiff["Model"] = "Cam";
    tiff["Software"] = "Test Suite 1.0";
    tiff["DateTime"] = "2024:05:06 07:08:09";
    tiff["XResolution"] = 72;
    tiff["YResolution"] = 72.5;
    json::object exif;
    exif["ColorSpace"] = 1;
    exif["DateTimeDigitized"] = "2024:05:06 07:08:10";
    exif["DateTimeOriginal"] = "2024:05:06 07:08:11";
    exif["ExposureMode"] = 0;
    exif["ExposureProgram"] = 2;
    exif["Flash"] = 16;
    // The input key is FocalLenIn35mmFilm, while the check below reads Exiv2's
    // FocalLengthIn35mmFilm.
    exif["FocalLenIn35mmFilm"] = 28;
    exif["MeteringMode"] = 5;
    exif["PixelXDimension"] = 4032;
    exif["PixelYDimension"] = 3024;
    exif["SceneType"] = 1;
    exif["SensingMethod"] = 2;
    exif["WhiteBalance"] = 1;

    VLMJpegHeaderWriter writer;
    auto segment = writer.createExifAPP1(props(tiff, exif));
    ASSERT_TRUE(segment);
    // Replaces the placeholder APP1 inside a real JPEG, then checks that it still decodes.
    const Bytes jpeg = writer.spliceExifBlockIntoJpeg(jpegWithPlaceholderApp1(), *segment);
    ASSERT_TRUE(decodeJpeg(jpeg));  // still a picture

    auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
    ASSERT_TRUE(image.get());
    image->readMetadata();
    const Exiv2::ExifData& data = image->exifData();

    EXPECT_EQ(exifText(data, "Exif.Image.Make"), "Velmora");
    EXPECT_EQ(exifText(data, "Exif.Image.Model"), "Cam");
    EXPECT_EQ(exifText(data, "Exif.Image.Software"), "Test Suite 1.0");
    EXPECT_EQ(exifText(data, "Exif.Image.DateTime"), "2024:05:06 07:08:09");
    EXPECT_EQ(exifText(data, "Exif.Image.XResolution"), "72/1");
    // 72.5 = 72 + 1/2 becomes 145/2.
    EXPECT_EQ(exifText(data, "Exif.Image.YResolution"), "145/2");
    EXPECT_EQ(exifText(data, "Exif.Photo.DateTimeDigitized"), "2024:05:06 07:08:10");
    EXPECT_EQ(exifText(data, "Exif.Photo.DateTimeOriginal"), "2024:05:06 07:08:11");
    const std::pair<const char*, long> numbers[] = {
        {"Exif.Photo.ColorSpace", 1},
        {"Exif.Photo.ExposureMode", 0},
        {"Exif.Photo.ExposureProgram", 2},
        {"Exif.Photo.Flash", 16},
        {"Exif.Photo.FocalLengthIn35mmFilm", 28},
        {"Exif.Photo.MeteringMode", 5},
        {"Exif.Photo.PixelXDimension", 4032},
        {"Exif.Photo.PixelYDimension", 3024},
        {"Exif.Photo.SceneType", 1},
        {"Exif.Photo.SensingMethod", 2},
        {"Exif.Photo.WhiteBalance", 1},
    };
    for (const auto& [key, value] : numbers) {
        auto it = data.findKey(Exiv2::ExifKey(key));
        ASSERT_NE(it, data.end()) << key;
        EXPECT_EQ(it->toLong(), value) << key;
    }
    // Nothing more than we wrote (the sub-IFD link is the only extra entry).
    EXPECT_EQ(data.count(), 6u + 13u + 1u);
}

TEST(JpegHeaderWriter, DecodersReadTheOrientationExiv2Writes) {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    auto source = VLMImage::create(6, 4);
    auto jpeg = encodeJpeg(*source, 0.9);
    ASSERT_TRUE(jpeg);
    auto image = Exiv2::ImageFactory::open(jpeg->data(), static_cast<long>(jpeg->size()));
    image->exifData()["Exif.Image.Make"] = "X";
    image->exifData()["Exif.Image.Orientation"] = std::uint16_t(6);
    // writeMetadata changes the image's io, so the tagged bytes are read back from there after
    // seeking to the start.
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
    const Bytes tagged(buffer.pData_, buffer.pData_ + buffer.size_);

    EXPECT_EQ(exifOrientationOfJpeg(tagged), 6);
    auto decoded = decodeJpeg(tagged);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->imageOrientation(), VLMImageOrientationRight);
    // The 6x4 source decodes as 4 wide and 6 high, because orientation 6 maps to
    // VLMImageOrientationRight and the size is swapped.
    EXPECT_EQ(decoded->size().width, 4);
    EXPECT_EQ(decoded->size().height, 6);
}

}  // namespace
}  // namespace velmora
