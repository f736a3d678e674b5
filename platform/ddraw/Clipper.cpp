/*
 * Counts live clippers in the shared state and stores the window they clip to, keeping the earlier
 * window when a call fails.
 */
#include "Clipper.h"

namespace platform_internal {

ClipperObject::ClipperObject() { ++GetState().liveClippers; }

ClipperObject::~ClipperObject() { --GetState().liveClippers; }

HRESULT STDMETHODCALLTYPE ClipperObject::SetHWnd(DWORD flags, HWND target) {
    Record("SetHWnd");
    HRESULT forced;
    if (seam && seam->CallFails(platform_testing::Call::SetHWnd, &forced)) return forced;
    if (flags != 0 || !LookUpWindow(target)) return DDERR_INVALIDPARAMS;
    window = target;
    return DD_OK;
}

}  // namespace platform_internal
