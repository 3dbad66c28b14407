// The frame timer and the frame-rate counter.
#include "platform/dxut/timing.h"

#include <chrono>

namespace dxut {

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The constant step is not cleared here, so it survives a restart.
void FrameTimer::Reset(double now) {
    start_ = now;
    pausedTotal_ = 0.0;
    stopAt_ = now;
    stopped_ = false;
    time_ = 0.0;
    elapsed_ = 0.0f;
}

void FrameTimer::Stop(double now) {
    if (stopped_)
        return;
    stopped_ = true;
    stopAt_ = now;
}

void FrameTimer::Resume(double now) {
    if (!stopped_)
        return;
    stopped_ = false;
    // Reset at 10, Stop at 12 and Resume at 15 add 3 seconds here; at 16 RunningTime then gives 16
    // - 10 - 3 = 3.
    pausedTotal_ += now - stopAt_;
}

double FrameTimer::RunningTime(double now) const {
    const double end = stopped_ ? stopAt_ : now;
    return end - start_ - pausedTotal_;
}

void FrameTimer::Advance(double now) {
    // A stop also holds back the constant step.
    if (stopped_) {
        elapsed_ = 0.0f;
        return;
    }
    if (constantStep_) {
        time_ += *constantStep_;
        elapsed_ = *constantStep_;
        return;
    }
    const double t = RunningTime(now);
    elapsed_ = static_cast<float>(t - time_);
    // Constant steps can push time_ ahead of the real clock; once they are switched off the
    // difference may be negative, and callers get 0 instead.
    if (elapsed_ < 0.0f)
        elapsed_ = 0.0f;
    time_ = t;
}

void FrameRateCounter::Reset(double now) {
    lastUpdate_ = now;
    frames_ = 0;
    fps_ = 0.0f;
}

bool FrameRateCounter::OnFramePresented(double now) {
    ++frames_;
    const double span = now - lastUpdate_;
    // The strict comparison also keeps the division below from a zero span; 30 frames in 0.5
    // seconds give 60.
    if (span <= kInterval)
        return false;
    fps_ = static_cast<float>(static_cast<double>(frames_) / span);
    lastUpdate_ = now;
    frames_ = 0;
    return true;
}

} // namespace dxut
