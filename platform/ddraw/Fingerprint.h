// A 64-bit fingerprint of a block of memory, to tell at Unlock whether an
// overlay's memory changed since it was last shown without keeping a copy of
// it: one read of the memory (which the conversion then finds in the cache)
// instead of a comparison and a copy. Two different blocks share a
// fingerprint by chance only (about 2^-64); a change is then shown with the
// next frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform_internal {

// With the widest vector instructions the processor has (AVX2), or a plain loop.
uint64_t Fingerprint(const uint8_t* data, size_t size);
// The plain loop on any processor, for tests: the same values as the vector code.
uint64_t PlainFingerprint(const uint8_t* data, size_t size);

}  // namespace platform_internal
