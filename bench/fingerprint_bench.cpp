// What finding an overlay's changed tiles costs at each Unlock:
// TileFingerprints over the whole 640x480 YV12 overlay (pitch 704), holding a
// 640x480 picture or a 320x240 one in its top-left corner with the overlay's
// black around it, hot (as in a loop) and with the overlay flushed from the
// caches first (as the player often finds it). The code as it was before
// (AVX2, a table of 96 stripe pointers built for each tile, every tile
// fingerprinted) against each of today's codes; then the two taken in turns
// within each pass, which a busy machine disturbs least, and their ratio.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Fingerprint.h"

namespace {

// The code as it was, values and all (checked below): the baseline.
namespace before {

constexpr uint64_t kPrime64 = 0x9E3779B185EBCA87ULL;
constexpr uint32_t kPrime32 = 0x9E3779B1u;
constexpr uint64_t kFirstKey = 0xBE4BA423396CFEB8ULL;
// A tile is 64x32 luma pixels with its 32x16 V and U: 32 luma rows of 64 bytes, then 8 stripes for
// V and 8 for U, each made of two 32-byte chroma rows. That is 48 stripes of 64 bytes, 3072 bytes
// in all.
constexpr size_t kTileStripes = 48;

// The shift binds tighter than the xor, so this returns hash ^ (hash >> 31). Multiplying carries
// changes only towards the high bits; the shift brings them back down before the next value is
// mixed in.
uint64_t Mix(uint64_t hash, uint64_t value) {
    hash = (hash ^ value) * kPrime64;
    return hash ^ hash >> 31;
}

// Borrowed pointers to 32 readable bytes each. A stripe's two halves need not be adjacent: a luma
// stripe is one row cut in two, a chroma stripe is two rows of one plane.
struct TileStripes {
    const uint8_t* halves[kTileStripes][2];
};

// Multiplies the low 32 bits of each keyed 64-bit lane by its high 32 bits. The shuffle 0x4E swaps
// neighbouring lanes, so the raw word is added to the other lane of its pair and still counts
// where the product is zero.
__attribute__((target("avx2"))) inline void Add(__m256i* accumulator, const __m256i& word,
                                                const __m256i& key) {
    const __m256i keyed = _mm256_xor_si256(word, key);
    const __m256i product = _mm256_mul_epu32(keyed, _mm256_srli_epi64(keyed, 32));
    *accumulator =
        _mm256_add_epi64(*accumulator, _mm256_add_epi64(product, _mm256_shuffle_epi32(word, 0x4E)));
}

// AVX2 has no 64-bit multiply, so the product is put together modulo 2^64 from low * prime and
// (high * prime) << 32. _mm256_mul_epu32 reads only the low half of each lane, so folded needs no
// mask.
__attribute__((target("avx2"))) inline void Scramble(__m256i* accumulator) {
    const __m256i prime = _mm256_set1_epi64x(kPrime32);
    const __m256i folded = _mm256_xor_si256(*accumulator, _mm256_srli_epi64(*accumulator, 47));
    *accumulator = _mm256_add_epi64(
        _mm256_mul_epu32(folded, prime),
        _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(folded, 32), prime), 32));
}

// Reads the eight lanes as starting values and writes the results back over them; lanes 0 to 3
// take the first halves of the stripes, 4 to 7 the second. The unaligned loads matter, as neither
// lanes nor the rows need be 32-byte aligned.
__attribute__((target("avx2"))) void AccumulateTileAvx2(const TileStripes& tile,
                                                        uint64_t lanes[8]) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 4));
    // _mm256_set_epi64x takes the highest lane first, so lane i starts from kFirstKey + i. With
    // highKeyOffset the second halves continue at kFirstKey + 4 to + 7.
    const __m256i firstKey = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<int64_t>(kFirstKey)),
                                              _mm256_set_epi64x(3, 2, 1, 0));
    const __m256i highKeyOffset = _mm256_set1_epi64x(4);
    const __m256i keyStep = _mm256_set1_epi64x(static_cast<int64_t>(kPrime64));
    // Three blocks of 16 stripes: two of luma, one of chroma. The keys start over in each block,
    // so the Scramble between blocks is what makes the order of the blocks count.
    for (size_t block = 0; block < kTileStripes / 16; ++block) {
        __m256i key = firstKey;
        for (size_t stripe = 16 * block; stripe < 16 * block + 16; ++stripe) {
            const __m256i highKey = _mm256_add_epi64(key, highKeyOffset);
            Add(&low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tile.halves[stripe][0])),
                key);
            Add(&high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tile.halves[stripe][1])),
                highKey);
            // A new key for each stripe makes its place count: with one key for all, two swapped
            // rows would leave the sums unchanged.
            key = _mm256_add_epi64(key, keyStep);
        }
        Scramble(&low);
        Scramble(&high);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4), high);
}

// Takes planes in the order Y, V, U with chroma at half the pitch, and writes one value per tile,
// row by row. Pitch 704 and height 480 give 11 x 15 = 165 tiles. The pitch should be a multiple of
// 64, since bytes past the last whole tile are not read.
void TileFingerprints(const uint8_t* memory, int32_t pitch, uint32_t height,
                      std::vector<uint64_t>* tiles) {
    // Stands in for rows below the last one when the height is no multiple of 32. It holds just
    // one half, so the luma code compares against its address and uses it twice instead of
    // stepping 32 bytes on.
    static const uint8_t zeros[32] = {};
    const size_t lumaPitch = static_cast<size_t>(pitch);
    const size_t chromaPitch = lumaPitch / 2;
    const uint32_t chromaRows = (height + 1) / 2;
    const uint8_t* v = memory + lumaPitch * height;
    const uint8_t* u = v + chromaPitch * chromaRows;
    const size_t across = lumaPitch / 64;
    const size_t down = (height + 31) / 32;
    tiles->resize(across * down);
    const auto lumaRow = [&](uint32_t row, size_t tx) {
        return row < height ? memory + row * lumaPitch + tx * 64 : zeros;
    };
    const auto chromaRow = [&](const uint8_t* plane, uint32_t row, size_t tx) {
        return row < chromaRows ? plane + row * chromaPitch + tx * 32 : zeros;
    };
    TileStripes tile;
    for (size_t ty = 0; ty < down; ++ty) {
        const uint32_t top = static_cast<uint32_t>(ty) * 32;
        for (size_t tx = 0; tx < across; ++tx) {
            for (uint32_t row = 0; row < 32; ++row) {
                const uint8_t* at = lumaRow(top + row, tx);
                tile.halves[row][0] = at;
                tile.halves[row][1] = at == zeros ? zeros : at + 32;
            }
            for (uint32_t pair = 0; pair < 8; ++pair) {
                // A tile has 16 chroma rows, taken two at a time. In the second row of tiles top
                // is 32, so pair 3 covers chroma rows 22 and 23.
                const uint32_t row = top / 2 + 2 * pair;
                tile.halves[32 + pair][0] = chromaRow(v, row, tx);
                tile.halves[32 + pair][1] = chromaRow(v, row + 1, tx);
                tile.halves[40 + pair][0] = chromaRow(u, row, tx);
                tile.halves[40 + pair][1] = chromaRow(u, row + 1, tx);
            }
            // Fresh lanes for each tile, so its value depends on its own bytes and not on its
            // position or on the tiles before it.
            uint64_t lanes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            AccumulateTileAvx2(tile, lanes);
            uint64_t hash = kTileStripes * 64 * kPrime64;
            for (const uint64_t lane : lanes) hash = Mix(hash, lane);
            (*tiles)[ty * across + tx] = hash;
        }
    }
}

}  // namespace before

constexpr int32_t kPitch = 704;
constexpr uint32_t kHeight = 480;
// 704 x 480 = 337920 bytes of luma and 352 x 240 = 84480 for each chroma plane. Halving kHeight
// matches the rounded-up chroma rows in TileFingerprints only while it is even.
constexpr size_t kLumaSize = size_t{kPitch} * kHeight;
constexpr size_t kChromaSize = size_t{kPitch / 2} * (kHeight / 2);

using Memory = std::vector<uint8_t>;

// The overlay as the player leaves it: black, the picture copied into its top-left corner.
Memory Overlay(uint32_t width, uint32_t height) {
    Memory memory(kLumaSize + 2 * kChromaSize, platform_internal::kBlackTileChroma);
    std::fill_n(memory.begin(), kLumaSize, platform_internal::kBlackTileLuma);
    uint8_t* bytes = memory.data();
    // The fixed seed gives the same picture on each call, so main checks the very bytes that the
    // benchmarks later time.
    std::mt19937 random(7);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            bytes[y * kPitch + x] = static_cast<uint8_t>(40 + random() % 160);
        }
    }
    for (uint32_t y = 0; y < height / 2; ++y) {
        for (uint32_t x = 0; x < width / 2; ++x) {
            bytes[kLumaSize + y * (kPitch / 2) + x] = static_cast<uint8_t>(100 + random() % 56);
            bytes[kLumaSize + kChromaSize + y * (kPitch / 2) + x] =
                static_cast<uint8_t>(100 + random() % 56);
        }
    }
    return memory;
}

struct Scene {
    const char* name;
    uint32_t width;
    uint32_t height;
};
// Of the 165 tiles the larger picture covers 10 x 15 = 150. The smaller one touches 5 x 8 = 40,
// the last row of them only in its upper half, since 240 / 32 = 7.5.
const Scene kScenes[] = {{"640x480", 640, 480}, {"320x240", 320, 240}};

void Flush(const Memory& memory) {
    for (size_t at = 0; at < memory.size(); at += 64) _mm_clflush(memory.data() + at);
    // The fence makes the flushes finish before the reads that follow, which would otherwise
    // overlap with them inside the timed part.
    _mm_mfence();
}

using TileFunction = void (*)(const Memory& memory, std::vector<uint64_t>* tiles);

void Before(const Memory& memory, std::vector<uint64_t>* tiles) {
    before::TileFingerprints(memory.data(), kPitch, kHeight, tiles);
}

void Now(const Memory& memory, std::vector<uint64_t>* tiles) {
    platform_internal::TileFingerprints(memory.data(), kPitch, kHeight, tiles);
}

// A null code selects the baseline. The vector of tiles outlives the passes, so only the first one
// pays for its allocation.
void BM_Tiles(benchmark::State& state, const Scene& scene, bool flushed,
              const platform_internal::FingerprintCode* code) {
    const Memory memory = Overlay(scene.width, scene.height);
    std::vector<uint64_t> tiles;
    for (auto _ : state) {
        if (flushed) {
            state.PauseTiming();
            Flush(memory);
            state.ResumeTiming();
        }
        if (code) {
            platform_internal::TileFingerprintsWith(*code, memory.data(), kPitch, kHeight, &tiles);
        } else {
            Before(memory, &tiles);
        }
        benchmark::DoNotOptimize(tiles.data());
    }
}

// Times a single call. The flush comes before the clock starts, and DoNotOptimize keeps the
// results in use before it stops.
double Seconds(TileFunction function, const Memory& memory, bool flushed,
               std::vector<uint64_t>* tiles) {
    if (flushed) Flush(memory);
    const auto start = std::chrono::steady_clock::now();
    function(memory, tiles);
    benchmark::DoNotOptimize(tiles->data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Before and now in turns, each pass: their times and now / before.
void BM_NowAgainstBefore(benchmark::State& state, const Scene& scene, bool flushed) {
    const Memory memory = Overlay(scene.width, scene.height);
    std::vector<uint64_t> tiles;
    double before = 0;
    double now = 0;
    for (auto _ : state) {
        before += Seconds(Before, memory, flushed, &tiles);
        now += Seconds(Now, memory, flushed, &tiles);
    }
    // The counters are means per pass in microseconds, and the ratio comes from the totals: 20
    // before and 15 now give 0.75, so below 1 is faster. The library's own time column covers both
    // calls together, flushes included.
    const double passes = static_cast<double>(state.iterations());
    state.counters["before_us"] = before / passes * 1e6;
    state.counters["now_us"] = now / passes * 1e6;
    state.counters["now/before"] = now / before;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the first call of Before, whose AVX2 instructions would kill the process on
    // a processor without them.
    if (!__builtin_cpu_supports("avx2")) {
        std::fprintf(stderr, "the code before needs AVX2\n");
        return 1;
    }
    // The same values before and now, from every code, or the comparison means nothing.
    for (const Scene& scene : kScenes) {
        const Memory memory = Overlay(scene.width, scene.height);
        std::vector<uint64_t> expected;
        Before(memory, &expected);
        for (const auto& code : platform_internal::FingerprintCodes()) {
            std::vector<uint64_t> tiles;
            platform_internal::TileFingerprintsWith(code, memory.data(), kPitch, kHeight, &tiles);
            // Comparing whole vectors also catches a different number of tiles.
            if (tiles != expected) {
                std::fprintf(stderr, "%s: %s gives other values\n", scene.name, code.name);
                return 1;
            }
        }
    }
    for (const Scene& scene : kScenes) {
        for (const bool flushed : {false, true}) {
            // Gives names such as Tiles/before/640x480/flushed, which a benchmark filter can pick
            // by code, scene or cache state.
            const std::string suffix =
                std::string("/") + scene.name + (flushed ? "/flushed" : "/hot");
            benchmark::RegisterBenchmark(("Tiles/before" + suffix).c_str(), BM_Tiles, scene,
                                         flushed, nullptr)
                ->Unit(benchmark::kMicrosecond);
            for (const auto& code : platform_internal::FingerprintCodes()) {
                benchmark::RegisterBenchmark(("Tiles/" + std::string(code.name) + suffix).c_str(),
                                             BM_Tiles, scene, flushed, &code)
                    ->Unit(benchmark::kMicrosecond);
            }
            benchmark::RegisterBenchmark(("NowAgainstBefore" + suffix).c_str(), BM_NowAgainstBefore,
                                         scene, flushed)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(2.0);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
