// Benchmark mode's report: the spread of samples, the text for standard
// output and the JSON document. Numbers are written with std::to_chars, so
// the locale never changes a decimal point.
#include "platform/dxut/benchmark.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#ifndef BF_VERSION
// Reduces raw timings to a spread and renders a finished report twice, as an aligned table for
// people and as JSON for programs. SpreadOf does the statistics; the two renderers format what the
// report already holds, working out only whether the run was complete and, in the text, the frames
// per second. Both pass floating-point values through Fixed and share no state, so they can be
// called in any order. A build that defines BF_VERSION itself replaces the fallback below, which
// ends up in the JSON.
#define BF_VERSION "0.0.0"
#endif

namespace dxut {
namespace {

// Fixed-point text of a finite number; "null" (JSON's "no number") otherwise.
std::string Fixed(double value, int decimals) {
    // JSON has no notation for infinity or NaN, so a bare number here would make the document
    // unparsable.
    if (!std::isfinite(value))
        return "null";
    char buf[64];
    // to_chars reports an error instead of overrunning the buffer: 1e60 with 6 decimals needs 68
    // characters, does not fit in 64 and becomes "null". It writes no terminator, so the string is
    // built from the returned end pointer.
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buf, result.ptr) : std::string("null");
}

// Text already at or over the width is returned whole, never cut, so a long stage name pushes its
// row's numbers to the right.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes (UTF-8 included) as they are.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the "below
        // 0x20" test; the unsigned copy keeps it out of the escape branch.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The separator goes in front of every part but the first, so "a" and "b" with " + " give "a + b",
// and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? separator : "") + parts[i];
    return out;
}

// Returns members without the enclosing braces, so that callers can place them beside others, such
// as a stage's name, in one object.
std::string SpreadJson(const Spread& s) {
    return "\"samples\": " + std::to_string(s.samples) + ", \"min_ms\": " + Fixed(s.min, 6) +
           ", \"median_ms\": " + Fixed(s.median, 6) + ", \"max_ms\": " + Fixed(s.max, 6);
}

// The widths 18, 10, 12 and 10 must match those of the heading row in BenchmarkText, or the
// columns no longer line up.
std::string SpreadRow(const std::string& name, const Spread& s) {
    return "  " + Padded(name, 18) + RightAligned(Fixed(s.min, 3), 10) +
           RightAligned(Fixed(s.median, 3), 12) + RightAligned(Fixed(s.max, 3), 10) + "\n";
}

// The source "unknown" decides whether the count means anything; BenchmarkJson applies the same
// test and writes null for the count.
std::string ThreadsText(const BenchmarkDevice& d) {
    if (d.threadsSource == "unknown")
        return "not known for this adapter";
    return std::to_string(d.threads) + (d.threads == 1 ? " thread (" : " threads (") + d.threadsSource + ")";
}

} // namespace

// Takes the samples by value, so sorting does not disturb the order in the caller's list. The
// empty case returns before front() and back(), which need at least one element.
Spread SpreadOf(std::vector<double> values) {
    Spread s;
    s.samples = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    s.min = values.front();
    s.max = values.back();
    // For 4, 1, 3, 2 the sorted list is 1, 2, 3, 4 and mid is 2, so the median is (2 + 3) / 2 =
    // 2.5. With three samples mid is 1, the middle one.
    s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
    return s;
}

std::string BenchmarkText(const BenchmarkReport& r) {
    std::string t;
    // A run stopped early says how far it got, because its figures rest on fewer frames than were
    // asked for.
    if (r.framesPresented >= r.framesRequested) {
        t += "Benchmark: " + std::to_string(r.framesPresented) + " frames";
    } else {
        t += "Benchmark ended after " + std::to_string(r.framesPresented) + " of " +
             std::to_string(r.framesRequested) + " frames";
    }
    t += ", " + std::to_string(r.framesTimed) + " of them timed\n";
    const BenchmarkDevice& d = r.device;
    t += "  device         " + d.description + "\n";
    t += "  adapter        " + d.adapter + "\n";
    t += "  device type    " + d.type + "\n";
    t += "  back buffer    " + std::to_string(d.width) + " x " + std::to_string(d.height) + ", " + d.format +
         "\n";
    t += "  rasterizer     " + ThreadsText(d) + "\n";
    t += "  frame time     " + Fixed(r.frameTimeStep, 4) + " s per frame (constant)\n";
    t += "  timestamps     D3DQUERYTYPE_TIMESTAMP at " + std::to_string(r.timestampFrequency) + " Hz\n";
    t += "\n  " + Padded("stage", 18) + RightAligned("min ms", 10) + RightAligned("median ms", 12) +
         RightAligned("max ms", 10) + "\n";
    for (const StageTimes& stage : r.stages)
        t += SpreadRow(stage.name, stage.ms);
    t += SpreadRow("whole frame", r.frameMs);
    t += "\n";
    if (r.hasThroughput) {
        const Throughput& p = r.throughput;
        t += "  " + p.name + ": " + Fixed(p.mpixelsPerSecond, 1) + " Mpixel/s (" +
             std::to_string(p.pixelsPerFrame) + " pixels per frame through " + Joined(p.stages, " + ") +
             ", median " + Fixed(p.ms.median, 3) + " ms)\n";
    }
    // The guard avoids dividing by zero when no wall time was measured. 120 frames in 4 seconds
    // give 30.0 frames per second.
    const double fps = r.wallSeconds > 0.0 ? r.framesPresented / r.wallSeconds : 0.0;
    t += "  wall clock: " + std::to_string(r.framesPresented) + " frames in " + Fixed(r.wallSeconds, 2) +
         " s (" + Fixed(fps, 1) + " frames per second)\n";
    return t;
}

std::string BenchmarkJson(const BenchmarkReport& r) {
    const BenchmarkDevice& d = r.device;
    std::string j = "{\n";
    j += "  \"schema\": \"bilateral-filter-benchmark/1\",\n";
    j += "  \"version\": " + Quoted(BF_VERSION) + ",\n";
    j += "  \"frames_requested\": " + std::to_string(r.framesRequested) + ",\n";
    j += "  \"frames_presented\": " + std::to_string(r.framesPresented) + ",\n";
    j += "  \"frames_timed\": " + std::to_string(r.framesTimed) + ",\n";
    j +=
        std::string("  \"complete\": ") + (r.framesPresented >= r.framesRequested ? "true" : "false") + ",\n";
    j += "  \"frame_time_s\": " + Fixed(r.frameTimeStep, 6) + ",\n";
    j += "  \"device\": {\"type\": " + Quoted(d.type) + ", \"description\": " + Quoted(d.description) +
         ", \"adapter\": " + Quoted(d.adapter) + ", \"width\": " + std::to_string(d.width) +
         ", \"height\": " + std::to_string(d.height) + ", \"format\": " + Quoted(d.format) + "},\n";
    j += "  \"rasterizer_threads\": {\"count\": " +
         (d.threadsSource == "unknown" ? std::string("null") : std::to_string(d.threads)) +
         ", \"source\": " + Quoted(d.threadsSource) + "},\n";
    j += "  \"timestamp_frequency_hz\": " + std::to_string(r.timestampFrequency) + ",\n";
    j += "  \"stages\": [";
    // The comma is written before each later entry rather than after each one, since JSON allows
    // none after the last. With no stages the array closes on the same line as "[]".
    for (std::size_t i = 0; i < r.stages.size(); ++i)
        j += std::string(i ? ",\n" : "\n") + "    {\"name\": " + Quoted(r.stages[i].name) + ", " +
             SpreadJson(r.stages[i].ms) + "}";
    j += r.stages.empty() ? "],\n" : "\n  ],\n";
    j += "  \"frame\": {" + SpreadJson(r.frameMs) + "},\n";
    if (r.hasThroughput) {
        const Throughput& p = r.throughput;
        // Each name is quoted before joining, so the ", " separators stay outside the quotes and
        // form a JSON array.
        std::vector<std::string> stages;
        for (const std::string& s : p.stages)
            stages.push_back(Quoted(s));
        j += "  \"throughput\": {\"name\": " + Quoted(p.name) +
             ", \"pixels_per_frame\": " + std::to_string(p.pixelsPerFrame) + ", \"stages\": [" +
             Joined(stages, ", ") + "], " + SpreadJson(p.ms) +
             ", \"mpixels_per_s\": " + Fixed(p.mpixelsPerSecond, 3) + "},\n";
    } else {
        // The key is present either way, so a reader can test it for null instead of for
        // existence.
        j += "  \"throughput\": null,\n";
    }
    // The last member has no trailing comma; a member added after it needs one here.
    j += "  \"wall_clock_s\": " + Fixed(r.wallSeconds, 6) + "\n";
    j += "}\n";
    return j;
}

} // namespace dxut
