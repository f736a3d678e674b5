// The fingerprint that tells whether an overlay's memory changed: every small
// change a frame can bring gives another value, with each vector code and
// with the plain loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Fingerprint.h"

namespace {

using Memory = std::vector<uint8_t>;
using platform_internal::FingerprintCode;
using platform_internal::FingerprintCodes;

// The plain loop on any processor.
uint64_t PlainFingerprint(const uint8_t* data, size_t size) {
    return platform_internal::FingerprintWith(FingerprintCodes().front(), data, size);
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
    for (const FingerprintCode& code : FingerprintCodes()) {
        SCOPED_TRACE(code.name);
        const auto fingerprint = [&code](const Memory& m) {
            return platform_internal::FingerprintWith(code, m.data(), m.size());
        };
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

// Each vector code computes the plain loop's value: a frame's fingerprint does
// not depend on the processor, and the plain loop's tests hold for all. Every
// size up to a few blocks, at every start within a vector, and whole overlays.
TEST(Fingerprint, VectorCodeGivesThePlainLoopsValue) {
    if (FingerprintCodes().size() == 1) GTEST_SKIP() << "no vector code on this processor";
    Memory memory(kSize + 64);
    std::mt19937 random(19);
    for (uint8_t& byte : memory) byte = static_cast<uint8_t>(random());
    const auto expectSame = [&](size_t start, size_t size) {
        const uint8_t* data = memory.data() + start;
        const uint64_t plain = PlainFingerprint(data, size);
        for (size_t code = 1; code < FingerprintCodes().size(); ++code) {
            EXPECT_EQ(platform_internal::FingerprintWith(FingerprintCodes()[code], data, size),
                      plain)
                << FingerprintCodes()[code].name << ", " << size << " bytes from offset " << start;
        }
    };
    EXPECT_EQ(platform_internal::Fingerprint(memory.data(), kSize),
              PlainFingerprint(memory.data(), kSize));
    for (size_t start = 0; start < 64 && !HasFailure(); ++start) {
        for (size_t size = 0; size <= 3 * 1024 + 70 && !HasFailure(); ++size) {
            expectSame(start, size);
        }
        for (const size_t size : {size_t{704 * 480 * 3 / 2}, kSize}) expectSame(start, size);
    }
}

// A YV12 picture of the pitch the tile tests use (five tiles a row, more than
// the vector code takes at once): its
// planes and the values of its tiles gathered one after another (luma, then
// V, then U; zeros past the picture) and fingerprinted as a block.
constexpr int32_t kPitch = 320;
constexpr size_t kAcross = kPitch / 64;

struct Picture {
    explicit Picture(uint32_t pictureHeight, uint8_t luma, uint8_t chroma)
        : height(pictureHeight),
          lumaSize(size_t{kPitch} * height),
          chromaSize(size_t{kPitch / 2} * ((height + 1) / 2)),
          memory(lumaSize + 2 * chromaSize, chroma) {
        std::fill_n(memory.begin(), lumaSize, luma);
    }
    uint8_t& Luma(size_t x, size_t y) { return memory[y * kPitch + x]; }
    uint8_t& V(size_t x, size_t y) { return memory[lumaSize + y * (kPitch / 2) + x]; }
    uint8_t& U(size_t x, size_t y) { return memory[lumaSize + chromaSize + y * (kPitch / 2) + x]; }

    std::vector<uint64_t> Tiles(const FingerprintCode& code) const {
        std::vector<uint64_t> tiles;
        platform_internal::TileFingerprintsWith(code, memory.data(), kPitch, height, &tiles);
        return tiles;
    }

    std::vector<uint64_t> GatheredTiles() const {
        const size_t chromaRows = (height + 1) / 2;
        std::vector<uint64_t> tiles;
        for (size_t top = 0; top < height; top += 32) {
            for (size_t tx = 0; tx < kAcross; ++tx) {
                Memory gathered(3072, 0);
                for (size_t row = 0; row < 32 && top + row < height; ++row) {
                    std::memcpy(&gathered[row * 64], &memory[(top + row) * kPitch + tx * 64], 64);
                }
                for (size_t row = 0; row < 16 && top / 2 + row < chromaRows; ++row) {
                    const size_t from = lumaSize + (top / 2 + row) * (kPitch / 2) + tx * 32;
                    std::memcpy(&gathered[2048 + row * 32], &memory[from], 32);
                    std::memcpy(&gathered[2560 + row * 32], &memory[from + chromaSize], 32);
                }
                tiles.push_back(PlainFingerprint(gathered.data(), gathered.size()));
            }
        }
        return tiles;
    }

    uint32_t height;
    size_t lumaSize;
    size_t chromaSize;
    Memory memory;
};

// A change anywhere in a YV12 picture changes its own tile's value and no
// other's: a picture 70 high (three rows of tiles, the last reaching past
// the picture), of flat video or of the overlay's black.
TEST(TileFingerprints, EachChangeChangesOnlyItsTile) {
    constexpr uint32_t kHeight = 70;
    const Picture flat = [] {
        Picture picture(kHeight, 0, 0);
        std::mt19937 random(23);
        for (uint8_t& byte : picture.memory) byte = static_cast<uint8_t>(random() % 8);
        return picture;
    }();
    const Picture black(kHeight, platform_internal::kBlackTileLuma,
                        platform_internal::kBlackTileChroma);
    struct Change {
        const char* name;
        size_t at;
        size_t tile;
    };
    const size_t luma = flat.lumaSize;
    const size_t chroma = flat.chromaSize;
    const Change changes[] = {
        {"luma (0, 0)", 0, 0},
        {"luma (64, 0)", 64, 1},
        {"luma (63, 31)", 31 * kPitch + 63, 0},
        {"luma (0, 32)", 32 * kPitch, 5},
        {"luma (319, 69), the last byte", (kHeight - 1) * kPitch + 319, 14},
        {"V (0, 16)", luma + 16 * (kPitch / 2), 5},
        {"V (32, 0)", luma + 32, 1},
        {"V (159, 15)", luma + 15 * (kPitch / 2) + 159, 4},
        {"U (95, 15)", luma + chroma + 15 * (kPitch / 2) + 95, 2},
        {"U (40, 34), the last chroma row", luma + chroma + 34 * (kPitch / 2) + 40, 11},
    };
    for (const FingerprintCode& code : FingerprintCodes()) {
        for (const Picture* base : {&flat, &black}) {
            SCOPED_TRACE(std::string(code.name) + (base == &black ? ", black" : ", flat"));
            const std::vector<uint64_t> original = base->Tiles(code);
            ASSERT_EQ(original.size(), 15u);
            for (const Change& change : changes) {
                Picture changed = *base;
                changed.memory[change.at] ^= 1;
                const std::vector<uint64_t> tiles = changed.Tiles(code);
                for (size_t tile = 0; tile < tiles.size(); ++tile) {
                    EXPECT_EQ(tiles[tile] != original[tile], tile == change.tile)
                        << change.name << ", tile " << tile;
                }
            }
        }
    }
}

// A tile's value is the fingerprint of its rows gathered one after another,
// with each code, at heights that end within a row of tiles.
TEST(TileFingerprints, AreTheFingerprintsOfTheGatheredTiles) {
    std::mt19937 random(29);
    for (const uint32_t height : {1u, 31u, 32u, 70u, 97u}) {
        Picture picture(height, 0, 0);
        for (uint8_t& byte : picture.memory) byte = static_cast<uint8_t>(random());
        const std::vector<uint64_t> expected = picture.GatheredTiles();
        ASSERT_EQ(expected.size(), kAcross * ((height + 31) / 32)) << height << " rows";
        for (const FingerprintCode& code : FingerprintCodes()) {
            EXPECT_EQ(picture.Tiles(code), expected) << code.name << ", " << height << " rows";
        }
        std::vector<uint64_t> chosen;
        platform_internal::TileFingerprints(picture.memory.data(), kPitch, height, &chosen);
        EXPECT_EQ(chosen, expected) << height << " rows";
    }
}

// A tile of the overlay's black is compared with it rather than fingerprinted:
// the comparison is exact, so a tile that is black but for one byte anywhere
// (the first row, which ends the comparison early, the last of each plane,
// either half of a chroma stripe), by any difference, gets its own
// fingerprint, and black tiles the value a gathered black tile has.
TEST(TileFingerprints, BlackTilesAreComparedExactly) {
    const Picture black(64, platform_internal::kBlackTileLuma, platform_internal::kBlackTileChroma);
    struct Change {
        const char* name;
        uint8_t& (Picture::*plane)(size_t, size_t);
        size_t x;
        size_t y;
        uint8_t value;
    };
    // All in the second tile of the second row.
    const Change changes[] = {
        {"luma, the tile's first byte, one more", &Picture::Luma, 64, 32, 17},
        {"luma, the first row's last byte, the top bit", &Picture::Luma, 127, 32, 16 ^ 0x80},
        {"luma, a middle row, zero", &Picture::Luma, 90, 47, 0},
        {"luma, the tile's last byte, one less", &Picture::Luma, 127, 63, 15},
        {"V, the tile's first byte, one more", &Picture::V, 32, 16, 129},
        {"V, an odd row", &Picture::V, 40, 23, 0xFF},
        {"V, the tile's last byte, zero", &Picture::V, 63, 31, 0},
        {"U, the tile's first byte, one less", &Picture::U, 32, 16, 127},
        {"U, an even row, the top bit", &Picture::U, 50, 20, 0},
        {"U, the tile's last byte, the luma black", &Picture::U, 63, 31, 16},
    };
    for (const FingerprintCode& code : FingerprintCodes()) {
        SCOPED_TRACE(code.name);
        const std::vector<uint64_t> blackTiles = black.Tiles(code);
        EXPECT_EQ(blackTiles, black.GatheredTiles());
        for (const Change& change : changes) {
            Picture changed = black;
            (changed.*change.plane)(change.x, change.y) = change.value;
            const std::vector<uint64_t> tiles = changed.Tiles(code);
            EXPECT_EQ(tiles, changed.GatheredTiles()) << change.name;
            for (size_t tile = 0; tile < tiles.size(); ++tile) {
                EXPECT_EQ(tiles[tile] != blackTiles[tile], tile == kAcross + 1)
                    << change.name << ", tile " << tile;
            }
        }
    }
}

}  // namespace
