#include "plugins/camera/VLMImage.h"

#include <cairo.h>

#include <cmath>
#include <limits>

#include "host/VLMLog.h"

namespace velmora {

namespace {

bool turnsQuarter(int orientation) {
    return orientation == VLMImageOrientationLeft || orientation == VLMImageOrientationRight ||
           orientation == VLMImageOrientationLeftMirrored ||
           orientation == VLMImageOrientationRightMirrored;
}

// Maps stored pixel coordinates to upright display coordinates for an orientation.
cairo_matrix_t orientationMatrix(int orientation, double pw, double ph) {
    cairo_matrix_t m;
    switch (orientation) {
        case VLMImageOrientationDown:
            cairo_matrix_init(&m, -1, 0, 0, -1, pw, ph);
            break;
        case VLMImageOrientationLeft:
            cairo_matrix_init(&m, 0, -1, 1, 0, 0, pw);
            break;
        case VLMImageOrientationRight:
            cairo_matrix_init(&m, 0, 1, -1, 0, ph, 0);
            break;
        case VLMImageOrientationUpMirrored:
            cairo_matrix_init(&m, -1, 0, 0, 1, pw, 0);
            break;
        case VLMImageOrientationDownMirrored:
            cairo_matrix_init(&m, 1, 0, 0, -1, 0, ph);
            break;
        case VLMImageOrientationLeftMirrored:
            cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
            break;
        case VLMImageOrientationRightMirrored:
            cairo_matrix_init(&m, 0, -1, -1, 0, ph, pw);
            break;
        default:
            cairo_matrix_init_identity(&m);
            break;
    }
    return m;
}

// A drawing context on a new bitmap of a whole-pixel size. Both ends of the bitmap context
// the operations open, draw into and take the image of.
class BitmapContext {
public:
    BitmapContext(double width, double height) {
        if (!(width >= 1 && height >= 1 && width <= std::numeric_limits<std::int32_t>::max() &&
              height <= std::numeric_limits<std::int32_t>::max()))
            return;
        image_ = VLMImage::create(static_cast<int>(width), static_cast<int>(height));
        if (image_) cr_ = cairo_create(image_->surface());
    }
    ~BitmapContext() {
        if (cr_) cairo_destroy(cr_);
    }
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    cairo_t* cr() const { return cr_; }

    // The bitmap, or nothing when there was none or drawing failed.
    std::optional<VLMImage> takeImage() {
        if (!cr_ || cairo_status(cr_) != CAIRO_STATUS_SUCCESS) return std::nullopt;
        cairo_surface_flush(image_->surface());
        return image_;
    }

private:
    std::optional<VLMImage> image_;
    cairo_t* cr_ = nullptr;
};

// Paints the image's pixels, stretched so that the user-space rectangle (x, y, width,
// height) holds them. The edges are padded, so pixels near the rectangle's border stay opaque.
void paintPixels(cairo_t* cr, const VLMImage& image, const cairo_matrix_t& pixelToRect,
                 cairo_filter_t filter) {
    cairo_save(cr);
    cairo_transform(cr, &pixelToRect);
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Draws the image upright (its orientation applied) into a rectangle. Every caller's
// rectangle covers the whole bitmap, so painting the padded source leaves no gaps.
void drawImageInRect(cairo_t* cr, const VLMImage& image, double x, double y, double width,
                     double height) {
    const double pw = image.pixelWidth();
    const double ph = image.pixelHeight();
    const VLMSize display = image.size();
    cairo_matrix_t m = orientationMatrix(image.imageOrientation(), pw, ph);
    cairo_matrix_t toRect;
    cairo_matrix_init(&toRect, width / display.width, 0, 0, height / display.height, x, y);
    cairo_matrix_multiply(&m, &m, &toRect);
    // At the image's own size pixels land on pixels: copy them exactly.
    const bool exact = x == std::trunc(x) && y == std::trunc(y) && width == display.width &&
                       height == display.height;
    paintPixels(cr, image, m, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
}

std::optional<VLMImage> scaledOrLogged(BitmapContext& context) {
    auto result = context.takeImage();
    if (!result) VLMLog("could not scale image");
    return result;
}

}  // namespace

VLMImage::VLMImage(cairo_surface_t* surface, int orientation)
    : surface_(surface, cairo_surface_destroy), orientation_(orientation) {}

std::optional<VLMImage> VLMImage::create(int pixelWidth, int pixelHeight, int orientation) {
    if (pixelWidth < 1 || pixelHeight < 1) return std::nullopt;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    return VLMImage(surface, orientation);
}

int VLMImage::pixelWidth() const {
    return cairo_image_surface_get_width(surface_.get());
}
int VLMImage::pixelHeight() const {
    return cairo_image_surface_get_height(surface_.get());
}

VLMSize VLMImage::size() const {
    const double w = pixelWidth();
    const double h = pixelHeight();
    return turnsQuarter(orientation_) ? VLMSize{h, w} : VLMSize{w, h};
}

std::optional<VLMImage> imageByScalingAndCroppingForSize(const VLMImage& image,
                                                         VLMSize targetSize) {
    const VLMSize source = image.size();
    const double w = source.width, h = source.height;
    const double W = targetSize.width, H = targetSize.height;
    double x = 0, y = 0, drawnWidth = W, drawnHeight = H;
    if (!(w == W && h == H)) {
        const double fx = W / w;
        const double fy = H / h;
        const double f = fx > fy ? fx : fy;
        drawnWidth = w * f;
        drawnHeight = h * f;
        if (fx > fy)
            y = (H - drawnHeight) * 0.5;
        else if (fx < fy)
            x = (W - drawnWidth) * 0.5;
    }
    BitmapContext context(W, H);
    if (context.cr()) drawImageInRect(context.cr(), image, x, y, drawnWidth, drawnHeight);
    return scaledOrLogged(context);
}

std::optional<VLMImage> imageByScalingNotCroppingForSize(const VLMImage& image,
                                                         VLMSize targetSize) {
    const VLMSize source = image.size();
    const double w = source.width, h = source.height;
    const double W = targetSize.width, H = targetSize.height;
    double newWidth = W, newHeight = H;
    if (!(w == W && h == H)) {
        const double fx = W / w;
        const double fy = H / h;
        const double f = fx > fy ? fy : fx;
        newWidth = w * f < W ? w * f : W;
        newHeight = h * f < H ? h * f : H;
    }
    // Whole pixels, truncated toward zero; a size outside 32 bits makes no bitmap.
    auto whole = [](double v) { return std::fabs(v) < 2147483648.0 ? std::trunc(v) : 0.0; };
    newWidth = whole(newWidth);
    newHeight = whole(newHeight);
    BitmapContext context(newWidth, newHeight);
    if (context.cr()) drawImageInRect(context.cr(), image, 0, 0, newWidth, newHeight);
    return scaledOrLogged(context);
}

std::optional<VLMImage> imageCorrectedForCaptureOrientation(const VLMImage& image,
                                                            int orientation) {
    // Single-precision angles, as the platform's drawing code uses.
    constexpr float halfPi = 1.57079632679489661923f;
    constexpr float pi = 3.14159265358979323846f;
    float angle = 0;
    bool swap = false;
    switch (orientation) {
        case VLMImageOrientationRight:
            angle = halfPi, swap = true;
            break;
        case VLMImageOrientationLeft:
            angle = -halfPi, swap = true;
            break;
        case VLMImageOrientationDown:
            angle = pi;
            break;
        default:
            break;
    }
    const VLMSize size = image.size();
    BitmapContext context(size.width, size.height);
    if (!context.cr()) return std::nullopt;
    cairo_t* cr = context.cr();
    cairo_translate(cr, size.width * 0.5, size.height * 0.5);
    cairo_rotate(cr, static_cast<double>(angle));
    // The platform flips vertically here to undo its own upside-down drawing of pixel data;
    // Cairo draws pixel rows top-down already, so the two flips cancel and neither is done.
    const auto width = static_cast<float>(swap ? size.height : size.width);
    const auto height = static_cast<float>(swap ? size.width : size.height);
    const float rx = -width * 0.5f;
    const float ry = -height * 0.5f;
    const double pw = image.pixelWidth();
    const double ph = image.pixelHeight();
    cairo_matrix_t toRect;
    cairo_matrix_init(&toRect, static_cast<double>(width) / pw, 0, 0,
                      static_cast<double>(height) / ph, static_cast<double>(rx),
                      static_cast<double>(ry));
    // Quarter and half turns move whole pixels: copy them exactly. A stretched drawing
    // (mirrored forms, whose display size is turned) is filtered.
    const bool exact = static_cast<double>(width) == pw && static_cast<double>(height) == ph;
    paintPixels(cr, image, toRect, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    return context.takeImage();
}

std::optional<VLMImage> imageCorrectedForCaptureOrientation(const VLMImage& image) {
    return imageCorrectedForCaptureOrientation(image, image.imageOrientation());
}

std::optional<VLMImage> uprightImage(const VLMImage& image) {
    if (image.imageOrientation() == VLMImageOrientationUp) return image;
    const VLMSize size = image.size();
    BitmapContext context(size.width, size.height);
    if (!context.cr()) return std::nullopt;
    drawImageInRect(context.cr(), image, 0, 0, size.width, size.height);
    return context.takeImage();
}

}  // namespace velmora
