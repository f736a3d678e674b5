// A DirectDraw clipper: it names the window that Blts to the primary surface
// are cut to.
#pragma once

#include <ddraw.h>

#include "ComObject.h"

namespace platform_internal {

class ClipperObject final : public ComObject<ClipperObject, IDirectDrawClipper> {
public:
    ClipperObject();
    ~ClipperObject();

    HRESULT STDMETHODCALLTYPE SetHWnd(DWORD flags, HWND target) override;

    HWND window = nullptr;
};

}  // namespace platform_internal
