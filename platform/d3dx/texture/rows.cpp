// Rows of decoded texels into an Image: at the file's size straight into
// the image's texels, or fitted to a smaller size through one row of
// channel sums (the same box means or nearest texels as Resize's).
#include "platform/d3dx/texture/image.h"

namespace d3dx::image {
namespace {

// First file texel of output texel `i` of `out` along a side of `in`.
UINT Start(UINT i, UINT in, UINT out) {
    return UINT(std::uint64_t(i) * in / out);
}

} // namespace

void RowWriter::Begin(UINT width, UINT height, bool hasAlpha, D3DXIMAGE_FILEFORMAT format) {
    if (fit_.width > width || fit_.height > height || (fit_.width == width && fit_.height == height) ||
        fit_.height == 0)
        fit_ = {};
    srcWidth_ = width;
    srcHeight_ = height;
    out_.width = Fitting() ? fit_.width : width;
    out_.height = Fitting() ? fit_.height : height;
    out_.fileWidth = width;
    out_.fileHeight = height;
    out_.hasAlpha = hasAlpha;
    out_.fileFormat = format;
    out_.texels.assign(std::size_t(out_.width) * out_.height, 0);
    if (!Fitting())
        return;
    row_.assign(width, 0);
    outRow_ = 0;
    if (fit_.point) {
        columnOf_.resize(out_.width);
        for (UINT x = 0; x < out_.width; ++x)
            columnOf_[x] = Start(x, width, out_.width);
        return;
    }
    sums_.assign(std::size_t(out_.width) * 4, 0);
    columnOf_.resize(width);
    for (UINT x = 0; x < out_.width; ++x)
        for (UINT sx = Start(x, width, out_.width); sx < Start(x + 1, width, out_.width); ++sx)
            columnOf_[sx] = x;
}

std::uint32_t* RowWriter::Row(UINT y) {
    return Fitting() ? row_.data() : out_.texels.data() + std::size_t(y) * srcWidth_;
}

void RowWriter::Commit(UINT y) {
    if (!Fitting())
        return;
    if (fit_.point) {
        if (outRow_ < out_.height && Start(outRow_, srcHeight_, out_.height) == y) {
            std::uint32_t* out = out_.texels.data() + std::size_t(outRow_) * out_.width;
            for (UINT x = 0; x < out_.width; ++x)
                out[x] = row_[columnOf_[x]];
            ++outRow_;
        }
        return;
    }
    for (UINT sx = 0; sx < srcWidth_; ++sx) {
        const std::uint32_t t = row_[sx];
        std::uint64_t* s = &sums_[std::size_t(columnOf_[sx]) * 4];
        s[0] += t & 0xFF;
        s[1] += (t >> 8) & 0xFF;
        s[2] += (t >> 16) & 0xFF;
        s[3] += t >> 24;
    }
    if (y + 1 == Start(outRow_ + 1, srcHeight_, out_.height))
        EmitRow(y);
}

// Output row outRow_ from its sums, which then start again.
void RowWriter::EmitRow(UINT y) {
    const std::uint64_t rows = y + 1 - Start(outRow_, srcHeight_, out_.height);
    std::uint32_t* out = out_.texels.data() + std::size_t(outRow_) * out_.width;
    for (UINT x = 0; x < out_.width; ++x) {
        const std::uint64_t n =
            rows * (Start(x + 1, srcWidth_, out_.width) - Start(x, srcWidth_, out_.width));
        std::uint64_t* s = &sums_[std::size_t(x) * 4];
        std::uint32_t t = 0;
        for (int c = 0; c < 4; ++c) {
            t |= std::uint32_t((s[c] + n / 2) / n) << (c * 8);
            s[c] = 0;
        }
        out[x] = t;
    }
    ++outRow_;
}

} // namespace d3dx::image
