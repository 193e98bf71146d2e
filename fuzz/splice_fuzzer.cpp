// Feeds arbitrary bytes as a JPEG to the EXIF splice and to the orientation reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "host/VLMLog.h"
#include "plugins/camera/VLMImageCodec.h"
#include "plugins/camera/VLMJpegHeaderWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace velmora;
    static const VLMJpegHeaderWriter writer;
    static const std::string segment = [] {
        setLogSink([](std::string_view) {});
        json::object tiff;
        tiff["Make"] = "Fuzz";
        tiff["XResolution"] = 72.5;
        json::object exif;
        exif["PixelXDimension"] = 640;
        json::object properties;
        properties["{TIFF}"] = std::move(tiff);
        properties["{Exif}"] = std::move(exif);
        return *writer.createExifAPP1(properties);
    }();
    const std::span<const std::uint8_t> jpeg(data, size);
    const Bytes spliced = writer.spliceExifBlockIntoJpeg(jpeg, segment);
    // Every input byte is either copied or part of a replaced segment: never more than
    // one new segment per two input bytes.
    if (spliced.size() > size + (size / 2 + 1) * (segment.size() / 2)) std::abort();
    const int orientation = exifOrientationOfJpeg(jpeg);
    if (orientation < 1 || orientation > 8) std::abort();
    if (exifOrientationOfJpeg(spliced) < 1) std::abort();
    // The input also serves as segment text: odd lengths and non-hex digits.
    const std::string hex(reinterpret_cast<const char*>(data), size);
    (void)writer.spliceExifBlockIntoJpeg(spliced, hex);
    return 0;
}
