/*
 * Tests the image helpers and codecs on small cairo surfaces whose pixels are written directly.
 * pixel and filled read and write the surface's 32-bit words; they flush before access and mark
 * the surface dirty after writing. fixture builds a 3 x 2 picture with six distinct pixels, so
 * each turn or mirror can be told apart. turnCases maps every output pixel of an upright result
 * back to its source pixel for each orientation, and expectPixels checks a result against that
 * map. The tests cover orientation correction, scaling sizes and content, failures that log, and
 * PNG and JPEG round trips.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <functional>

#include "plugins/camera/VLMImage.h"
#include "plugins/camera/VLMImageCodec.h"
#include "tests/support/LogCapture.h"

namespace velmora {
namespace {

// Flushing first puts cairo's pending drawing into the data; the stride is the row length in
// bytes, which can exceed 4 × width.
std::uint32_t pixel(const VLMImage& image, int x, int y) {
    cairo_surface_flush(image.surface());
    const unsigned char* data = cairo_image_surface_get_data(image.surface());
    const int stride = cairo_image_surface_get_stride(image.surface());
    return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
}

VLMImage filled(int width, int height, int orientation,
                const std::function<std::uint32_t(int, int)>& colour) {
    auto image = VLMImage::create(width, height, orientation);
    EXPECT_TRUE(image);
    cairo_surface_flush(image->surface());
    unsigned char* data = cairo_image_surface_get_data(image->surface());
    const int stride = cairo_image_surface_get_stride(image->surface());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = colour(x, y);
    // cairo requires this after the data is written directly, before the surface is drawn from
    // again.
    cairo_surface_mark_dirty(image->surface());
    return *image;
}

// 3 x 2, every pixel different, opaque: no turn or mirror maps it onto itself.
VLMImage fixture(int orientation) {
    // Red is 0x10 × (index + 1), green 0x40 × x, blue 0x80 × y and alpha 0xFF: (0,0) is 0xFF100000
    // and (2,1) is 0xFF608080.
    return filled(3, 2, orientation, [](int x, int y) {
        return 0xFF000000u | static_cast<std::uint32_t>(0x10 * (y * 3 + x + 1)) << 16 |
               static_cast<std::uint32_t>(x * 0x40) << 8 | static_cast<std::uint32_t>(y * 0x80);
    });
}

void expectPixels(const VLMImage& out, const VLMImage& in,
                  const std::function<std::pair<int, int>(int, int)>& sourceOf) {
    // Loops over the output's size, so callers assert that size first; each output pixel must
    // equal its source exactly.
    for (int y = 0; y < out.pixelHeight(); ++y)
        for (int x = 0; x < out.pixelWidth(); ++x) {
            auto [u, v] = sourceOf(x, y);
            EXPECT_EQ(pixel(out, x, y), pixel(in, u, v)) << "at " << x << "," << y;
        }
}

int channel(std::uint32_t p, int shift) {
    return static_cast<int>(p >> shift & 0xFF);
}

// Each of the four channels, alpha included, may differ by at most tolerance.
bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16, 24})
        if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance) return false;
    return true;
}

// Where each output pixel of an upright 3 x 2 fixture comes from (pw = 3, ph = 2).
struct TurnCase {
    // Orientation stored with the fixture; width and height are the expected output size.
    int orientation;
    int width, height;
    std::function<std::pair<int, int>(int, int)> sourceOf;
};
const std::vector<TurnCase>& turnCases() {
    // Example: for Right the output is 2 x 3 and output (0,0) takes input (0,1); for Left, output
    // (0,0) takes input (2,0).
    static const std::vector<TurnCase> cases = {
        {VLMImageOrientationUp, 3, 2, [](int x, int y) { return std::pair(x, y); }},
        {VLMImageOrientationDown, 3, 2, [](int x, int y) { return std::pair(2 - x, 1 - y); }},
        {VLMImageOrientationLeft, 2, 3, [](int x, int y) { return std::pair(2 - y, x); }},
        {VLMImageOrientationRight, 2, 3, [](int x, int y) { return std::pair(y, 1 - x); }},
        {VLMImageOrientationUpMirrored, 3, 2, [](int x, int y) { return std::pair(2 - x, y); }},
        {VLMImageOrientationDownMirrored, 3, 2, [](int x, int y) { return std::pair(x, 1 - y); }},
        {VLMImageOrientationLeftMirrored, 2, 3, [](int x, int y) { return std::pair(y, x); }},
        {VLMImageOrientationRightMirrored, 2, 3,
         [](int x, int y) { return std::pair(2 - y, 1 - x); }},
    };
    return cases;
}

// For all eight orientations the result must report Up and have the turned size.
TEST(Image, CaptureOrientationCorrectionTurnsPixelsExactly) {
    for (const auto& c : turnCases()) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const VLMImage in = fixture(c.orientation);
        auto out = imageCorrectedForCaptureOrientation(in);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->imageOrientation(), VLMImageOrientationUp);
        ASSERT_EQ(out->pixelWidth(), c.width);
        ASSERT_EQ(out->pixelHeight(), c.height);
        // The comparisons rely on the four plain orientations coming first and Up- and
        // DownMirrored next; Left- and RightMirrored are checked only for size.
        if (c.orientation <= VLMImageOrientationRight) {
            expectPixels(*out, in, c.sourceOf);
        } else if (c.orientation <= VLMImageOrientationDownMirrored) {
            // Mirrored forms are not turned: the pixels come back as stored.
            expectPixels(*out, in, [](int x, int y) { return std::pair(x, y); });
        }
    }
}

TEST(Image, UprightDrawingAppliesEveryOrientationIncludingMirrors) {
    for (const auto& c : turnCases()) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const VLMImage in = fixture(c.orientation);
        // Unlike the correction above, uprightImage must follow the map for the mirrored
        // orientations too.
        auto out = uprightImage(in);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->pixelWidth(), c.width);
        ASSERT_EQ(out->pixelHeight(), c.height);
        expectPixels(*out, in, c.sourceOf);
        // Scaling to the image's own size draws it upright the same way.
        auto same = imageByScalingNotCroppingForSize(in, in.size());
        ASSERT_TRUE(same);
        expectPixels(*same, in, c.sourceOf);
    }
}

TEST(Image, ScalingSizesFollowTheGeometry) {
    struct Case {
        int w, h;
        double W, H;
        bool crop;
        int outW, outH;
    };
    // Crop always gives the target size; fit scales by the smaller ratio and truncates. 401 x 301
    // into 200 x 200 uses 200/401, and 301 × 200/401 ≈ 150.1 gives 150; 300 x 400 into 1024 uses
    // 2.56, giving 768 x 1024. A target of 2.9 is cut to 2.
    const Case cases[] = {
        {400, 300, 200, 200, true, 200, 200},     {300, 400, 200, 200, true, 200, 200},
        {400, 300, 200, 200, false, 200, 150},    {401, 301, 200, 200, false, 200, 150},
        {400, 300, 400, 300, false, 400, 300},    {400, 300, 400, 300, true, 400, 300},
        {300, 400, 1024, 1024, false, 768, 1024}, {4, 3, 2.9, 2.9, true, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " into " +
                     std::to_string(c.W) + "x" + std::to_string(c.H) + (c.crop ? " crop" : " fit"));
        auto in = VLMImage::create(c.w, c.h);
        auto out = c.crop ? imageByScalingAndCroppingForSize(*in, {c.W, c.H})
                          : imageByScalingNotCroppingForSize(*in, {c.W, c.H});
        ASSERT_TRUE(out);
        EXPECT_EQ(out->pixelWidth(), c.outW);
        EXPECT_EQ(out->pixelHeight(), c.outH);
    }
}

TEST(Image, FillAndCropKeepsTheCentreAndFitKeepsEverything) {
    constexpr std::uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;
    // 400 x 300 into 200 x 200: f = 2/3, x = -33.33, so source columns 50 to 349 remain.
    const VLMImage bands = filled(400, 300, 0, [&](int x, int) {
        return x < 50 ? red : x < 350 ? green : blue;
    });
    auto cropped = imageByScalingAndCroppingForSize(bands, {200, 200});
    ASSERT_TRUE(cropped);
    // Columns 0, 1, 198 and 199 are left out because resampling may blend colours at the edges;
    // the corners are checked only within 80 per channel.
    for (int x = 2; x < 198; ++x) EXPECT_EQ(pixel(*cropped, x, 100), green) << x;
    EXPECT_TRUE(near(pixel(*cropped, 0, 0), green, 80));
    EXPECT_TRUE(near(pixel(*cropped, 199, 199), green, 80));

    // The same, turned: 300 x 400 keeps rows 50 to 349.
    const VLMImage rows = filled(300, 400, 0, [&](int, int y) {
        return y < 50 ? red : y < 350 ? green : blue;
    });
    cropped = imageByScalingAndCroppingForSize(rows, {200, 200});
    ASSERT_TRUE(cropped);
    for (int y = 2; y < 198; ++y) EXPECT_EQ(pixel(*cropped, 100, y), green) << y;

    // Fit keeps all four quadrants, and every pixel stays opaque.
    const VLMImage quadrants = filled(400, 300, 0, [&](int x, int y) {
        return x < 200 ? (y < 150 ? red : green) : (y < 150 ? blue : 0xFFFFFFFFu);
    });
    // Fit scales by 0.5 to 200 x 150, so each quadrant becomes 100 x 75, and the four samples sit
    // inside them, away from the seams.
    auto fitted = imageByScalingNotCroppingForSize(quadrants, {200, 200});
    ASSERT_TRUE(fitted);
    EXPECT_EQ(pixel(*fitted, 50, 37), red);
    EXPECT_EQ(pixel(*fitted, 50, 112), green);
    EXPECT_EQ(pixel(*fitted, 150, 37), blue);
    EXPECT_EQ(pixel(*fitted, 150, 112), 0xFFFFFFFFu);
    // The first and last rows of the 150-row result must keep alpha 0xFF.
    for (int x = 0; x < 200; ++x) {
        EXPECT_EQ(pixel(*fitted, x, 0) >> 24, 0xFFu);
        EXPECT_EQ(pixel(*fitted, x, 149) >> 24, 0xFFu);
    }
}

TEST(Image, ScalingWithoutABitmapLogsAndGivesNothing) {
    auto in = VLMImage::create(400, 300);
    const std::pair<VLMSize, bool> cases[] = {
        {{1, 1000}, false},     // fit: 1 x 0.75, truncated to an empty height
        {{0, 100}, true},       // empty target
        {{40000, 10}, true},    // larger than a bitmap can be
        {{1e12, 1e12}, false},  // fit: beyond 32 bits
    };
    for (const auto& [target, crop] : cases) {
        SCOPED_TRACE(std::to_string(target.width) + "x" + std::to_string(target.height));
        // The capture is made anew for each case, so each case must log exactly that one line.
        testing::LogCapture log;
        auto out = crop ? imageByScalingAndCroppingForSize(*in, target)
                        : imageByScalingNotCroppingForSize(*in, target);
        EXPECT_FALSE(out);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"could not scale image"});
    }
}

TEST(ImageCodec, PngRoundTripIsExactAndJpegIsClose) {
    const VLMImage opaque = fixture(VLMImageOrientationUp);
    auto png = encodePng(opaque);
    ASSERT_TRUE(png);
    // decodeImage must pick PNG by its signature here.
    auto back = decodeImage(*png);
    ASSERT_TRUE(back);
    expectPixels(*back, opaque, [](int x, int y) { return std::pair(x, y); });

    // Premultiplied alpha survives within rounding; fully transparent stays transparent.
    const VLMImage translucent = filled(4, 1, 0, [](int x, int) {
        // Premultiplied, so each colour channel is at most alpha (red a/2, green a/4, blue a): x =
        // 3 is 0xC06030C0 and x = 0 is all zero.
        const std::uint32_t a = x == 0 ? 0 : 64u * static_cast<std::uint32_t>(x);
        return a << 24 | (a / 2) << 16 | (a / 4) << 8 | a;
    });
    png = encodePng(translucent);
    ASSERT_TRUE(png);
    back = decodePng(*png);
    ASSERT_TRUE(back);
    // Converting between premultiplied and PNG's straight alpha may change each channel by one.
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(near(pixel(*back, x, 0), pixel(translucent, x, 0), 1));

    const VLMImage flat =
        filled(32, 16, 0, [](int x, int) { return x < 16 ? 0xFF2060A0u : 0xFFE0C040u; });
    // Two flat halves; the samples at x = 4 and 28 lie away from the seam at 16 and may still be
    // off by 6 per channel.
    auto jpeg = encodeJpeg(flat, 0.95);
    ASSERT_TRUE(jpeg);
    back = decodeImage(*jpeg);
    ASSERT_TRUE(back);
    // The encoder writes no orientation tag, so the decoded picture comes back Up.
    EXPECT_EQ(back->imageOrientation(), VLMImageOrientationUp);
    EXPECT_TRUE(near(pixel(*back, 4, 8), 0xFF2060A0u, 6));
    EXPECT_TRUE(near(pixel(*back, 28, 8), 0xFFE0C040u, 6));
}

TEST(ImageCodec, EncodersWriteThePictureUpright) {
    // A Right fixture, stored 3 x 2, must come back from PNG as 2 x 3 and Up, pixel for pixel what
    // uprightImage gives.
    const VLMImage turned = fixture(VLMImageOrientationRight);
    auto png = encodePng(turned);
    ASSERT_TRUE(png);
    auto back = decodePng(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->imageOrientation(), VLMImageOrientationUp);
    auto expected = uprightImage(turned);
    ASSERT_EQ(back->pixelWidth(), 2);
    ASSERT_EQ(back->pixelHeight(), 3);
    expectPixels(*back, *expected, [](int x, int y) { return std::pair(x, y); });
}

TEST(ImageCodec, RejectsBytesThatAreNoPicture) {
    // Starts like a JPEG with an APP1 marker whose length of 4 needs two bytes after the length
    // field, but only one follows.
    const Bytes junk = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0x00};
    EXPECT_FALSE(decodeImage(junk));
    EXPECT_FALSE(decodeImage(Bytes{}));
    Bytes png = *encodePng(fixture(0));
    // Half of a valid PNG must fail, not give a partial picture.
    png.resize(png.size() / 2);
    EXPECT_FALSE(decodePng(png));
}

}  // namespace
}  // namespace velmora
