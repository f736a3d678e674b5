// The resources the program loads (strings, icons, the arrow cursor) from the
// resource table.
#include <windows.h>

#include <cstring>

#include "PlatformResources.h"
#include "PlatformState.h"
#include "TextConversion.h"

namespace platform_internal {

namespace {

// Handles are plain numbers, not pointers: an icon's is this base plus its index in the table,
// which IconOf turns back.
constexpr uintptr_t kIconHandleBase = 0x30000;
constexpr uintptr_t kArrowCursorHandle = 0x40000;
constexpr uintptr_t kSystemArrowId = 32512;

}  // namespace

// Identifiers up to 0xFFFF pass as integers, and so does a null name.
bool IsIntResource(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

const PlatformResourceIcon* IconOf(HICON icon) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(icon);
    // With the base at 0x30000, 0x30002 is entry 2 if the table is that long; a null handle falls
    // below the range.
    if (value < kIconHandleBase || value >= kIconHandleBase + kPlatformResourceIconCount) {
        return nullptr;
    }
    return &kPlatformResourceIcons[value - kIconHandleBase];
}

}  // namespace platform_internal

using namespace platform_internal;

int WINAPI LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int bufferMax) {
    Record("LoadStringA");
    if (!buffer || bufferMax <= 0) return 0;
    for (unsigned i = 0; i < kPlatformResourceStringCount; ++i) {
        if (kPlatformResourceStrings[i].id != id) continue;
        const char* text = kPlatformResourceStrings[i].text;
        // One byte is kept for the terminator, so a bufferMax of 1 yields an empty string. A
        // double-byte character that does not fit whole is left out, and the returned length
        // excludes the terminator.
        const size_t length = Cp932PrefixLength(text, std::strlen(text), bufferMax - 1);
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
        return static_cast<int>(length);
    }
    // An unknown id still leaves the caller a terminated string.
    buffer[0] = '\0';
    return 0;
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
    Record("LoadIconA");
    if (!IsIntResource(name)) return nullptr;
    for (unsigned i = 0; i < kPlatformResourceIconCount; ++i) {
        if (kPlatformResourceIcons[i].id == reinterpret_cast<uintptr_t>(name)) {
            return reinterpret_cast<HICON>(kIconHandleBase + i);
        }
    }
    return nullptr;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    Record("LoadCursorA");
    // Only the system arrow is known, and it must be asked for with a null instance.
    if (instance || reinterpret_cast<uintptr_t>(name) != kSystemArrowId) return nullptr;
    return reinterpret_cast<HCURSOR>(kArrowCursorHandle);
}
