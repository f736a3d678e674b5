#include "Fingerprint.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform_internal {

namespace {

constexpr uint64_t kPrime64 = 0x9E3779B185EBCA87ULL;
constexpr uint32_t kPrime32 = 0x9E3779B1u;
constexpr size_t kStripe = 64;
// Stripes between two scrambles: the same bytes at another place in the
// block, or in another block, weigh differently.
constexpr size_t kBlock = 16 * kStripe;
constexpr uint64_t kFirstKey = 0xBE4BA423396CFEB8ULL;

uint64_t Mix(uint64_t hash, uint64_t value) {
    hash = (hash ^ value) * kPrime64;
    return hash ^ hash >> 31;
}

}  // namespace

namespace {

// The blocks in the manner of XXH3: each 64-bit word, made unlike itself by
// a key that depends on its place, adds the product of its two halves, and
// its neighbour adds the word itself, to accumulators scrambled after each
// block. Stripe s of the blocks is the 32 bytes at halfAt(s, 0), then those
// at halfAt(s, 1).
template <typename HalfAt>
void AccumulateBlocksPlain(size_t blocks, const HalfAt& halfAt, uint64_t lanes[8]) {
    for (size_t block = 0; block < blocks; ++block) {
        uint64_t key = kFirstKey;
        for (size_t stripe = 16 * block; stripe < 16 * block + 16; ++stripe, key += kPrime64) {
            for (int lane = 0; lane < 8; ++lane) {
                uint64_t word;
                std::memcpy(&word,
                            halfAt(stripe, static_cast<size_t>(lane / 4)) + size_t{8} * (lane % 4),
                            8);
                const uint64_t keyed = word ^ (key + lane);
                lanes[lane ^ 1] += word;
                lanes[lane] += (keyed & 0xFFFFFFFFu) * (keyed >> 32);
            }
        }
        for (int lane = 0; lane < 8; ++lane) {
            lanes[lane] = (lanes[lane] ^ lanes[lane] >> 47) * kPrime32;
        }
    }
}

}  // namespace

size_t AccumulatePlain(const uint8_t* data, size_t size, uint64_t lanes[8]) {
    AccumulateBlocksPlain(
        size / kBlock,
        [data](size_t stripe, size_t half) { return data + stripe * kStripe + 32 * half; }, lanes);
    return size / kBlock * kBlock;
}

void AccumulateTilePlain(const TileStripes& tile, uint64_t lanes[8]) {
    AccumulateBlocksPlain(
        kTileStripes / 16,
        [&tile](size_t stripe, size_t half) { return tile.halves[stripe][half]; }, lanes);
}

namespace {

#if defined(__x86_64__)
// The same, 32 bytes at a time: one frame is then read at the speed of the
// cache. Vectors go by reference: by value they would change the ABI between
// the instruction sets.
__attribute__((target("avx2"))) inline void Add(__m256i* accumulator, const __m256i& word,
                                                const __m256i& key) {
    const __m256i keyed = _mm256_xor_si256(word, key);
    const __m256i product = _mm256_mul_epu32(keyed, _mm256_srli_epi64(keyed, 32));
    // The neighbouring lane's word: 0 and 1, 2 and 3 swap places.
    *accumulator =
        _mm256_add_epi64(*accumulator, _mm256_add_epi64(product, _mm256_shuffle_epi32(word, 0x4E)));
}

__attribute__((target("avx2"))) inline void Scramble(__m256i* accumulator) {
    const __m256i prime = _mm256_set1_epi64x(kPrime32);
    const __m256i folded = _mm256_xor_si256(*accumulator, _mm256_srli_epi64(*accumulator, 47));
    *accumulator = _mm256_add_epi64(
        _mm256_mul_epu32(folded, prime),
        _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(folded, 32), prime), 32));
}

template <typename HalfAt>
__attribute__((target("avx2"))) void AccumulateBlocksAvx2(size_t blocks, const HalfAt& halfAt,
                                                          uint64_t lanes[8]) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 4));
    const __m256i firstKey = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<int64_t>(kFirstKey)),
                                              _mm256_set_epi64x(3, 2, 1, 0));
    const __m256i highKeyOffset = _mm256_set1_epi64x(4);
    const __m256i keyStep = _mm256_set1_epi64x(static_cast<int64_t>(kPrime64));
    for (size_t block = 0; block < blocks; ++block) {
        __m256i key = firstKey;
        for (size_t stripe = 16 * block; stripe < 16 * block + 16; ++stripe) {
            const __m256i highKey = _mm256_add_epi64(key, highKeyOffset);
            Add(&low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halfAt(stripe, 0))), key);
            Add(&high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halfAt(stripe, 1))),
                highKey);
            key = _mm256_add_epi64(key, keyStep);
        }
        Scramble(&low);
        Scramble(&high);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4), high);
}

__attribute__((target("avx2"))) size_t AccumulateAvx2(const uint8_t* data, size_t size,
                                                      uint64_t lanes[8]) {
    AccumulateBlocksAvx2(
        size / kBlock,
        [data](size_t stripe, size_t half) { return data + stripe * kStripe + 32 * half; }, lanes);
    return size / kBlock * kBlock;
}

__attribute__((target("avx2"))) void AccumulateTileAvx2(const TileStripes& tile,
                                                        uint64_t lanes[8]) {
    AccumulateBlocksAvx2(
        kTileStripes / 16,
        [&tile](size_t stripe, size_t half) { return tile.halves[stripe][half]; }, lanes);
}
#endif

AccumulateTile ChooseAccumulateTile() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return AccumulateTileAvx2;
#endif
    return AccumulateTilePlain;
}

Accumulate ChooseAccumulate() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return AccumulateAvx2;
#endif
    return AccumulatePlain;
}

}  // namespace

uint64_t FingerprintWith(Accumulate accumulate, const uint8_t* data, size_t size) {
    uint64_t lanes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    size_t offset = accumulate(data, size, lanes);
    uint64_t hash = size * kPrime64;
    for (; offset < size; ++offset) hash = Mix(hash, data[offset]);
    for (const uint64_t lane : lanes) hash = Mix(hash, lane);
    return hash;
}

uint64_t Fingerprint(const uint8_t* data, size_t size) {
    static const Accumulate accumulate = ChooseAccumulate();
    return FingerprintWith(accumulate, data, size);
}

void TileFingerprintsWith(AccumulateTile accumulate, const uint8_t* memory, int32_t pitch,
                          uint32_t height, std::vector<uint64_t>* tiles) {
    static const uint8_t zeros[32] = {};
    const size_t lumaPitch = static_cast<size_t>(pitch);
    const size_t chromaPitch = lumaPitch / 2;
    const uint32_t chromaRows = (height + 1) / 2;
    const uint8_t* v = memory + lumaPitch * height;
    const uint8_t* u = v + chromaPitch * chromaRows;
    const size_t across = lumaPitch / kTileWidth;
    const size_t down = (height + kTileHeight - 1) / kTileHeight;
    tiles->resize(across * down);
    // Rows past the picture are zeros.
    const auto lumaRow = [&](uint32_t row, size_t tx) {
        return row < height ? memory + row * lumaPitch + tx * kTileWidth : zeros;
    };
    const auto chromaRow = [&](const uint8_t* plane, uint32_t row, size_t tx) {
        return row < chromaRows ? plane + row * chromaPitch + tx * (kTileWidth / 2) : zeros;
    };
    TileStripes tile;
    for (size_t ty = 0; ty < down; ++ty) {
        const uint32_t top = static_cast<uint32_t>(ty) * kTileHeight;
        for (size_t tx = 0; tx < across; ++tx) {
            for (uint32_t row = 0; row < kTileHeight; ++row) {
                const uint8_t* at = lumaRow(top + row, tx);
                tile.halves[row][0] = at;
                tile.halves[row][1] = at == zeros ? zeros : at + 32;
            }
            for (uint32_t pair = 0; pair < kTileHeight / 4; ++pair) {
                const uint32_t row = top / 2 + 2 * pair;
                tile.halves[kTileHeight + pair][0] = chromaRow(v, row, tx);
                tile.halves[kTileHeight + pair][1] = chromaRow(v, row + 1, tx);
                tile.halves[kTileHeight * 5 / 4 + pair][0] = chromaRow(u, row, tx);
                tile.halves[kTileHeight * 5 / 4 + pair][1] = chromaRow(u, row + 1, tx);
            }
            uint64_t lanes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            accumulate(tile, lanes);
            // As Fingerprint of the tile's stripes laid one after another.
            uint64_t hash = kTileStripes * kStripe * kPrime64;
            for (const uint64_t lane : lanes) hash = Mix(hash, lane);
            (*tiles)[ty * across + tx] = hash;
        }
    }
}

void TileFingerprints(const uint8_t* memory, int32_t pitch, uint32_t height,
                      std::vector<uint64_t>* tiles) {
    static const AccumulateTile accumulate = ChooseAccumulateTile();
    TileFingerprintsWith(accumulate, memory, pitch, height, tiles);
}

}  // namespace platform_internal
