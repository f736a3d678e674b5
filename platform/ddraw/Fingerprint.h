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

// With the widest vector instructions the processor has (AVX2), or a plain loop.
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

// What TileFingerprints is made of: a tile's 48 stripes of 64 bytes, each two
// halves of 32 (its 32 luma rows, then V's 16 rows two by two, then U's), and
// the loop over them (the plain one, or a vector one that gives the same
// values). A tile's value is Fingerprint of its stripes laid one after another.
constexpr size_t kTileStripes = kTileHeight + kTileHeight / 2;
struct TileStripes {
    const uint8_t* halves[kTileStripes][2];
};
using AccumulateTile = void (*)(const TileStripes& tile, uint64_t lanes[8]);
void AccumulateTilePlain(const TileStripes& tile, uint64_t lanes[8]);
void TileFingerprintsWith(AccumulateTile accumulate, const uint8_t* memory, int32_t pitch,
                          uint32_t height, std::vector<uint64_t>* tiles);

// What Fingerprint is made of: a loop over the whole blocks, which returns the
// bytes it took (the plain one, or a vector one that gives the same values),
// then the tail.
using Accumulate = size_t (*)(const uint8_t* data, size_t size, uint64_t lanes[8]);
size_t AccumulatePlain(const uint8_t* data, size_t size, uint64_t lanes[8]);
uint64_t FingerprintWith(Accumulate accumulate, const uint8_t* data, size_t size);

}  // namespace platform_internal
