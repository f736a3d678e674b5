// Cost of the blit path's colour conversion, one 640x480 YV12 frame into
// 32-bit RGB, against SDL's own YV12 conversion of the same frame into the same
// format (a well-kept library's figure, measured side by side in one run).
// The per-minute figure is at 25 frames a second.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Yv12ToRgb.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr double kFramesPerMinute = 25 * 60;

// Y, then V, then U at half the pitch, as the blit path's memory.
std::vector<uint8_t> NoiseFrame() {
    std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2);
    std::mt19937 random(1);
    for (uint8_t& byte : frame) byte = static_cast<uint8_t>(16 + random() % 220);
    return frame;
}

// Time per iteration divided by value: milliseconds a frame, CPU seconds a minute.
void Report(benchmark::State& state) {
    const auto perFrame =
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["ms_per_frame"] = benchmark::Counter(1e-3, perFrame);
    state.counters["cpu_s_per_minute"] = benchmark::Counter(1 / kFramesPerMinute, perFrame);
}

void BM_Yv12ToRgb32(benchmark::State& state) {
    const std::vector<uint8_t> frame = NoiseFrame();
    std::vector<uint32_t> rgb(kWidth * kHeight);
    const uint8_t* v = frame.data() + kWidth * kHeight;
    const Yv12Planes planes = {frame.data(), v + kWidth * kHeight / 4, v, kWidth, kWidth / 2};
    for (auto _ : state) {
        ConvertYv12ToRgb(planes, kWidth, kHeight, kXrgb8888, rgb.data(), kWidth * 4);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_Yv12ToRgb32)->Unit(benchmark::kMillisecond);

void BM_SdlConvertPixels(benchmark::State& state) {
    const std::vector<uint8_t> frame = NoiseFrame();
    std::vector<uint32_t> rgb(kWidth * kHeight);
    SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT601);
    for (auto _ : state) {
        SDL_ConvertPixels(kWidth, kHeight, SDL_PIXELFORMAT_YV12, frame.data(), kWidth,
                          SDL_PIXELFORMAT_RGB888, rgb.data(), kWidth * 4);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_SdlConvertPixels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
