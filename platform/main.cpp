// The Linux entry point: runs the program's WinMain as Windows would start it,
// once there is a display to show its window on.
#include <windows.h>

#include "PlatformState.h"

namespace {
// Stands for the module handle; nothing looks inside it.
int moduleToken;
}  // namespace

int main() {
    // Without one the program would run where nobody can see or close it.
    if (!platform_internal::StartVideo()) return 1;
    char commandLine[] = "";
    return WinMain(reinterpret_cast<HINSTANCE>(&moduleToken), nullptr, commandLine, SW_SHOWDEFAULT);
}
