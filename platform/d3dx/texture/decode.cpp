// Image decoding entry points: the size limits and the choice of decoder by
// the file's signature.
#include "platform/d3dx/texture/image.h"

namespace d3dx::image {

bool SizeAllowed(std::uint64_t width, std::uint64_t height, std::string* why) {
    if (width == 0 || height == 0) {
        *why = "the image is empty (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    if (width > D3DX_MAX_IMAGE_DIMENSION || height > D3DX_MAX_IMAGE_DIMENSION ||
        width * height > D3DX_MAX_IMAGE_PIXELS) {
        *why = "the image size " + std::to_string(width) + " x " + std::to_string(height) +
               " is beyond the limit of " + std::to_string(D3DX_MAX_IMAGE_DIMENSION) + " texels a side and " +
               std::to_string(D3DX_MAX_IMAGE_PIXELS) + " texels in all";
        return false;
    }
    return true;
}

namespace {

bool DecodeAny(std::span<const std::uint8_t> bytes, Image* out, std::string* error, const Fit* fit) {
    if (IsPng(bytes))
        return DecodePng(bytes, out, error, fit);
    if (IsJpeg(bytes))
        return DecodeJpeg(bytes, out, error, fit);
    // Bitmaps and TGA files are decoded whole, then fitted.
    Image whole;
    if (IsBmp(bytes) ? !DecodeBmp(bytes, &whole, error) : !DecodeTga(bytes, &whole, error))
        return false; // DecodeTga refuses what is no TGA either
    whole.fileWidth = whole.width;
    whole.fileHeight = whole.height;
    if (fit && fit->width && fit->height && fit->width <= whole.width && fit->height <= whole.height &&
        (fit->width != whole.width || fit->height != whole.height)) {
        Image fitted = Resize(whole, fit->width, fit->height, fit->point);
        fitted.fileWidth = whole.width;
        fitted.fileHeight = whole.height;
        whole = std::move(fitted);
    }
    *out = std::move(whole);
    return true;
}

} // namespace

bool Decode(std::span<const std::uint8_t> bytes, Image* out, std::string* error, const Fit* fit) {
    if (bytes.empty()) {
        *error = "the file is empty";
        return false;
    }
    return DecodeAny(bytes, out, error, fit);
}

bool ReadInfo(std::span<const std::uint8_t> bytes, Info* out, std::string* error) {
    if (bytes.empty()) {
        *error = "the file is empty";
        return false;
    }
    if (IsPng(bytes))
        return ReadPngInfo(bytes, out, error);
    if (IsJpeg(bytes))
        return ReadJpegInfo(bytes, out, error);
    if (!IsBmp(bytes))
        return ReadTgaInfo(bytes, out, error);
    // Bitmaps are small to decode, and only the pixels say whether the
    // alpha bytes of a 32-bit bitmap are used.
    Image image;
    if (!DecodeBmp(bytes, &image, error))
        return false;
    *out = {image.width, image.height, image.hasAlpha, image.fileFormat};
    return true;
}

} // namespace d3dx::image
