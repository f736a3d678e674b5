// Decoding speed of the player's path (OggDecoder::NextFrame + CopyFrame into
// a 640x480 YV12 buffer) against a bare libogg + libtheora loop over the same
// file that copies each picture once into the same buffer (the least a player
// that hands pictures on must do), and the ratio of the two; also both without
// the copy. Last, the same ratio from passes of the two taken in turns, which a
// busy machine disturbs least. Two generated clips: the plain test pattern,
// which decodes very fast, and one with noise in its lower third, which costs
// about what camera video does; the copy weighs less the more decoding costs.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OggDecoder.h"
#include "OggMaker.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

enum Clip { kPlain, kDetailed, kClips };
const char* const kClipNames[kClips] = {"plain", "detailed"};

std::string ClipPath(int clip) {
    return "/tmp/brindlex-bench-" + std::to_string(getpid()) + "-" + kClipNames[clip] + ".ogg";
}

void MakeClips() {
    for (int clip = 0; clip < kClips; ++clip) {
        ClipOptions options;
        options.pictureWidth = kWidth;
        options.pictureHeight = kHeight;
        options.frames = 250;
        options.vorbis = true;
        options.detail = clip == kDetailed;
        if (!WriteClip(options, ClipPath(clip))) std::abort();
    }
}

int DecodeWithOggDecoder(const std::string& path, std::vector<unsigned char>* surface) {
    OggDecoder decoder{};
    if (!decoder.Open(path)) std::abort();
    int frames = 0;
    for (OggDecoder::FrameResult result;
         (result = decoder.NextFrame()) != OggDecoder::FrameResult::kEnd;) {
        if (result != OggDecoder::FrameResult::kFrame) continue;
        if (surface != nullptr) {
            decoder.CopyFrame(int32_t{kWidth}, surface->data(), kHeight, kWidth);
        }
        ++frames;
    }
    decoder.Close();
    return frames;
}

// One memcpy a row, Y then V then U, as a YV12 surface of the picture's size.
void CopyOnce(const yuv_buffer& yuv, unsigned char* surface) {
    unsigned char* v = surface + kWidth * kHeight;
    unsigned char* u = v + (kWidth / 2) * (kHeight / 2);
    for (uint32_t row = 0; row < kHeight; ++row) {
        std::memcpy(surface + row * kWidth, yuv.y + ptrdiff_t{yuv.y_stride} * row, kWidth);
    }
    for (uint32_t row = 0; row < kHeight / 2; ++row) {
        std::memcpy(v + row * (kWidth / 2), yuv.v + ptrdiff_t{yuv.uv_stride} * row, kWidth / 2);
        std::memcpy(u + row * (kWidth / 2), yuv.u + ptrdiff_t{yuv.uv_stride} * row, kWidth / 2);
    }
}

// The least a Theora player must do: pages in, packets to the decoder, one
// picture out per packet, copied once when surface is given.
int DecodeBare(const std::string& path, std::vector<unsigned char>* surface) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) std::abort();
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool haveStream = false;
    theora_info info;
    theora_comment comment;
    theora_info_init(&info);
    theora_comment_init(&comment);
    theora_state state{};
    int headers = 0;
    int frames = 0;
    ogg_page page;
    ogg_packet packet;
    for (;;) {
        while (ogg_sync_pageout(&sync, &page) > 0) {
            if (!haveStream && ogg_page_bos(&page)) {
                ogg_stream_state candidate;
                ogg_stream_init(&candidate, ogg_page_serialno(&page));
                ogg_stream_pagein(&candidate, &page);
                if (ogg_stream_packetout(&candidate, &packet) > 0 &&
                    theora_decode_header(&info, &comment, &packet) == 0) {
                    stream = candidate;
                    haveStream = true;
                    headers = 1;
                } else {
                    ogg_stream_clear(&candidate);
                }
                continue;
            }
            if (!haveStream || ogg_stream_pagein(&stream, &page) != 0) continue;
            while (ogg_stream_packetout(&stream, &packet) > 0) {
                if (headers < 3) {
                    theora_decode_header(&info, &comment, &packet);
                    if (++headers == 3) theora_decode_init(&state, &info);
                    continue;
                }
                yuv_buffer yuv;
                theora_decode_packetin(&state, &packet);
                theora_decode_YUVout(&state, &yuv);
                if (surface != nullptr) {
                    CopyOnce(yuv, surface->data());
                    benchmark::ClobberMemory();
                }
                benchmark::DoNotOptimize(yuv.y);
                ++frames;
            }
        }
        char* buffer = ogg_sync_buffer(&sync, 4096);
        size_t count = std::fread(buffer, 1, 4096, file);
        ogg_sync_wrote(&sync, long(count));
        if (count == 0) break;
    }
    if (haveStream) ogg_stream_clear(&stream);
    if (headers == 3) theora_clear(&state);
    theora_comment_clear(&comment);
    theora_info_clear(&info);
    ogg_sync_clear(&sync);
    std::fclose(file);
    return frames;
}

void BM_OggDecoder(benchmark::State& state) {
    std::vector<unsigned char> surface(kWidth * kHeight * 3 / 2);
    int frames = 0;
    const std::string path = ClipPath(int(state.range(0)));
    for (auto _ : state) frames += DecodeWithOggDecoder(path, &surface);
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

// The decoder's own cost without the copy, which the bare loop does not make.
void BM_OggDecoderWithoutCopy(benchmark::State& state) {
    int frames = 0;
    const std::string path = ClipPath(int(state.range(0)));
    for (auto _ : state) frames += DecodeWithOggDecoder(path, nullptr);
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void BM_BareLibtheora(benchmark::State& state) {
    std::vector<unsigned char> surface(kWidth * kHeight * 3 / 2);
    int frames = 0;
    const std::string path = ClipPath(int(state.range(0)));
    for (auto _ : state) frames += DecodeBare(path, &surface);
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void BM_BareLibtheoraWithoutCopy(benchmark::State& state) {
    int frames = 0;
    const std::string path = ClipPath(int(state.range(0)));
    for (auto _ : state) frames += DecodeBare(path, nullptr);
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_OggDecoder)->DenseRange(0, kClips - 1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OggDecoderWithoutCopy)
    ->DenseRange(0, kClips - 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_BareLibtheora)->DenseRange(0, kClips - 1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareLibtheoraWithoutCopy)
    ->DenseRange(0, kClips - 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Collects the fps counters to print the ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto fps = run.counters.find("fps");
            if (fps == run.counters.end()) continue;
            const std::string name = run.benchmark_name();
            const int clip = name.find("/1/") != std::string::npos ? kDetailed : kPlain;
            const bool copies = name.find("WithoutCopy") == std::string::npos;
            if (name.find("OggDecoder") != std::string::npos) {
                (copies ? ours : oursWithoutCopy)[clip] = fps->second;
            } else if (name.find("Bare") != std::string::npos) {
                (copies ? bare : bareWithoutCopy)[clip] = fps->second;
            }
        }
    }
    double ours[kClips] = {}, oursWithoutCopy[kClips] = {};
    double bare[kClips] = {}, bareWithoutCopy[kClips] = {};
};

double ThreadCpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// Bare loop's time / OggDecoder's time, both with their copy, from passes taken
// in turns (ours, bare, bare, ours, ...) so that a change in the machine's load
// falls on both alike: the median of each, in thread CPU time.
double SideBySideRatio(int clip, int rounds) {
    std::vector<unsigned char> surface(kWidth * kHeight * 3 / 2);
    std::vector<double> ours;
    std::vector<double> bare;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursFirst = (round % 2 == 0) == (turn == 0);
            const double start = ThreadCpuSeconds();
            if (oursFirst) {
                DecodeWithOggDecoder(ClipPath(clip), &surface);
                ours.push_back(ThreadCpuSeconds() - start);
            } else {
                DecodeBare(ClipPath(clip), &surface);
                bare.push_back(ThreadCpuSeconds() - start);
            }
        }
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return median(bare) / median(ours);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakeClips();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int clip = 0; clip < kClips; ++clip) {
        if (reporter.bare[clip] <= 0 || reporter.bareWithoutCopy[clip] <= 0) continue;
        const double ratio = reporter.ours[clip] / reporter.bare[clip];
        std::printf(
            "%s clip: frames per second of OggDecoder with its copy / bare libtheora with one "
            "copy: %.3f (target >= 0.97: %s); both without the copy: %.3f\n",
            kClipNames[clip], ratio, ratio >= 0.97 ? "met" : "missed",
            reporter.oursWithoutCopy[clip] / reporter.bareWithoutCopy[clip]);
    }
    for (int clip = 0; clip < kClips; ++clip) {
        const double ratio = SideBySideRatio(clip, clip == kPlain ? 41 : 9);
        std::printf(
            "%s clip, side by side in turns: OggDecoder with its copy / bare libtheora with one "
            "copy: %.3f (target >= 0.97: %s)\n",
            kClipNames[clip], ratio, ratio >= 0.97 ? "met" : "missed");
    }
    for (int clip = 0; clip < kClips; ++clip) std::remove(ClipPath(clip).c_str());
    benchmark::Shutdown();
    return 0;
}
