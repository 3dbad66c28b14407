// The BMP decoder under fuzzing (see image_target.h).
#include "image_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::RunImageDecoder(data, size, &d3dx::image::DecodeBmp, nullptr);
}
