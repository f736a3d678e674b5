/*
 * Condenses a block of memory, or a YV12 picture tile by tile, into 64-bit values. A loop folds
 * whole 1024-byte blocks into eight lanes; leftover bytes and then the lanes are mixed into a hash
 * seeded with the size. The loop exists in plain, AVX2 and AVX-512 form, and these must agree
 * exactly, because the black tile's value comes from the plain form and is stored beside the
 * chosen one's. In a picture, whole tiles are first tested for black, the others are accumulated
 * in batches, and tiles reaching past the picture are gathered into a zero-padded buffer.
 */
#include "Fingerprint.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
// GCC 12 takes the undefined vector that AVX-512 intrinsics pass for their
// unused mask operand for an uninitialised variable (its bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace platform_internal {

namespace {

// Odd, so multiplying by it modulo 2^64 loses nothing. It is also the step between the keys of
// successive stripes.
constexpr uint64_t kPrime64 = 0x9E3779B185EBCA87ULL;
constexpr uint32_t kPrime32 = 0x9E3779B1u;
constexpr size_t kStripe = 64;
// Stripes between two scrambles: the same bytes at another place in the
// block, or in another block, weigh differently.
constexpr size_t kStripesPerBlock = 16;
// 1024 bytes, the unit the accumulate loops take; shorter input goes byte by byte through the tail
// of FingerprintWith.
constexpr size_t kBlock = kStripesPerBlock * kStripe;
constexpr uint64_t kFirstKey = 0xBE4BA423396CFEB8ULL;
// 48 * 64 = 3072 bytes, exactly three blocks, so a tile leaves no tail and Finish gives what
// FingerprintWith would. A tile that is not a whole number of blocks would break that equality.
constexpr size_t kTileBytes = kTileStripes * kStripe;
constexpr size_t kTileLumaBytes = size_t{kTileHeight} * kTileWidth;
constexpr size_t kTileChromaRows = kTileHeight / 2;
constexpr size_t kTileChromaWidth = kTileWidth / 2;

// Both steps can be undone (an odd multiplier, a shifted copy xored in), so for one hash two
// different values never give the same result. The shift binds tighter than the xor: it brings the
// high bits down to the low ones for the next round.
uint64_t Mix(uint64_t hash, uint64_t value) {
    hash = (hash ^ value) * kPrime64;
    return hash ^ hash >> 31;
}

// Starting values of the lanes. They must be copied in anew for each block of memory or tile,
// since the loops add to what they find there.
constexpr uint64_t kFirstLanes[8] = {1, 2, 3, 4, 5, 6, 7, 8};

uint64_t MixLanes(uint64_t hash, const uint64_t lanes[8]) {
    for (int lane = 0; lane < 8; ++lane) hash = Mix(hash, lanes[lane]);
    return hash;
}

// The value of size bytes taken whole by the accumulate.
uint64_t Finish(size_t size, const uint64_t lanes[8]) { return MixLanes(size * kPrime64, lanes); }

// Where half h of a tile's stripe s starts: a luma row, or one of a pair of chroma rows.
const uint8_t* TileHalf(const TileRows& tile, size_t stripe, size_t half) {
    // Luma row s is stripe s; its second half lies 32 bytes further in the same row.
    if (stripe < kTileHeight) return tile.luma + stripe * tile.lumaPitch + 32 * half;
    // Stripes 32 to 39 take V and 40 to 47 take U. Stripe 41, for example, is pair 1 of U: half 0
    // is chroma row 2 and half 1 is row 3, 32 bytes each.
    const size_t pair = (stripe - kTileHeight) % (kTileChromaRows / 2);
    const uint8_t* plane = stripe < kTileHeight + kTileChromaRows / 2 ? tile.v : tile.u;
    return plane + (2 * pair + half) * tile.chromaPitch;
}

// The blocks in the manner of XXH3: each 64-bit word, made unlike itself by
// a key that depends on its place, adds the product of its two halves, and
// its neighbour adds the word itself, to accumulators scrambled after each
// block. Stripe s of the blocks is the 32 bytes at halfAt(s, 0), then those
// at halfAt(s, 1).
template <typename HalfAt>
void AccumulateBlocksPlain(size_t blocks, const HalfAt& halfAt, uint64_t lanes[8]) {
    for (size_t block = 0; block < blocks; ++block) {
        // The keys start afresh with each block. Blocks are told apart by the scramble at their
        // end, without which swapping two of them would leave the sums the same.
        uint64_t key = kFirstKey;
        for (size_t stripe = kStripesPerBlock * block; stripe < kStripesPerBlock * (block + 1);
             ++stripe, key += kPrime64) {
            for (int lane = 0; lane < 8; ++lane) {
                // Copied rather than read through a cast pointer, since the data need not lie on
                // an 8-byte boundary. Lanes 0 to 3 come from half 0, lanes 4 to 7 from half 1.
                uint64_t word;
                std::memcpy(&word,
                            halfAt(stripe, static_cast<size_t>(lane / 4)) + size_t{8} * (lane % 4),
                            8);
                const uint64_t keyed = word ^ (key + lane);
                // When one half of the keyed word is zero, the product is zero whatever the other
                // half holds; the plain word added to the neighbour still carries that change.
                // lane ^ 1 pairs 0 with 1, 2 with 3 and so on, so no pair crosses the two halves
                // of a stripe.
                lanes[lane ^ 1] += word;
                // Two 32-bit factors cannot overflow 64 bits; the sums wrap modulo 2^64, as the
                // vector additions do.
                lanes[lane] += (keyed & 0xFFFFFFFFu) * (keyed >> 32);
            }
        }
        // Xoring in the top 17 bits and multiplying by an odd number can both be undone, so the
        // scramble maps no two states of a lane onto one.
        for (int lane = 0; lane < 8; ++lane) {
            lanes[lane] = (lanes[lane] ^ lanes[lane] >> 47) * kPrime32;
        }
    }
}

// Takes whole blocks and reports how far it came: of 3000 bytes it takes two blocks and returns
// 2048, leaving 952 to the tail. Below 1024 bytes it returns 0 and leaves the lanes as they were.
size_t AccumulatePlain(const uint8_t* data, size_t size, uint64_t lanes[8]) {
    AccumulateBlocksPlain(
        size / kBlock,
        [data](size_t stripe, size_t half) { return data + stripe * kStripe + 32 * half; }, lanes);
    return size / kBlock * kBlock;
}

// TileHalf makes the scattered rows look like consecutive stripes, so the sums are those of the
// tile's bytes gathered in one piece.
void AccumulateTilePlain(const TileRows& tile, uint64_t lanes[8]) {
    AccumulateBlocksPlain(
        kTileStripes / kStripesPerBlock,
        [&tile](size_t stripe, size_t half) { return TileHalf(tile, stripe, half); }, lanes);
}

// Collects the differing bits and looks at them once at the end: a single byte off the overlay's
// black sets a bit that later rows cannot clear.
bool IsBlackTilePlain(const TileRows& tile) {
    int differs = 0;
    for (size_t row = 0; row < kTileHeight; ++row) {
        const uint8_t* at = tile.luma + row * tile.lumaPitch;
        for (size_t x = 0; x < kTileWidth; ++x) differs |= at[x] ^ kBlackTileLuma;
    }
    for (size_t row = 0; row < kTileChromaRows; ++row) {
        const uint8_t* v = tile.v + row * tile.chromaPitch;
        const uint8_t* u = tile.u + row * tile.chromaPitch;
        for (size_t x = 0; x < kTileChromaWidth; ++x) {
            differs |= (v[x] ^ kBlackTileChroma) | (u[x] ^ kBlackTileChroma);
        }
    }
    return differs == 0;
}

void AccumulateTilesPlain(const TileRows* tiles, size_t count, uint64_t (*lanes)[8]) {
    for (size_t tile = 0; tile < count; ++tile) AccumulateTilePlain(tiles[tile], lanes[tile]);
}

void FindBlackTilesPlain(const TileRows* tiles, size_t count, bool* black) {
    for (size_t tile = 0; tile < count; ++tile) black[tile] = IsBlackTilePlain(tiles[tile]);
}

#if defined(__x86_64__)
// The keys of a block's stripes, lane by lane.
struct alignas(64) Keys {
    // One row of 64 bytes per stripe. The alignment is required: the AVX-512 Add uses an aligned
    // load, and the AVX2 loop reads a row as two aligned vectors.
    uint64_t lanes[kStripesPerBlock][8];
};
constexpr Keys MakeKeys() {
    Keys keys = {};
    for (size_t stripe = 0; stripe < kStripesPerBlock; ++stripe) {
        for (size_t lane = 0; lane < 8; ++lane) {
            // Must stay equal to key + lane in the plain loop, where key grows by kPrime64 a
            // stripe; the unsigned sums wrap in the same way.
            keys.lanes[stripe][lane] = kFirstKey + stripe * kPrime64 + lane;
        }
    }
    return keys;
}
constexpr Keys kKeys = MakeKeys();

// The same, 32 bytes at a time. Each accumulator's products and words are
// summed apart and the words moved to their neighbours once a block, not once
// a stripe: addition does not care. Vectors go by reference: by value they
// would change the ABI between the instruction sets.
__attribute__((target("avx2"))) inline void Add(__m256i* products, __m256i* words,
                                                const __m256i& word, const __m256i& key) {
    // The multiply takes the low 32 bits of each 64-bit element, so the shift brings the high half
    // down to serve as the other factor.
    const __m256i keyed = _mm256_xor_si256(word, key);
    *products = _mm256_add_epi64(*products, _mm256_mul_epu32(keyed, _mm256_srli_epi64(keyed, 32)));
    *words = _mm256_add_epi64(*words, word);
}

// Closes a block: the words summed apart join their neighbours' lanes, then comes the scramble of
// the plain loop. It must run before the next block's stripes are added.
__attribute__((target("avx2"))) inline void EndBlock(__m256i* accumulator, const __m256i& words) {
    const __m256i prime = _mm256_set1_epi64x(kPrime32);
    // The neighbouring lane's words: 0 and 1, 2 and 3 swap places.
    const __m256i summed = _mm256_add_epi64(*accumulator, _mm256_shuffle_epi32(words, 0x4E));
    // AVX2 has no 64-bit multiply, so the product is built from two 32-bit ones: the low half
    // times prime, plus the high half times prime moved up by 32 bits. What passes bit 63 is lost,
    // as in the plain multiplication.
    const __m256i folded = _mm256_xor_si256(summed, _mm256_srli_epi64(summed, 47));
    *accumulator = _mm256_add_epi64(
        _mm256_mul_epu32(folded, prime),
        _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(folded, 32), prime), 32));
}

template <typename HalfAt>
__attribute__((target("avx2"))) void AccumulateBlocksAvx2(size_t blocks, const HalfAt& halfAt,
                                                          uint64_t lanes[8]) {
    // low carries lanes 0 to 3 and high lanes 4 to 7, the same split as a stripe's halves.
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 4));
    for (size_t block = 0; block < blocks; ++block) {
        // Cleared for each block, since EndBlock has already added the previous block's words.
        __m256i lowWords = _mm256_setzero_si256();
        __m256i highWords = _mm256_setzero_si256();
        for (size_t i = 0; i < kStripesPerBlock; ++i) {
            const size_t stripe = kStripesPerBlock * block + i;
            // The key depends on the stripe's place in its block, i, while the data address needs
            // the running stripe number.
            const auto* key = reinterpret_cast<const __m256i*>(kKeys.lanes[i]);
            Add(&low, &lowWords,
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halfAt(stripe, 0))), key[0]);
            Add(&high, &highWords,
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halfAt(stripe, 1))), key[1]);
        }
        EndBlock(&low, lowWords);
        EndBlock(&high, highWords);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4), high);
}

// Returns the same count of bytes as AccumulatePlain, so the tail starts at the same offset with
// either code.
__attribute__((target("avx2"))) size_t AccumulateAvx2(const uint8_t* data, size_t size,
                                                      uint64_t lanes[8]) {
    AccumulateBlocksAvx2(
        size / kBlock,
        [data](size_t stripe, size_t half) { return data + stripe * kStripe + 32 * half; }, lanes);
    return size / kBlock * kBlock;
}

__attribute__((target("avx2"))) void AccumulateTileAvx2(const TileRows& tile, uint64_t lanes[8]) {
    AccumulateBlocksAvx2(
        kTileStripes / kStripesPerBlock,
        [&tile](size_t stripe, size_t half) { return TileHalf(tile, stripe, half); }, lanes);
}

// Two vectors cover a 64-byte luma row and one covers a 32-byte chroma row. Apart from the early
// exit after the first row, the differences are collected and judged at the end, as in the plain
// test.
__attribute__((target("avx2"))) bool IsBlackTileAvx2(const TileRows& tile) {
    const __m256i luma = _mm256_set1_epi8(static_cast<char>(kBlackTileLuma));
    const __m256i chroma = _mm256_set1_epi8(static_cast<char>(kBlackTileChroma));
    __m256i differs = _mm256_setzero_si256();
    for (size_t row = 0; row < kTileHeight; ++row) {
        const auto* at = reinterpret_cast<const __m256i*>(tile.luma + row * tile.lumaPitch);
        differs = _mm256_or_si256(
            differs, _mm256_or_si256(_mm256_xor_si256(_mm256_loadu_si256(at), luma),
                                     _mm256_xor_si256(_mm256_loadu_si256(at + 1), luma)));
        // A picture's tile most often differs in its first row.
        if (row == 0 && !_mm256_testz_si256(differs, differs)) return false;
    }
    for (size_t row = 0; row < kTileChromaRows; ++row) {
        const size_t at = row * tile.chromaPitch;
        differs = _mm256_or_si256(
            differs,
            _mm256_or_si256(
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(tile.v + at)),
                                 chroma),
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(tile.u + at)),
                                 chroma)));
    }
    // testz of a vector with itself is nonzero exactly when no bit of it is set.
    return _mm256_testz_si256(differs, differs) != 0;
}

void AccumulateTilesAvx2(const TileRows* tiles, size_t count, uint64_t (*lanes)[8]) {
    for (size_t tile = 0; tile < count; ++tile) AccumulateTileAvx2(tiles[tile], lanes[tile]);
}

void FindBlackTilesAvx2(const TileRows* tiles, size_t count, bool* black) {
    for (size_t tile = 0; tile < count; ++tile) black[tile] = IsBlackTileAvx2(tiles[tile]);
}

// 64 bytes at a time: a whole stripe in one vector, half the instructions.
__attribute__((target("avx512f"))) inline void Add(__m512i* products, __m512i* words,
                                                   const __m512i& word, size_t stripeInBlock) {
    // The stripe's eight keys in one aligned load. The DDBB shuffle below copies the high 32 bits
    // of each word onto its low ones, doing the job of the shift in the AVX2 Add.
    const __m512i keyed = _mm512_xor_si512(word, _mm512_load_si512(kKeys.lanes[stripeInBlock]));
    *products = _mm512_add_epi64(
        *products, _mm512_mul_epu32(keyed, _mm512_shuffle_epi32(keyed, _MM_PERM_DDBB)));
    *words = _mm512_add_epi64(*words, word);
}

__attribute__((target("avx512f"))) inline void EndBlock(__m512i* accumulator,
                                                        const __m512i& words) {
    const __m512i prime = _mm512_set1_epi64(kPrime32);
    // BADC swaps the two 64-bit words of each 128-bit part: the lane ^ 1 of the plain loop.
    const __m512i summed =
        _mm512_add_epi64(*accumulator, _mm512_shuffle_epi32(words, _MM_PERM_BADC));
    // The product is put together from 32-bit ones as in the AVX2 EndBlock: the 64-bit multiply
    // instruction belongs to AVX-512DQ, which the target here does not ask for.
    const __m512i folded = _mm512_xor_si512(summed, _mm512_srli_epi64(summed, 47));
    *accumulator = _mm512_add_epi64(
        _mm512_mul_epu32(folded, prime),
        _mm512_slli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(folded, 32), prime), 32));
}

// Two halves of 32 bytes from anywhere (two chroma rows) as one stripe.
__attribute__((target("avx512f"))) inline __m512i LoadHalves(const uint8_t* low,
                                                             const uint8_t* high) {
    // The cast leaves the upper half undefined; the insert fills it.
    return _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(low))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high)), 1);
}

// Products go straight into the accumulator, while the words wait in a vector of their own until
// EndBlock.
__attribute__((target("avx512f"))) size_t AccumulateAvx512(const uint8_t* data, size_t size,
                                                           uint64_t lanes[8]) {
    __m512i accumulator = _mm512_loadu_si512(lanes);
    const size_t blocks = size / kBlock;
    for (size_t block = 0; block < blocks; ++block) {
        __m512i words = _mm512_setzero_si512();
        for (size_t i = 0; i < kStripesPerBlock; ++i) {
            Add(&accumulator, &words,
                _mm512_loadu_si512(data + (block * kStripesPerBlock + i) * kStripe), i);
        }
        EndBlock(&accumulator, words);
    }
    _mm512_storeu_si512(lanes, accumulator);
    return blocks * kBlock;
}

// N neighbouring tiles at once, row by row: the memory is read in the order
// it lies in, and each tile's sums are a chain of their own.
template <size_t N>
__attribute__((target("avx512f"))) void AccumulateGroupAvx512(const TileRows* tiles,
                                                              uint64_t (*lanes)[8]) {
    // Read from the first tile and used for all N, so the tiles must belong to one picture.
    const size_t lumaPitch = tiles[0].lumaPitch;
    const size_t chromaPitch = tiles[0].chromaPitch;
    __m512i accumulators[N];
    __m512i words[N];
#pragma GCC unroll 8
    for (size_t n = 0; n < N; ++n) accumulators[n] = _mm512_loadu_si512(lanes[n]);
    // Two blocks of luma rows.
    for (size_t block = 0; block < 2; ++block) {
#pragma GCC unroll 8
        for (size_t n = 0; n < N; ++n) words[n] = _mm512_setzero_si512();
        for (size_t i = 0; i < kStripesPerBlock; ++i) {
            // Luma row 18, for example, is stripe 2 of the second block and takes key row 2.
            const size_t at = (block * kStripesPerBlock + i) * lumaPitch;
#pragma GCC unroll 8
            for (size_t n = 0; n < N; ++n) {
                Add(&accumulators[n], &words[n], _mm512_loadu_si512(tiles[n].luma + at), i);
            }
        }
#pragma GCC unroll 8
        for (size_t n = 0; n < N; ++n) EndBlock(&accumulators[n], words[n]);
    }
// Then V's rows and U's, two a stripe.
#pragma GCC unroll 8
    for (size_t n = 0; n < N; ++n) words[n] = _mm512_setzero_si512();
    // The third block: V's eight pairs are its stripes 0 to 7 and U's its stripes 8 to 15. The
    // words are neither cleared nor folded in between the two planes, since both belong to one
    // block.
    for (size_t pair = 0; pair < kTileChromaRows / 2; ++pair) {
        const size_t at = 2 * pair * chromaPitch;
#pragma GCC unroll 8
        for (size_t n = 0; n < N; ++n) {
            const uint8_t* v = tiles[n].v + at;
            Add(&accumulators[n], &words[n], LoadHalves(v, v + chromaPitch), pair);
        }
    }
    // The key count goes on at 8 here; starting again at 0 would disagree with the stripe order of
    // TileHalf, which the other codes follow.
    for (size_t pair = 0; pair < kTileChromaRows / 2; ++pair) {
        const size_t at = 2 * pair * chromaPitch;
#pragma GCC unroll 8
        for (size_t n = 0; n < N; ++n) {
            const uint8_t* u = tiles[n].u + at;
            Add(&accumulators[n], &words[n], LoadHalves(u, u + chromaPitch),
                kTileChromaRows / 2 + pair);
        }
    }
#pragma GCC unroll 8
    for (size_t n = 0; n < N; ++n) {
        EndBlock(&accumulators[n], words[n]);
        _mm512_storeu_si512(lanes[n], accumulators[n]);
    }
}

// Tiles four at a time (one, four and eight measured alike here).
constexpr size_t kGroup = 4;

// Of 11 tiles, two groups of four go first and three follow singly through the same template.
// lanes moves along with tiles, eight values a step.
__attribute__((target("avx512f"))) void AccumulateTilesAvx512(const TileRows* tiles, size_t count,
                                                              uint64_t (*lanes)[8]) {
    for (; count >= kGroup; count -= kGroup, tiles += kGroup, lanes += kGroup) {
        AccumulateGroupAvx512<kGroup>(tiles, lanes);
    }
    for (; count > 0; --count, ++tiles, ++lanes) AccumulateGroupAvx512<1>(tiles, lanes);
}

// Multiplying by 0x01010101 repeats the byte in all four places: 16 becomes 0x10101010.
__attribute__((target("avx512f"))) inline __m512i BlackLuma() {
    return _mm512_set1_epi32(0x01010101 * kBlackTileLuma);
}

// differs | (bytes ^ black) in one instruction.
__attribute__((target("avx512f"))) inline __m512i OrDiffers(const __m512i& differs,
                                                            const __m512i& bytes,
                                                            const __m512i& black) {
    // 0xF6 is a truth table with differs as the highest index bit: the upper four entries, where
    // differs is set, are 1, and the lower four, 0110, are the xor of the other two.
    return _mm512_ternarylogic_epi64(differs, bytes, black, 0xF6);
}

// The whole test of N tiles whose first luma rows are black, row by row.
template <size_t N>
__attribute__((target("avx512f"))) void FindBlackGroupAvx512(const TileRows* tiles,
                                                             const size_t* which, bool* black) {
    const __m512i luma = BlackLuma();
    // Unsigned, because 128 repeated is 0x80808080, more than an int holds.
    const __m512i chroma = _mm512_set1_epi32(static_cast<int>(0x01010101u * kBlackTileChroma));
    // which holds indexes into tiles and black, so the tiles of a group need not be neighbours,
    // but they must share their pitches.
    const size_t lumaPitch = tiles[which[0]].lumaPitch;
    const size_t chromaPitch = tiles[which[0]].chromaPitch;
    __m512i differs[N];
#pragma GCC unroll 8
    for (size_t n = 0; n < N; ++n) differs[n] = _mm512_setzero_si512();
    // From row 1: the caller has read row 0 and passes on just the tiles that were black there.
    for (size_t row = 1; row < kTileHeight; ++row) {
#pragma GCC unroll 8
        for (size_t n = 0; n < N; ++n) {
            differs[n] = OrDiffers(
                differs[n], _mm512_loadu_si512(tiles[which[n]].luma + row * lumaPitch), luma);
        }
    }
    for (size_t row = 0; row < kTileChromaRows; ++row) {
#pragma GCC unroll 8
        for (size_t n = 0; n < N; ++n) {
            const TileRows& tile = tiles[which[n]];
            // A row of V and one of U fill one vector, as both are tested against the same value.
            differs[n] = OrDiffers(
                differs[n], LoadHalves(tile.v + row * chromaPitch, tile.u + row * chromaPitch),
                chroma);
        }
    }
#pragma GCC unroll 8
    for (size_t n = 0; n < N; ++n) {
        black[which[n]] = _mm512_test_epi64_mask(differs[n], differs[n]) == 0;
    }
}

__attribute__((target("avx512f"))) void FindBlackTilesAvx512(const TileRows* tiles, size_t count,
                                                             bool* black) {
    // A picture's tile most often differs in its first row: only the others
    // are read further.
    constexpr size_t kMost = 64;
    // Room for a chunk in which each first row is black. Taking the tiles 64 at a time lets this
    // stay a fixed array for any count.
    size_t candidates[kMost];
    for (size_t start = 0; start < count; start += kMost) {
        const size_t end = std::min(count, start + kMost);
        size_t found = 0;
        for (size_t tile = start; tile < end; ++tile) {
            const __m512i first =
                _mm512_xor_si512(_mm512_loadu_si512(tiles[tile].luma), BlackLuma());
            // Stays false unless the tile becomes a candidate and the group test below overwrites
            // it.
            black[tile] = false;
            if (_mm512_test_epi64_mask(first, first) == 0) candidates[found++] = tile;
        }
        // Seven candidates make one group of four and three single ones.
        size_t next = 0;
        for (; found - next >= kGroup; next += kGroup) {
            FindBlackGroupAvx512<kGroup>(tiles, candidates + next, black);
        }
        for (; next < found; ++next) FindBlackGroupAvx512<1>(tiles, candidates + next, black);
    }
}
#endif

// The order matters to the callers: BlackTileValue takes the front, which is the plain code, and
// ChosenCode the back, the widest. Vector code enters the list only after the processor check, as
// running it elsewhere would stop on an unknown instruction.
std::vector<FingerprintCode> SupportedCodes() {
    std::vector<FingerprintCode> codes = {
        {"plain", AccumulatePlain, AccumulateTilesPlain, FindBlackTilesPlain}};
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        codes.push_back({"AVX2", AccumulateAvx2, AccumulateTilesAvx2, FindBlackTilesAvx2});
    }
    if (__builtin_cpu_supports("avx512f")) {
        codes.push_back({"AVX-512", AccumulateAvx512, AccumulateTilesAvx512, FindBlackTilesAvx512});
    }
#endif
    return codes;
}

// The list holds at least the plain code, so back() has an element on any processor.
const FingerprintCode& ChosenCode() {
    static const FingerprintCode chosen = FingerprintCodes().back();
    return chosen;
}

// A whole tile of the overlay's black, whose value the test of its bytes gives.
uint64_t BlackTileValue() {
    // Laid out like a gathered tile: 2048 bytes of luma, then 1024 of chroma, V and U alike.
    // fill_n returns the place where it stopped, and the fill goes on from there.
    std::array<uint8_t, kTileBytes> black;
    std::fill(std::fill_n(black.begin(), kTileLumaBytes, kBlackTileLuma), black.end(),
              kBlackTileChroma);
    return FingerprintWith(FingerprintCodes().front(), black.data(), black.size());
}

}  // namespace

// Built on the first call; the language runs the initialisation of a local static once, even when
// several threads arrive together.
const std::vector<FingerprintCode>& FingerprintCodes() {
    static const std::vector<FingerprintCode> codes = SupportedCodes();
    return codes;
}

uint64_t FingerprintWith(const FingerprintCode& code, const uint8_t* data, size_t size) {
    uint64_t lanes[8];
    std::copy_n(kFirstLanes, 8, lanes);
    size_t offset = code.accumulate(data, size, lanes);
    // The size seeds the hash, so blocks that differ just by zeros at their end start from
    // different values.
    uint64_t hash = size * kPrime64;
    // The tail, fewer than 1024 bytes, one Mix each. When size is a multiple of kBlock nothing is
    // left, and the result is that of Finish.
    for (; offset < size; ++offset) hash = Mix(hash, data[offset]);
    return MixLanes(hash, lanes);
}

uint64_t Fingerprint(const uint8_t* data, size_t size) {
    return FingerprintWith(ChosenCode(), data, size);
}

void TileFingerprintsWith(const FingerprintCode& code, const uint8_t* memory, int32_t pitch,
                          uint32_t height, std::vector<uint64_t>* tiles) {
    // Computed at the first call and reused, whichever code is passed in.
    static const uint64_t black = BlackTileValue();
    // The planes lie as luma, V, U without gaps. Chroma rows take half the pitch, and an odd
    // height rounds their count up: 5 luma rows have 3 chroma rows. memory must hold all three
    // planes.
    const size_t lumaPitch = static_cast<size_t>(pitch);
    const size_t chromaPitch = lumaPitch / 2;
    const uint32_t chromaRows = (height + 1) / 2;
    const uint8_t* v = memory + lumaPitch * height;
    const uint8_t* u = v + chromaPitch * chromaRows;
    // The whole pitch is covered, padding included. A pitch of 704 and a height of 500 give 11
    // tiles across and 16 down, the last row starting at 480.
    const size_t across = lumaPitch / kTileWidth;
    const size_t down = (height + kTileHeight - 1) / kTileHeight;
    tiles->resize(across * down);
    // A row of tiles a few at a time, those not black together.
    constexpr size_t kMost = 16;
    TileRows row[kMost];
    bool isBlack[kMost];
    TileRows others[kMost];
    size_t at[kMost];
    uint64_t lanes[kMost][8];
    for (size_t ty = 0; ty < down; ++ty) {
        const uint32_t top = static_cast<uint32_t>(ty) * kTileHeight;
        const size_t chromaTop = top / 2;
        // The next row of tiles, while this one is read: the memory a frame
        // leaves alone (the border) is often out of the caches.
        if (top + 2 * kTileHeight <= height) {
            // The condition above means the next row of tiles is whole, so the hints, one for each
            // 64 bytes, stay inside the planes.
            const uint8_t* next = memory + (top + kTileHeight) * lumaPitch;
            for (size_t line = 0; line < kTileHeight * lumaPitch; line += 64) {
                __builtin_prefetch(next + line, 0, 2);
            }
            const size_t chromaNext = (chromaTop + kTileChromaRows) * chromaPitch;
            for (size_t line = 0; line < kTileChromaRows * chromaPitch; line += 64) {
                __builtin_prefetch(v + chromaNext + line, 0, 2);
                __builtin_prefetch(u + chromaNext + line, 0, 2);
            }
        }
        if (top + kTileHeight > height) {
            // Reaching past the picture: gathered, its rows there zeros.
            std::array<uint8_t, kTileBytes> gathered;
            for (size_t tx = 0; tx < across; ++tx) {
                // Cleared for each tile. At least one luma row is missing here and counts as
                // zeros, so the tile cannot equal the black one and is not tested for it.
                gathered.fill(0);
                // At height 500 the last row starts at 480: 20 luma rows are copied, then chroma
                // rows 240 to 249, ten a plane.
                for (size_t y = 0; y < height - top; ++y) {
                    std::memcpy(&gathered[y * kTileWidth],
                                memory + (top + y) * lumaPitch + tx * kTileWidth, kTileWidth);
                }
                for (size_t y = 0; y < kTileChromaRows && chromaTop + y < chromaRows; ++y) {
                    const size_t from = (chromaTop + y) * chromaPitch + tx * kTileChromaWidth;
                    std::memcpy(&gathered[kTileLumaBytes + y * kTileChromaWidth], v + from,
                                kTileChromaWidth);
                    std::memcpy(
                        &gathered[kTileLumaBytes + (kTileChromaRows + y) * kTileChromaWidth],
                        u + from, kTileChromaWidth);
                }
                // The gathered planes have the tile's own width as pitch, so accumulateTiles takes
                // them like a tile within the picture.
                const TileRows tile = {
                    gathered.data(), gathered.data() + kTileLumaBytes,
                    gathered.data() + kTileLumaBytes + kTileChromaRows * kTileChromaWidth,
                    kTileWidth, kTileChromaWidth};
                std::copy_n(kFirstLanes, 8, lanes[0]);
                code.accumulateTiles(&tile, 1, lanes);
                (*tiles)[ty * across + tx] = Finish(kTileBytes, lanes[0]);
            }
            continue;
        }
        // Up to 16 tiles a pass, the size of the arrays above.
        for (size_t first = 0; first < across; first += kMost) {
            const size_t count = std::min(kMost, across - first);
            for (size_t i = 0; i < count; ++i) {
                const size_t tx = first + i;
                row[i] = {memory + top * lumaPitch + tx * kTileWidth,
                          v + chromaTop * chromaPitch + tx * kTileChromaWidth,
                          u + chromaTop * chromaPitch + tx * kTileChromaWidth, lumaPitch,
                          chromaPitch};
            }
            code.findBlackTiles(row, count, isBlack);
            size_t found = 0;
            for (size_t i = 0; i < count; ++i) {
                if (isBlack[i]) {
                    (*tiles)[ty * across + first + i] = black;
                } else {
                    // Packed to the front so that accumulateTiles gets a run without holes; at
                    // remembers where each value belongs. If tiles 0 and 2 of four are black,
                    // others holds 1 and 3.
                    others[found] = row[i];
                    at[found] = ty * across + first + i;
                    std::copy_n(kFirstLanes, 8, lanes[found]);
                    ++found;
                }
            }
            // found is 0 when the whole run is black; the loops then do nothing.
            code.accumulateTiles(others, found, lanes);
            // As Fingerprint of the tiles' stripes laid one after another.
            for (size_t i = 0; i < found; ++i) (*tiles)[at[i]] = Finish(kTileBytes, lanes[i]);
        }
    }
}

void TileFingerprints(const uint8_t* memory, int32_t pitch, uint32_t height,
                      std::vector<uint64_t>* tiles) {
    TileFingerprintsWith(ChosenCode(), memory, pitch, height, tiles);
}

}  // namespace platform_internal
