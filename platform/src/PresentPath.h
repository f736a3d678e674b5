// How a window's pictures reach the screen. With a GPU, an SDL renderer and
// YV12 textures: the GPU converts and scales. Without one (no accelerated
// renderer, or OpenGL drawn by a software rasterizer such as llvmpipe), the
// overlay memory is converted straight into the window surface, which SDL
// presents through MIT-SHM: Mesa's software GL would cost four times as much.
#pragma once

#include <optional>
#include <string>

namespace platform_internal {

enum class PresentPath { None, Texture, Surface };

// What a throwaway accelerated renderer reported.
struct AcceleratedRenderer {
    bool created = false;
    std::string name;        // SDL's renderer name, "opengl" for instance
    std::string glRenderer;  // GL_RENDERER for the OpenGL renderers
};

// The path SDL's own variables ask for, if they do: SDL_RENDER_DRIVER names a
// renderer (textures on it); SDL_FRAMEBUFFER_ACCELERATION governs the window
// surface (so the surface path). Empty values count as unset.
std::optional<PresentPath> PathForcedByEnvironment(const char* renderDriver,
                                                   const char* framebufferAcceleration);

// Whether an accelerated renderer is worth its GL: it exists and its OpenGL is
// not drawn on the CPU.
bool ConvertsOnGpu(const AcceleratedRenderer& renderer);

// Whether the machine has a GPU device node (DRM or NVIDIA's): without one
// OpenGL can only be a software rasterizer, and there is nothing to probe.
bool GpuDeviceFound(const char* deviceDirectory = "/dev");

// Makes an accelerated renderer in a child process and reports it. A GL
// context loads the GL driver and, on llvmpipe, a thread per core, and neither
// goes when the context does: 60 MB and 31 threads stay. Call before SDL video
// starts in this process. Nothing created on failure or after 5 s.
AcceleratedRenderer ProbeAcceleratedRenderer();

}  // namespace platform_internal
