// The GL backend's timestamps: one GL query object each, written with
// glQueryCounter(GL_TIMESTAMP), which takes the GPU's time once every command
// before it has completed. GL's timestamps count nanoseconds.
#include "platform/d3d9/gl/gl_backend.h"

namespace d3d9::gl {

TimestampId GlBackend::CreateTimestamp() {
    if (!Activate()) {
        Fail("the device window is gone");
        return 0;
    }
    GLuint query = 0;
    glGenQueries(1, &query);
    if (!query) {
        Fail("glGenQueries gave no query object");
        return 0;
    }
    const TimestampId id = nextId_++;
    timestamps_.emplace(id, query);
    return id;
}

void GlBackend::DestroyTimestamp(TimestampId id) {
    auto it = timestamps_.find(id);
    if (it == timestamps_.end())
        return;
    if (Activate()) // without the window the context's objects went with it
        glDeleteQueries(1, &it->second);
    timestamps_.erase(it);
}

void GlBackend::WriteTimestamp(TimestampId id) {
    auto it = timestamps_.find(id);
    if (it == timestamps_.end() || !Activate())
        return;
    glQueryCounter(it->second, GL_TIMESTAMP);
}

bool GlBackend::ReadTimestamp(TimestampId id, bool flush, std::uint64_t* ticks) {
    auto it = timestamps_.find(id);
    if (it == timestamps_.end() || !Activate()) {
        // Nothing is drawn without the window either: a poller must not wait forever.
        *ticks = 0;
        return true;
    }
    GLint available = GL_FALSE;
    glGetQueryObjectiv(it->second, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available && flush) {
        glFlush();
        glGetQueryObjectiv(it->second, GL_QUERY_RESULT_AVAILABLE, &available);
    }
    if (!available)
        return false;
    GLuint64 value = 0;
    glGetQueryObjectui64v(it->second, GL_QUERY_RESULT, &value);
    *ticks = value;
    return true;
}

std::uint64_t GlBackend::TimestampFrequency() const {
    return 1000000000u;
}

} // namespace d3d9::gl
