// PNG writing through stb_image_write (compiled here, its functions kept
// private to this file). The image goes to a temporary file beside the target
// and is renamed over it, so a failure is always reported and never leaves a
// half-written image behind.
#include "platform/os/win32.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace os {
namespace {

void Collect(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the bytes to `path` through a temporary file; 0 or the errno of the failed step.
int ReplaceFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    static std::atomic<unsigned> counter{0};
    const std::string tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = WriteAll(fd, bytes) ? 0 : (errno ? errno : EIO);
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) unlink(tmp.c_str());
    return err;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, int channels, const void* pixels,
              int strideBytes, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot write " + path + ": " + why;
        return false;
    };
    if (!pixels || width <= 0 || height <= 0 || channels < 1 || channels > 4) return fail("bad image arguments");
    if (static_cast<long long>(width) * channels > strideBytes) return fail("row pitch smaller than a row");
    if (static_cast<long long>(strideBytes) * height > INT_MAX) return fail("image too large");
    std::vector<unsigned char> png;
    if (!stbi_write_png_to_func(Collect, &png, width, height, channels, pixels, strideBytes)) {
        return fail("PNG encoding failed");
    }
    if (const int err = ReplaceFile(path, png)) return fail(std::strerror(err));
    return true;
}

}  // namespace os
