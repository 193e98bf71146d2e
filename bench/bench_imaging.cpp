// Picture preparation: fit a 4000 x 3000 JPEG into 1024 x 1024 and re-encode at quality 85,
// next to the same JPEG decoded and re-encoded without the geometry step, in the same run.
// Run: build/bench/bench_imaging [runs]   (medians of the runs are printed)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cairo.h>

#include "plugins/camera/VLMImage.h"
#include "plugins/camera/VLMImageCodec.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

// A camera-sized picture with gradients and fine texture, so the JPEG is not trivially small.
Bytes makeInputJpeg(int width, int height) {
    // A 4000 x 3000 call fills 12 million pixels, and the JPEG is encoded at quality 0.9 as the
    // benchmark input.
    auto image = VLMImage::create(width, height);
    if (!image) std::abort();
    // Flushing before writing through the raw data pointer, and marking dirty afterwards, keeps
    // cairo's view of the surface in step with the direct writes.
    cairo_surface_flush(image->surface());
    unsigned char* data = cairo_image_surface_get_data(image->surface());
    const int stride = cairo_image_surface_get_stride(image->surface());
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        // Rows are stride bytes apart, which may exceed width * 4, so each row pointer is computed
        // from the stride.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            // Steps a 32-bit linear congruential sequence from a fixed seed, so every run builds
            // the same picture.
            noise = noise * 1664525u + 1013904223u;
            // x runs 0 to width - 1, so r ranges 0 to 254 (x * 255 stays within int for 4000
            // columns); g does the same down the rows.
            const std::uint32_t r = static_cast<std::uint32_t>(x * 255 / width);
            const std::uint32_t g = static_cast<std::uint32_t>(y * 255 / height);
            // The xor pattern gives 0 to 127, and the top four noise bits add 0 to 15, so b peaks
            // at 142 and fits in a byte.
            const std::uint32_t b =
                ((static_cast<std::uint32_t>(x ^ y) >> 3) & 0x7F) + (noise >> 28);
            // 0xFF sits in the top byte, with r, g and b in the three bytes below.
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    cairo_surface_mark_dirty(image->surface());
    auto jpeg = encodeJpeg(*image, 0.9);
    if (!jpeg) std::abort();
    return *jpeg;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value so sorting leaves the caller's samples untouched; for an even count it
// picks the upper middle value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or zero argument becomes 1 run, so median never sees an empty vector; the
    // default is 7.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const Bytes input = makeInputJpeg(4000, 3000);
    std::printf("input: 4000x3000 JPEG, %zu bytes; %d runs each, interleaved\n", input.size(),
                runs);

    std::vector<double> fitted, baseline, geometry;
    size_t fittedBytes = 0, baselineBytes = 0;
    // Fitted and plain pipelines alternate within each iteration, so drift on the machine affects
    // both alike.
    for (int i = -1; i < runs; ++i) {  // run -1 warms caches and is not counted
        auto start = Clock::now();
        auto decoded = decodeJpeg(input);
        const auto afterDecode = Clock::now();
        auto small = imageByScalingNotCroppingForSize(*decoded, {1024, 1024});
        const double scaleMs =
            std::chrono::duration<double, std::milli>(Clock::now() - afterDecode).count();
        auto out = encodeJpeg(*small, 0.85);
        const double fitMs = msSince(start);
        // Fitting 4000 x 3000 into 1024 x 1024 without cropping scales by 1024 / 4000 = 0.256,
        // giving 1024 x 768; any other size or a failed encode ends the run with exit 1.
        if (!out || small->pixelWidth() != 1024 || small->pixelHeight() != 768) return 1;
        // Only the last run's output size is kept for the report.
        fittedBytes = out->size();

        start = Clock::now();
        auto again = decodeJpeg(input);
        auto plain = encodeJpeg(*again, 0.85);
        const double plainMs = msSince(start);
        if (!plain) return 1;
        baselineBytes = plain->size();

        if (i >= 0) {
            fitted.push_back(fitMs);
            baseline.push_back(plainMs);
            geometry.push_back(scaleMs);
        }
    }
    const double fit = median(fitted), base = median(baseline);
    std::printf("decode + fit 1024x1024 + encode q85: %8.1f ms  (%zu bytes out)\n", fit,
                fittedBytes);
    std::printf("  of which the fit (scaling) step:   %8.1f ms\n", median(geometry));
    std::printf("decode + encode q85 (baseline):      %8.1f ms  (%zu bytes out)\n", base,
                baselineBytes);
    // Both sides include the same decode, so the ratio compares the whole fit pipeline, scaling
    // and smaller encode, against the full-size encode.
    std::printf("ratio fit pipeline / baseline:       %8.2f\n", fit / base);
    return 0;
}
