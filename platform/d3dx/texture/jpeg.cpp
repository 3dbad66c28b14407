// JPEG decoding through libjpeg-turbo, reading from memory. libjpeg reports
// faults by calling an error handler that must not return; ours formats the
// message and jumps back to the decode call, which keeps only trivially
// destructible state between setjmp and the jump. Warnings (corrupt or
// missing data, which libjpeg would paper over with grey) refuse the image
// too, so no partly decoded picture is ever returned. Before any pixels are
// allocated, the declared size is held against the limits and the bytes
// present (every 8 x 8 block of a Huffman-coded component costs at least one
// bit), and a progressive file may have at most kMaxScans scans.
#include "platform/d3dx/texture/image.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE declared
#include <jpeglib.h>

namespace d3dx::image {
namespace {

constexpr int kMaxScans = 100;

struct ErrorManager {
    jpeg_error_mgr base;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr info) {
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, e->message);
    std::longjmp(e->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
    if (level < 0) // a warning: the data is corrupt or incomplete
        OnError(info);
}

void OnProgress(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number <= kMaxScans)
        return;
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    std::snprintf(e->message, sizeof e->message, "the file has more than %d scans", kMaxScans);
    std::longjmp(e->jump, 1);
}

// One texel of CMYK bytes (C in the low byte) as opaque A8R8G8B8.
std::uint32_t FromCmyk(std::uint32_t t, bool inverted) {
    std::uint32_t c = t & 0xFF, m = (t >> 8) & 0xFF, y = (t >> 16) & 0xFF, k = t >> 24;
    if (!inverted) {
        c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    }
    const std::uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Our own refusals, made where no jump is needed.
bool Refuse(ErrorManager* e, const std::string& why) {
    std::snprintf(e->message, sizeof e->message, "%s", why.c_str());
    return false;
}

struct Decoder {
    jpeg_decompress_struct info;
    ErrorManager errors;
    bool created = false;
    ~Decoder() {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// The declared size against the limits and the bytes present.
bool HeaderFits(std::span<const std::uint8_t> bytes, const jpeg_decompress_struct& info, ErrorManager* e) {
    std::string why;
    if (!SizeAllowed(info.image_width, info.image_height, &why))
        return Refuse(e, why);
    if (info.arith_code)
        return Refuse(e, "arithmetic-coded JPEG files are not supported");
    std::uint64_t leastBlocks = UINT64_MAX;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        leastBlocks =
            std::min<std::uint64_t>(leastBlocks, std::uint64_t(comp.width_in_blocks) * comp.height_in_blocks);
    }
    if (bytes.size() < leastBlocks / 8)
        return Refuse(e, "the image data is truncated: " + std::to_string(info.image_width) + " x " +
                             std::to_string(info.image_height) + " texels need at least " +
                             std::to_string(leastBlocks / 8) + " bytes, the file has " +
                             std::to_string(bytes.size()));
    return true;
}

// Reads the header and checks what it declares; with `rows`, decodes the
// texels into them, row by row. Returns false with errors.message set on any fault. No
// object with a destructor may be alive here when libjpeg jumps back to the
// setjmp, so the checks that build strings keep them in their own scope.
bool Run(std::span<const std::uint8_t> bytes, Decoder* d, Info* header, RowWriter* rows) {
    d->info.err = jpeg_std_error(&d->errors.base);
    d->errors.base.error_exit = &OnError;
    d->errors.base.emit_message = &OnMessage;
    d->errors.message[0] = '\0';
    if (setjmp(d->errors.jump))
        return false;
    jpeg_create_decompress(&d->info);
    d->created = true;
    d->errors.progress.progress_monitor = &OnProgress;
    d->info.progress = &d->errors.progress;
    jpeg_mem_src(&d->info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d->info, TRUE);

    jpeg_decompress_struct& info = d->info;
    if (!HeaderFits(bytes, info, &d->errors))
        return false;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    *header = {info.image_width, info.image_height, false, D3DXIFF_JPG};
    if (!rows)
        return true;

    // B, G, R, A bytes are one little-endian A8R8G8B8 texel; CMYK is
    // converted below (libjpeg only passes it through).
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    if (info.output_width != header->width || info.output_height != header->height ||
        info.output_components != 4)
        return Refuse(&d->errors, "the decoder's output does not match the header");
    rows->Begin(info.output_width, info.output_height, false, D3DXIFF_JPG);
    // Adobe writes the inks inverted (the usual case); otherwise 255 is no ink.
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        const UINT y = info.output_scanline;
        std::uint32_t* texels = rows->Row(y);
        JSAMPROW row = reinterpret_cast<JSAMPROW>(texels);
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk)
            for (UINT x = 0; x < info.output_width; ++x)
                texels[x] = FromCmyk(texels[x], inverted);
        rows->Commit(y);
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

bool IsJpeg(std::span<const std::uint8_t> b) {
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool ReadJpegInfo(std::span<const std::uint8_t> bytes, Info* out, std::string* error) {
    Decoder d;
    Info header;
    if (!Run(bytes, &d, &header, nullptr)) {
        *error = std::string("cannot decode the JPEG: ") + d.errors.message;
        return false;
    }
    *out = header;
    return true;
}

bool DecodeJpeg(std::span<const std::uint8_t> bytes, Image* out, std::string* error, const Fit* fit) {
    Decoder d;
    Info header;
    RowWriter rows(fit);
    if (!Run(bytes, &d, &header, &rows)) {
        *error = std::string("cannot decode the JPEG: ") + d.errors.message;
        return false;
    }
    *out = rows.Finish();
    return true;
}

bool DecodeJpeg(std::span<const std::uint8_t> bytes, Image* out, std::string* error) {
    return DecodeJpeg(bytes, out, error, nullptr);
}

} // namespace d3dx::image
