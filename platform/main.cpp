// The Linux entry point: runs the program's WinMain as Windows would start it.
#include <windows.h>

namespace {
// Stands for the module handle; nothing looks inside it.
int moduleToken;
}  // namespace

int main() {
    char commandLine[] = "";
    return WinMain(reinterpret_cast<HINSTANCE>(&moduleToken), nullptr, commandLine, SW_SHOWDEFAULT);
}
