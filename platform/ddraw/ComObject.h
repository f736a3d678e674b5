// The reference counting of the layer's COM objects, and a QueryInterface that
// knows no other interface. Derived is the object's own class, which its last
// Release deletes.
#pragma once

#include <windows.h>

#include "PlatformState.h"

namespace platform_internal {

template <typename Derived, typename... Interfaces>
class ComObject : public Interfaces... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        Record("QueryInterface");
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override {
        Record("AddRef");
        return ++references;
    }

    ULONG STDMETHODCALLTYPE Release() override {
        Record("Release");
        const ULONG left = --references;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

protected:
    ULONG references = 1;
};

}  // namespace platform_internal
