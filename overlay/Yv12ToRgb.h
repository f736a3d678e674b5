// YV12 to 32-bit RGB for displays without YUV overlays: BT.601 with video
// (limited) range levels, each chroma sample covering its 2x2 block of luma.
#pragma once

#include <cstdint>

// The three planes of a YV12 picture; each chroma plane has (width + 1) / 2
// samples a row and (height + 1) / 2 rows.
struct Yv12Planes {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int32_t yPitch;
    int32_t chromaPitch;
};

// Writes width x height pixels as 32-bit words 0x00RRGGBB, rgbPitch bytes from
// one row to the next.
void ConvertYv12ToRgb32(const Yv12Planes& planes, uint32_t width, uint32_t height, void* rgb,
                        int32_t rgbPitch);
