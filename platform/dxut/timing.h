// Frame timing: the framework's clock (absolute time, elapsed time, pause,
// constant frame time) and the frame-rate counter. Both take the current time
// as an argument, so tests can drive them with a clock of their own.
#pragma once

#include <cstdint>
#include <optional>

namespace dxut {

// Seconds on the process's steady clock.
double SteadySeconds();

class FrameTimer {
  public:
    // Starts (or restarts) at time 0 at the moment `now`.
    void Reset(double now);
    // Time pause: the clock stops advancing until Resume.
    void Stop(double now);
    void Resume(double now);
    bool IsStopped() const { return stopped_; }
    // Every frame advances by this step instead of the real time (no value:
    // real time).
    void SetConstantStep(std::optional<float> step) { constantStep_ = step; }
    std::optional<float> ConstantStep() const { return constantStep_; }

    // Moves to the next frame; Time() and Elapsed() then describe it.
    void Advance(double now);
    double Time() const { return time_; }
    float Elapsed() const { return elapsed_; }

  private:
    double RunningTime(double now) const;

    double start_ = 0.0;       // real time of Reset
    double pausedTotal_ = 0.0; // real seconds spent stopped
    double stopAt_ = 0.0;      // real time of the last Stop
    bool stopped_ = false;
    std::optional<float> constantStep_;
    double time_ = 0.0;
    float elapsed_ = 0.0f;
};

// Frames presented per second: recomputed once more than kInterval seconds
// have passed since the last update, held in between.
class FrameRateCounter {
  public:
    static constexpr double kInterval = 0.3;

    void Reset(double now);
    // Counts one presented frame; true when the rate was recomputed.
    bool OnFramePresented(double now);
    float Fps() const { return fps_; }

  private:
    double lastUpdate_ = 0.0;
    std::uint64_t frames_ = 0;
    float fps_ = 0.0f;
};

} // namespace dxut
