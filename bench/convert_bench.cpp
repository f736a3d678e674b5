// Cost of the YV12 to RGB converter on real pictures: the first frames of a
// clip, decoded once, converted into XRGB8888 by each of our kernels and, in
// the Linux build, by libyuv's I420ToARGB (the fastest library for the job
// here), taken in turns in one process so that a busy machine disturbs all
// alike. Prints milliseconds a frame (median of the rounds) and the ratios of
// each round, summarised as their median.
//   convert_bench CLIP.ogg [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OggDecoder.h"
#include "Yv12ToRgb.h"
#if BRINDLEX_LIBYUV
#include <libyuv.h>
#endif

namespace {

constexpr size_t kFrames = 50;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
OggDecoder decoder;

// Y, then V, then U at half the pitch, as the decoder copies a frame.
using Frame = std::vector<uint8_t>;

std::vector<Frame> DecodeFrames(const char* path) {
    std::vector<Frame> frames;
    if (!decoder.Open(path)) return frames;
    OggDecoder::FrameResult result;
    while (frames.size() < kFrames &&
           (result = decoder.NextFrame()) != OggDecoder::FrameResult::kEnd) {
        if (result != OggDecoder::FrameResult::kFrame) continue;
        Frame frame(kWidth * kHeight * 3 / 2);
        decoder.CopyFrame(kWidth, frame.data(), kHeight, kWidth);
        frames.push_back(std::move(frame));
    }
    decoder.Close();
    return frames;
}

Yv12Planes PlanesOf(const Frame& frame) {
    const uint8_t* v = frame.data() + kWidth * kHeight;
    return {frame.data(), v + kWidth * kHeight / 4, v, kWidth, kWidth / 2};
}

using Convert = void (*)(const Yv12Planes& planes, uint8_t* rgb);

struct Contender {
    std::string name;
    Convert convert;
    ConverterKernel kernel;  // chosen before each pass
    std::vector<double> msPerFrame;
};

template <uint32_t kBits, uint32_t kRed, uint32_t kGreen, uint32_t kBlue>
void Ours(const Yv12Planes& planes, uint8_t* rgb) {
    constexpr RgbFormat format = {kBits, kRed, kGreen, kBlue};
    ConvertYv12ToRgb(planes, kWidth, kHeight, format, rgb, kWidth * ((kBits + 7) / 8));
}
constexpr Convert kOursXrgb8888 = Ours<32, 0xFF0000, 0xFF00, 0xFF>;

// The other formats, each with libyuv's function for it where it has one.
struct OtherFormat {
    const char* name;
    Convert ours;
    Convert libyuv;
};

#if BRINDLEX_LIBYUV
template <int (*kFunction)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*,
                           int, int, int),
          uint32_t kBytesPerPixel>
void Libyuv(const Yv12Planes& planes, uint8_t* rgb) {
    kFunction(planes.y, planes.yPitch, planes.u, planes.chromaPitch, planes.v, planes.chromaPitch,
              rgb, kWidth * kBytesPerPixel, kWidth, kHeight);
}
#define BRINDLEX_LIBYUV_FUNCTION(name, bytes) Libyuv<libyuv::name, bytes>
#else
#define BRINDLEX_LIBYUV_FUNCTION(name, bytes) nullptr
#endif

const OtherFormat kOtherFormats[] = {
    {"RGB565", Ours<16, 0xF800, 0x07E0, 0x001F>, BRINDLEX_LIBYUV_FUNCTION(I420ToRGB565, 2)},
    {"RGB555", Ours<15, 0x7C00, 0x03E0, 0x001F>, nullptr},
    {"RGB888 (24-bit)", Ours<24, 0xFF0000, 0xFF00, 0xFF>, BRINDLEX_LIBYUV_FUNCTION(I420ToRGB24, 3)},
    {"XRGB2101010", Ours<32, 0x3FF00000, 0xFFC00, 0x3FF>, BRINDLEX_LIBYUV_FUNCTION(I420ToAR30, 4)},
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CLIP.ogg [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const std::vector<Frame> frames = DecodeFrames(argv[1]);
    if (frames.empty()) {
        std::fprintf(stderr, "%s: no 640x480 frames decoded\n", argv[1]);
        return 1;
    }
    const ConverterKernel chosen = CurrentConverterKernel();
    std::vector<Contender> contenders;
    contenders.push_back(
        {std::string("ours (") + ConverterKernelName(chosen) + ")", kOursXrgb8888, chosen, {}});
    for (const ConverterKernel kernel : {ConverterKernel::Sse2, ConverterKernel::Plain}) {
        if (kernel != chosen && UseConverterKernel(kernel)) {
            contenders.push_back({std::string("ours (") + ConverterKernelName(kernel) + ")",
                                  kOursXrgb8888,
                                  kernel,
                                  {}});
        }
    }
#if BRINDLEX_LIBYUV
    contenders.push_back({"libyuv I420ToARGB", Libyuv<libyuv::I420ToARGB, 4>, chosen, {}});
#endif
    // Ratios against the first; the other formats come after them, in pairs.
    const size_t compared = contenders.size();
    for (const OtherFormat& format : kOtherFormats) {
        contenders.push_back({std::string("ours ") + format.name, format.ours, chosen, {}});
        if (format.libyuv) {
            contenders.push_back({std::string("libyuv ") + format.name, format.libyuv, chosen, {}});
        }
    }
    std::vector<uint8_t> rgb(kWidth * kHeight * 4);
    for (int round = 0; round < rounds; ++round) {
        // Every other round in the opposite order, so that none always follows another.
        for (size_t turn = 0; turn < contenders.size(); ++turn) {
            Contender& contender = contenders[round % 2 ? contenders.size() - 1 - turn : turn];
            UseConverterKernel(contender.kernel);
            const auto start = std::chrono::steady_clock::now();
            for (const Frame& frame : frames) contender.convert(PlanesOf(frame), rgb.data());
            const std::chrono::duration<double, std::milli> spent =
                std::chrono::steady_clock::now() - start;
            contender.msPerFrame.push_back(spent.count() / frames.size());
        }
    }
    std::printf("%zu frames of %ux%u from %s, %d rounds\n", frames.size(), kWidth, kHeight, argv[1],
                rounds);
    for (const Contender& contender : contenders) {
        std::printf("%-26s %.4f ms a frame\n", contender.name.c_str(),
                    Median(contender.msPerFrame));
    }
    const auto printRatio = [&](const Contender& ours, const Contender& other) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            ratios.push_back(ours.msPerFrame[round] / other.msPerFrame[round]);
        }
        std::printf("ratio %s / %s: %.3f\n", ours.name.c_str(), other.name.c_str(), Median(ratios));
    };
    for (size_t i = 1; i < compared; ++i) printRatio(contenders[0], contenders[i]);
    for (size_t i = compared; i + 1 < contenders.size(); ++i) {
        if (contenders[i + 1].name.rfind("libyuv", 0) == 0) {
            printRatio(contenders[i], contenders[i + 1]);
        }
    }
    return 0;
}
