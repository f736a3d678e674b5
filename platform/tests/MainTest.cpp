// Linked with platform_main: its main() must start WinMain as Windows does.
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
    const bool asWindows = instance != nullptr && previousInstance == nullptr &&
                           commandLine != nullptr && std::strcmp(commandLine, "") == 0 &&
                           showCommand == SW_SHOWDEFAULT;
    if (!asWindows) std::fprintf(stderr, "WinMain called with unexpected arguments\n");
    return asWindows ? 42 : 1;
}
