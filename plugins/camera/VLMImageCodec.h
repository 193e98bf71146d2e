#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bridge/VLMBase64.h"
#include "plugins/camera/VLMImage.h"

namespace velmora {

// JPEG (TurboJPEG) and PNG (spng) reading and writing for pictures.
// Thread rules: free functions without shared state; call from any thread.

// The EXIF orientation (1 to 8) stored in a JPEG's APP1 segment or in a TIFF block, or 1
// when there is none or it cannot be read.
int exifOrientationOfJpeg(std::span<const std::uint8_t> jpeg);
int exifOrientationOfTiff(std::span<const std::uint8_t> tiff);

// The capture orientation for an EXIF orientation value (1 up, 6 right, ...); up for
// values outside 1 to 8.
int imageOrientationForExifOrientation(int exifOrientation);

// Decoded pictures carry the capture orientation found in their EXIF data; nothing for
// bytes that are not a picture of that kind.
std::optional<VLMImage> decodeJpeg(std::span<const std::uint8_t> bytes);
std::optional<VLMImage> decodePng(std::span<const std::uint8_t> bytes);
// By signature: PNG, else JPEG.
std::optional<VLMImage> decodeImage(std::span<const std::uint8_t> bytes);

// Encoders write the picture upright (its orientation applied): neither writes an
// orientation tag. Quality runs from 0 to 1, as the camera's quality / 100.
std::optional<Bytes> encodeJpeg(const VLMImage& image, double quality);
std::optional<Bytes> encodePng(const VLMImage& image);

}  // namespace velmora
