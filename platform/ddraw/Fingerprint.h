// A 64-bit fingerprint of a block of memory, to tell at Unlock whether an
// overlay's memory changed since it was last shown without keeping a copy of
// it: one read of the memory (which the conversion then finds in the cache)
// instead of a comparison and a copy. Two different blocks share a
// fingerprint by chance only (about 2^-64); a change is then shown with the
// next frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform_internal {

// With the widest vector instructions the processor has (AVX-512, AVX2), or a plain loop.
uint64_t Fingerprint(const uint8_t* data, size_t size);

// A YV12 picture's fingerprints by tiles of kTileWidth x kTileHeight luma
// pixels, each with its chroma samples: pitch / kTileWidth tiles a row (the
// pitch a multiple of kTileWidth), the rows of tiles from the top; the last
// row may reach past the picture's height. A change anywhere in the planes
// changes the value of its tile, so that only the changed part is shown again.
constexpr uint32_t kTileWidth = 64;
constexpr uint32_t kTileHeight = 32;
void TileFingerprints(const uint8_t* memory, int32_t pitch, uint32_t height,
                      std::vector<uint64_t>* tiles);

// The overlay's black, which fills the border around a smaller picture: a
// whole tile of it is compared with these bytes, exactly and without a
// multiply, and given the value its fingerprint has.
constexpr uint8_t kBlackTileLuma = 16;
constexpr uint8_t kBlackTileChroma = 128;

// What TileFingerprints is made of. A tile is 48 stripes of 64 bytes: its 32
// luma rows, then V's 16 rows two by two (each stripe two halves of 32), then
// U's; its value is Fingerprint of its stripes laid one after another.
constexpr size_t kTileStripes = kTileHeight + kTileHeight / 2;
struct TileRows {
    const uint8_t* luma;
    const uint8_t* v;
    const uint8_t* u;
    size_t lumaPitch;
    size_t chromaPitch;
};

// What Fingerprint is made of: a loop over the whole blocks, which returns the
// bytes it took, then the tail.
using Accumulate = size_t (*)(const uint8_t* data, size_t size, uint64_t lanes[8]);
// The same loop over the stripes of count tiles of one picture (the same
// pitches), each into lanes of its own.
using AccumulateTiles = void (*)(const TileRows* tiles, size_t count, uint64_t (*lanes)[8]);
// For each of count tiles of one picture, whether every byte of it is the
// overlay's black.
using FindBlackTiles = void (*)(const TileRows* tiles, size_t count, bool* black);

// The plain loops, or vector code that gives the same values.
struct FingerprintCode {
    const char* name;
    Accumulate accumulate;
    AccumulateTiles accumulateTiles;
    FindBlackTiles findBlackTiles;
};
// The plain loops first, then each vector code this processor runs, the
// widest last: the one Fingerprint and TileFingerprints use.
const std::vector<FingerprintCode>& FingerprintCodes();

uint64_t FingerprintWith(const FingerprintCode& code, const uint8_t* data, size_t size);
void TileFingerprintsWith(const FingerprintCode& code, const uint8_t* memory, int32_t pitch,
                          uint32_t height, std::vector<uint64_t>* tiles);

}  // namespace platform_internal
