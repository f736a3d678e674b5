// The fingerprint that tells whether an overlay's memory changed: every small
// change a frame can bring gives another value, with the vector code and with
// the plain loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Fingerprint.h"

namespace {

using Memory = std::vector<uint8_t>;

// The plain loop on any processor.
uint64_t PlainFingerprint(const uint8_t* data, size_t size) {
    return platform_internal::FingerprintWith(platform_internal::AccumulatePlain, data, size);
}

// A 640x480 overlay's size (704-byte pitch) plus a tail that fills no block.
constexpr size_t kSize = 704 * 480 * 3 / 2 + 37;

TEST(Fingerprint, EachChangeAFrameCanBringGivesAnotherValue) {
    Memory base(kSize);
    std::mt19937 random(16);
    for (uint8_t& byte : base) byte = static_cast<uint8_t>(random() % 8);  // flat, like video
    struct Change {
        const char* name;
        std::function<void(Memory&)> apply;
    };
    const auto flip = [](size_t at) { return [at](Memory& m) { m[at] ^= 1; }; };
    // The same bytes somewhere else: a picture moved by a pixel, a row, a block.
    const auto move = [](size_t from, size_t by, size_t length) {
        return [=](Memory& m) { std::memmove(m.data() + from + by, m.data() + from, length); };
    };
    const Change changes[] = {
        {"first byte", flip(0)},
        {"last byte of the first block", flip(1023)},
        {"first byte of the second block", flip(1024)},
        {"a byte in the middle", flip(kSize / 2)},
        {"the last byte (in the tail)", flip(kSize - 1)},
        {"the top bit of a word", [](Memory& m) { m[4103] ^= 0x80; }},
        {"two neighbouring words swapped",
         [](Memory& m) { std::swap_ranges(m.begin() + 800, m.begin() + 808, m.begin() + 808); }},
        {"two stripes of 64 bytes in one block swapped",
         [](Memory& m) { std::swap_ranges(m.begin() + 6144, m.begin() + 6208, m.begin() + 6208); }},
        {"two blocks swapped",
         [](Memory& m) { std::swap_ranges(m.begin() + 2048, m.begin() + 3072, m.begin() + 3072); }},
        {"a square moved right by a pixel", move(7040, 1, 64)},
        {"a square moved right by 64 pixels", move(7040, 64, 64)},
        {"a square moved down by a row", move(7040, 704, 704 * 16)},
        {"the whole picture one block on", move(0, 1024, kSize - 2048)},
        {"a change and its undoing elsewhere",
         [](Memory& m) {
             m[5000] += 1;
             m[5008] -= 1;
         }},
    };
    for (const auto& fingerprint : {std::function<uint64_t(const Memory&)>([](const Memory& m) {
                                        return platform_internal::Fingerprint(m.data(), m.size());
                                    }),
                                    std::function<uint64_t(const Memory&)>([](const Memory& m) {
                                        return PlainFingerprint(m.data(), m.size());
                                    })}) {
        const uint64_t original = fingerprint(base);
        EXPECT_EQ(fingerprint(Memory(base)), original) << "the same bytes elsewhere in memory";
        std::set<uint64_t> seen = {original};
        for (const Change& change : changes) {
            Memory changed = base;
            change.apply(changed);
            ASSERT_NE(changed, base) << change.name;
            EXPECT_TRUE(seen.insert(fingerprint(changed)).second) << change.name;
        }
        // Sizes differ too: zeros of one size and of one more.
        EXPECT_NE(fingerprint(Memory(kSize, 0)), fingerprint(Memory(kSize + 1, 0)));
    }
}

// The vector code computes the plain loop's value: a frame's fingerprint does
// not depend on the processor, and the plain loop's tests hold for both. Every
// size up to a few blocks, at every start within a vector, and whole overlays.
TEST(Fingerprint, VectorCodeGivesThePlainLoopsValue) {
#if defined(__x86_64__)
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2: both are the plain loop";
#endif
    Memory memory(kSize + 64);
    std::mt19937 random(19);
    for (uint8_t& byte : memory) byte = static_cast<uint8_t>(random());
    const auto expectSame = [&](size_t start, size_t size) {
        const uint8_t* data = memory.data() + start;
        EXPECT_EQ(platform_internal::Fingerprint(data, size), PlainFingerprint(data, size))
            << size << " bytes from offset " << start;
    };
    for (size_t start = 0; start < 32 && !HasFailure(); ++start) {
        for (size_t size = 0; size <= 3 * 1024 + 70 && !HasFailure(); ++size) {
            expectSame(start, size);
        }
        for (const size_t size : {size_t{704 * 480 * 3 / 2}, kSize}) expectSame(start, size);
    }
}

// A change anywhere in a YV12 picture changes its own tile's value and no
// other's: a picture 100 pixels wide (pitch 192: three tiles a row) and 70
// high (three rows of tiles, the last reaching past the picture).
TEST(TileFingerprints, EachChangeChangesOnlyItsTile) {
    constexpr int32_t kPitch = 192;
    constexpr uint32_t kHeight = 70;
    constexpr size_t kLuma = size_t{kPitch} * kHeight;
    constexpr size_t kChroma = size_t{kPitch / 2} * ((kHeight + 1) / 2);
    Memory base(kLuma + 2 * kChroma);
    std::mt19937 random(23);
    for (uint8_t& byte : base) byte = static_cast<uint8_t>(random() % 8);
    struct Change {
        const char* name;
        size_t at;
        size_t tile;
    };
    const Change changes[] = {
        {"luma (0, 0)", 0, 0},
        {"luma (64, 0)", 64, 1},
        {"luma (63, 31)", 31 * kPitch + 63, 0},
        {"luma (0, 32)", 32 * kPitch, 3},
        {"luma in the padding of the last row", (kHeight - 1) * kPitch + 191, 8},
        {"V (0, 16)", kLuma + 16 * (kPitch / 2), 3},
        {"V (32, 0)", kLuma + 32, 1},
        {"U (40, 34), the last chroma row", kLuma + kChroma + 34 * (kPitch / 2) + 40, 7},
    };
    std::vector<uint64_t> original;
    platform_internal::TileFingerprints(base.data(), kPitch, kHeight, &original);
    ASSERT_EQ(original.size(), 9u);
    for (const Change& change : changes) {
        Memory changed = base;
        changed[change.at] ^= 1;
        std::vector<uint64_t> tiles;
        platform_internal::TileFingerprints(changed.data(), kPitch, kHeight, &tiles);
        for (size_t tile = 0; tile < tiles.size(); ++tile) {
            EXPECT_EQ(tiles[tile] != original[tile], tile == change.tile)
                << change.name << ", tile " << tile;
        }
    }
}

// A tile's value is the fingerprint of its rows gathered one after another
// (luma, then V, then U; zeros past the picture), with the vector code and
// the plain loop, at heights that end within a row of tiles.
TEST(TileFingerprints, AreTheFingerprintsOfTheGatheredTiles) {
    constexpr int32_t kPitch = 192;
    std::mt19937 random(29);
    for (const uint32_t height : {1u, 31u, 32u, 70u, 97u}) {
        const size_t lumaSize = size_t{kPitch} * height;
        const size_t chromaRows = (height + 1) / 2;
        Memory memory(lumaSize + 2 * size_t{kPitch / 2} * chromaRows);
        for (uint8_t& byte : memory) byte = static_cast<uint8_t>(random());
        const uint8_t* v = memory.data() + lumaSize;
        const uint8_t* u = v + size_t{kPitch / 2} * chromaRows;
        std::vector<uint64_t> vector;
        std::vector<uint64_t> plain;
        platform_internal::TileFingerprints(memory.data(), kPitch, height, &vector);
        platform_internal::TileFingerprintsWith(platform_internal::AccumulateTilePlain,
                                                memory.data(), kPitch, height, &plain);
        const size_t across = kPitch / 64;
        ASSERT_EQ(vector.size(), across * ((height + 31) / 32)) << height << " rows";
        for (size_t tile = 0; tile < vector.size(); ++tile) {
            const size_t tx = tile % across;
            const size_t top = tile / across * 32;
            Memory gathered(3072, 0);
            for (size_t row = 0; row < 32 && top + row < height; ++row) {
                std::memcpy(&gathered[row * 64], &memory[(top + row) * kPitch + tx * 64], 64);
            }
            for (size_t row = 0; row < 16 && top / 2 + row < chromaRows; ++row) {
                const size_t from = (top / 2 + row) * (kPitch / 2) + tx * 32;
                std::memcpy(&gathered[2048 + row * 32], v + from, 32);
                std::memcpy(&gathered[2560 + row * 32], u + from, 32);
            }
            const uint64_t expected = PlainFingerprint(gathered.data(), gathered.size());
            EXPECT_EQ(plain[tile], expected) << height << " rows, tile " << tile;
            EXPECT_EQ(vector[tile], expected) << height << " rows, tile " << tile;
        }
    }
}

}  // namespace
