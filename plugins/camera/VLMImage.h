#pragma once

#include <memory>
#include <optional>

// Cairo's surface type, declared here so that users of images need not include cairo.h.
typedef struct _cairo_surface cairo_surface_t;

namespace velmora {

struct VLMSize {
    double width = 0;
    double height = 0;
};

// Capture orientation of a picture, with the platform's values: how the stored pixels must
// be turned (and mirrored) to be seen upright.
enum VLMImageOrientation : int {
    VLMImageOrientationUp = 0,
    VLMImageOrientationDown = 1,
    VLMImageOrientationLeft = 2,
    VLMImageOrientationRight = 3,
    VLMImageOrientationUpMirrored = 4,
    VLMImageOrientationDownMirrored = 5,
    VLMImageOrientationLeftMirrored = 6,
    VLMImageOrientationRightMirrored = 7,
};

// A picture: 32-bit premultiplied ARGB pixels (a Cairo image surface, one pixel per point)
// plus its capture orientation. Immutable once made; copies share the pixels.
// Thread rules: safe to read from several threads and to hand between threads.
class VLMImage {
public:
    // Takes over one reference to an image surface in good state (CAIRO_FORMAT_ARGB32).
    VLMImage(cairo_surface_t* surface, int orientation);

    // A new transparent picture, or nothing when the size is empty or cannot be allocated.
    static std::optional<VLMImage> create(int pixelWidth, int pixelHeight, int orientation = 0);

    cairo_surface_t* surface() const { return surface_.get(); }
    int pixelWidth() const;
    int pixelHeight() const;
    int imageOrientation() const { return orientation_; }
    // The upright display size: the pixel size, turned a quarter for the left and right forms.
    VLMSize size() const;

private:
    std::shared_ptr<cairo_surface_t> surface_;
    int orientation_ = VLMImageOrientationUp;
};

// Scales to fill the target size and crops the overflow, centred. Nothing (and the log line
// "could not scale image") when no bitmap of that size can be made.
std::optional<VLMImage> imageByScalingAndCroppingForSize(const VLMImage& image, VLMSize targetSize);

// Scales to fit inside the target size, truncated to whole pixels. Nothing (and the log
// line "could not scale image") when no bitmap of that size can be made.
std::optional<VLMImage> imageByScalingNotCroppingForSize(const VLMImage& image, VLMSize targetSize);

// Redraws the pixels upright for a capture orientation: quarter and half turns only; the
// mirrored values draw the pixels unturned into the image's display size.
std::optional<VLMImage> imageCorrectedForCaptureOrientation(const VLMImage& image, int orientation);
std::optional<VLMImage> imageCorrectedForCaptureOrientation(const VLMImage& image);

// The pixels as they are seen: the image's own orientation applied, mirrors included. The
// same image when it is already upright; nothing when no bitmap can be made.
std::optional<VLMImage> uprightImage(const VLMImage& image);

}  // namespace velmora
