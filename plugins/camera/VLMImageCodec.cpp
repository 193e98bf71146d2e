/*
 * Converts between encoded JPEG or PNG bytes and VLMImage Cairo surfaces. Decoding picks PNG by
 * its signature and otherwise tries JPEG. Both decoders read the EXIF orientation, from a JPEG
 * APP1 segment or a PNG exif chunk, through exifOrientationOfTiff and store it on the image
 * without turning the pixels. Encoding first draws the image upright with uprightImage, then
 * converts Cairo's premultiplied native-endian words into the byte layout that TurboJPEG or
 * libspng takes. Library handles live in unique_ptrs, so every early return frees them.
 */
#include "plugins/camera/VLMImageCodec.h"

#include <cairo.h>
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace velmora {

namespace {

// Cairo's ARGB32 is a native-endian 32-bit word; these are TurboJPEG's names for its bytes.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
// On little-endian hosts the 32-bit ARGB word sits in memory as B, G, R, A, which is TurboJPEG's
// BGRA. Opaque decoded pixels are therefore already valid premultiplied Cairo pixels.
constexpr int kDecodeFormat = kLittleEndian ? TJPF_BGRA : TJPF_ARGB;  // alpha filled with 0xFF
constexpr int kEncodeFormat = kLittleEndian ? TJPF_BGRX : TJPF_XRGB;  // alpha ignored

// Lets unique_ptr call tjDestroy when a TurboJPEG handle leaves scope.
struct TjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// Lets unique_ptr call spng_ctx_free when a libspng context leaves scope.
struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

// Reads unsigned 16- and 32-bit values in the byte order chosen at construction. u16 and u32 do no
// bounds check, so callers test has() first.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
    bool has(size_t offset, size_t length) const {
        // Subtracts instead of adding, so offset + length cannot overflow. With 10 bytes, has(8,2)
        // is true and has(8,3) is false.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    std::uint32_t u16(size_t at) const {
        // For the bytes 12 34, big-endian reads 0x1234 and little-endian reads 0x3412.
        return big_ ? (bytes_[at] << 8 | bytes_[at + 1]) : (bytes_[at + 1] << 8 | bytes_[at]);
    }
    std::uint32_t u32(size_t at) const {
        return big_ ? (u16(at) << 16 | u16(at + 2)) : (u16(at + 2) << 16 | u16(at));
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool big_;
};

// The pixel words of an image surface, rows at the surface's stride.
std::uint32_t* row(cairo_surface_t* surface, int y) {
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Uses the stride rather than width*4, since Cairo may pad rows. y is widened before
    // multiplying.
    return reinterpret_cast<std::uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
}

}  // namespace

// Gives the EXIF orientation 1 to 8 from the first IFD of TIFF data. Anything missing, malformed
// or out of range gives 1.
int exifOrientationOfTiff(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < 8) return 1;
    // 'MM' marks big-endian data and 'II' little-endian; 42 is the TIFF magic number.
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
    const Reader r(tiff, big);
    if (r.u16(2) != 42) return 1;
    // The IFD offset counts from the start of the TIFF header, not from the file.
    const size_t ifd = r.u32(4);
    if (!r.has(ifd, 2)) return 1;
    const size_t count = r.u16(ifd);
    for (size_t i = 0; i < count; ++i) {
        // Each IFD entry is 12 bytes: tag, type, count, then value or offset. An entry running
        // past the data ends the search.
        const size_t entry = ifd + 2 + 12 * i;
        if (!r.has(entry, 12)) break;
        if (r.u16(entry) != 0x0112) continue;
        const std::uint32_t type = r.u16(entry + 2);
        // Type 3 (SHORT) keeps its value in the first two bytes of the value field and type 4
        // (LONG) in all four. Other types read as 0, which the range check turns into 1.
        const std::uint32_t value = type == 3 ? r.u16(entry + 8) : type == 4 ? r.u32(entry + 8) : 0;
        // Only the first orientation entry counts.
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

// Walks the marker segments after SOI (FF D8) looking for an APP1 segment with the Exif header,
// and gives 1 when none comes before the scan data.
int exifOrientationOfJpeg(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 1;
    const Reader r(jpeg, true);
    size_t pos = 2;
    while (r.has(pos, 4)) {
        if (jpeg[pos] != 0xFF) return 1;
        const std::uint8_t marker = jpeg[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        // TEM, RST0 to RST7 and SOI stand alone, with no length field after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            pos += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;  // image data: metadata comes before
        // The length counts its own two bytes but not the marker, so the next segment starts at
        // pos + 2 + length.
        const size_t length = r.u16(pos + 2);
        if (length < 2 || !r.has(pos + 2, length)) return 1;
        static constexpr std::uint8_t exifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
        // The APP1 payload is the 6-byte Exif header and then TIFF data. The TIFF data therefore
        // starts at pos+10 and is length-8 bytes long: length minus its own 2 bytes minus the 6
        // header bytes.
        if (marker == 0xE1 && length >= 8 &&
            std::memcmp(jpeg.data() + pos + 4, exifHeader, sizeof exifHeader) == 0)
            return exifOrientationOfTiff(jpeg.subspan(pos + 10, length - 8));
        pos += 2 + length;
    }
    return 1;
}

int imageOrientationForExifOrientation(int exifOrientation) {
    // EXIF 1 and any unknown value give Up.
    switch (exifOrientation) {
        case 2:
            return VLMImageOrientationUpMirrored;
        case 3:
            return VLMImageOrientationDown;
        case 4:
            return VLMImageOrientationDownMirrored;
        case 5:
            return VLMImageOrientationLeftMirrored;
        case 6:
            return VLMImageOrientationRight;
        case 7:
            return VLMImageOrientationRightMirrored;
        case 8:
            return VLMImageOrientationLeft;
        default:
            return VLMImageOrientationUp;
    }
}

std::optional<VLMImage> decodeJpeg(std::span<const std::uint8_t> bytes) {
    // TurboJPEG takes the size as unsigned long, so larger spans are refused.
    if (bytes.empty() || bytes.size() > std::numeric_limits<unsigned long>::max())
        return std::nullopt;
    TjHandle handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // Reads only the header, to size the surface before decoding.
    if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                            &colorspace) != 0)
        return std::nullopt;
    // The orientation is recorded on the image, and the pixels stay as stored.
    const int orientation = imageOrientationForExifOrientation(exifOrientationOfJpeg(bytes));
    auto image = VLMImage::create(width, height, orientation);
    if (!image) return std::nullopt;
    cairo_surface_t* surface = image->surface();
    // Cairo needs a flush before its memory is written directly and mark_dirty afterwards.
    cairo_surface_flush(surface);
    // Decodes straight into the surface rows, using Cairo's stride as the pitch.
    if (tjDecompress2(handle.get(), bytes.data(), bytes.size(),
                      cairo_image_surface_get_data(surface), width,
                      cairo_image_surface_get_stride(surface), height, kDecodeFormat,
                      0) != 0 &&
        tjGetErrorCode(handle.get()) != TJERR_WARNING)  // a damaged tail still gives a picture
        return std::nullopt;
    cairo_surface_mark_dirty(surface);
    return image;
}

std::optional<VLMImage> decodePng(std::span<const std::uint8_t> bytes) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) return std::nullopt;
    // Cairo's largest surface side; chunk limits keep metadata from ballooning.
    spng_set_image_limits(ctx.get(), 32767, 32767);
    spng_set_chunk_limits(ctx.get(), 1u << 24, 1u << 26);
    if (spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0) return std::nullopt;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
    size_t length = 0;
    // SPNG_FMT_RGBA8 turns any PNG color type and bit depth into 8-bit RGBA, and SPNG_DECODE_TRNS
    // turns a tRNS chunk into alpha.
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &length) != 0) return std::nullopt;
    Bytes rgba(length);
    if (spng_decode_image(ctx.get(), rgba.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
        return std::nullopt;
    spng_exif exif{};
    int orientation = VLMImageOrientationUp;
    // The PNG exif chunk holds bare TIFF data, so it goes to exifOrientationOfTiff directly.
    if (spng_get_exif(ctx.get(), &exif) == 0 && exif.data)
        orientation = imageOrientationForExifOrientation(exifOrientationOfTiff(
            std::span(reinterpret_cast<const std::uint8_t*>(exif.data), exif.length)));
    auto image =
        VLMImage::create(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), orientation);
    if (!image) return std::nullopt;

    cairo_surface_t* surface = image->surface();
    cairo_surface_flush(surface);
    const size_t width = ihdr.width;
    // Rows are copied one by one because the RGBA buffer is packed at width*4 while Cairo rows
    // follow the surface stride.
    for (int y = 0; y < image->pixelHeight(); ++y) {
        const std::uint8_t* src = rgba.data() + static_cast<size_t>(y) * width * 4;
        std::uint32_t* dst = row(surface, y);
        for (size_t x = 0; x < width; ++x, src += 4) {
            const std::uint32_t a = src[3];
            // Rounded premultiplication: red 200 at alpha 128 gives (25600+127)/255 = 100.
            auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            // Alpha goes in bits 24-31, red in 16-23, green in 8-15 and blue in 0-7 of the native
            // word.
            dst[x] = a << 24 | premultiply(src[0]) << 16 | premultiply(src[1]) << 8 |
                     premultiply(src[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return image;
}

std::optional<VLMImage> decodeImage(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Anything without the PNG signature, empty input included, goes to decodeJpeg, which rejects
    // what TurboJPEG cannot read.
    if (bytes.size() >= sizeof pngSignature &&
        std::memcmp(bytes.data(), pngSignature, sizeof pngSignature) == 0)
        return decodePng(bytes);
    return decodeJpeg(bytes);
}

std::optional<Bytes> encodeJpeg(const VLMImage& image, double quality) {
    // The orientation is drawn into the pixels, because the written file carries none.
    auto upright = uprightImage(image);
    if (!upright) return std::nullopt;
    // 0 to 1 onto TurboJPEG's 1 to 100; not a number counts as the best quality.
    const double clamped = std::isnan(quality) ? 1.0 : std::clamp(quality, 0.0, 1.0);
    // 0.85 gives 85. 0 gives 0, which is raised to 1, the lowest value TurboJPEG takes.
    const int jpegQuality = std::max(1, static_cast<int>(std::lround(clamped * 100)));
    TjHandle handle(tjInitCompress());
    if (!handle) return std::nullopt;
    cairo_surface_t* surface = upright->surface();
    cairo_surface_flush(surface);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // TurboJPEG allocates buffer and fills size, using 4:2:0 chroma subsampling.
    const int rc =
        tjCompress2(handle.get(), cairo_image_surface_get_data(surface), upright->pixelWidth(),
                    cairo_image_surface_get_stride(surface), upright->pixelHeight(), kEncodeFormat,
                    &buffer, &size, TJSAMP_420, jpegQuality, 0);
    std::optional<Bytes> out;
    if (rc == 0) out = Bytes(buffer, buffer + size);
    // buffer is freed on both paths, after its bytes are copied on success.
    tjFree(buffer);
    return out;
}

std::optional<Bytes> encodePng(const VLMImage& image) {
    auto upright = uprightImage(image);
    if (!upright) return std::nullopt;
    cairo_surface_t* surface = upright->surface();
    cairo_surface_flush(surface);
    const auto width = static_cast<size_t>(upright->pixelWidth());
    const auto height = static_cast<size_t>(upright->pixelHeight());
    bool opaque = true;
    // Stops at the first pixel whose alpha is not 255.
    for (size_t y = 0; y < height && opaque; ++y) {
        const std::uint32_t* src = row(surface, static_cast<int>(y));
        for (size_t x = 0; x < width && opaque; ++x) opaque = src[x] >> 24 == 0xFF;
    }
    // Opaque pictures are written without an alpha channel: the same pixels, a smaller file.
    const size_t channels = opaque ? 3 : 4;
    // Packed rows, RGB or RGBA per pixel, as the IHDR below declares.
    Bytes pixels(width * height * channels);
    std::uint8_t* out = pixels.data();
    for (size_t y = 0; y < height; ++y) {
        const std::uint32_t* src = row(surface, static_cast<int>(y));
        for (size_t x = 0; x < width; ++x) {
            const std::uint32_t p = src[x];
            const std::uint32_t a = p >> 24;
            // Undoes premultiplication with rounding and caps at 255, and fully transparent pixels
            // become black. Red 100 at alpha 128 gives (25500+64)/128 = 199.
            auto straight = [a](std::uint32_t c) {
                return static_cast<std::uint8_t>(a == 0 ? 0
                                                        : std::min(255u, (c * 255 + a / 2) / a));
            };
            *out++ = straight(p >> 16 & 0xFF);
            *out++ = straight(p >> 8 & 0xFF);
            *out++ = straight(p & 0xFF);
            if (!opaque) *out++ = static_cast<std::uint8_t>(a);
        }
    }
    SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return std::nullopt;
    // Keeps the encoded file in memory, to be taken with spng_get_png_buffer.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
    // SPNG_FMT_PNG means the pixels already match the IHDR's color type and bit depth.
    if (spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE) != 0)
        return std::nullopt;
    size_t size = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx.get(), &size, &error);
    if (!png) return std::nullopt;
    const auto* begin = static_cast<const std::uint8_t*>(png);
    Bytes result(begin, begin + size);
    // The buffer comes from libspng's allocator and is released with free once copied.
    std::free(png);
    return result;
}

}  // namespace velmora
