// The GPU probe, which picks the way a window's pictures take to the screen.
// With a GPU, an SDL renderer and YV12 textures: the GPU converts and scales.
// Without one (no accelerated renderer, or OpenGL drawn by a software
// rasterizer such as llvmpipe), the overlay memory is converted straight into
// the window surface, which SDL presents through MIT-SHM: Mesa's software GL
// would cost four times as much.
#pragma once

#include <functional>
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

// What the device nodes say about a GPU, read from the file system alone.
enum class GpuEvidence {
    None,    // no render node, or only those of drivers that render on the CPU
    Gpu,     // a render node of a GPU's driver, or NVIDIA's control node
    Unsure,  // the render node of a virtual machine's GPU, which may have no 3D
};

// Looks at deviceDirectory/nvidiactl and at the render nodes in
// deviceDirectory/dri, each with the kernel driver that drmClassDirectory
// (sysfs's DRM class) links it to. vgem and vkms render on the CPU; virtio_gpu
// and vmwgfx, and a render node whose driver cannot be read, are unsure; any
// other driver is a GPU's. Card nodes alone (simpledrm, a firmware's or a
// server's display) draw but do not render: no GPU.
GpuEvidence GpuFromDeviceNodes(const char* deviceDirectory = "/dev",
                               const char* drmClassDirectory = "/sys/class/drm");

// In the probe's child: writes the renderer's name, a newline, then GL_RENDERER
// to the file descriptor (nothing when there is no accelerated renderer).
using RendererAnswer = void (*)(int fd);
void AnswerWithAcceleratedRenderer(int fd);

// Makes an accelerated renderer in a child process and reports it. A GL
// context loads the GL driver and, on llvmpipe, a thread per core, and neither
// goes when the context does: 60 MB and 31 threads stay. Call before SDL video
// starts in this process. Nothing created on failure; after timeoutMs the
// child is killed and whatever it said is ignored.
AcceleratedRenderer ProbeAcceleratedRenderer(int timeoutMs = 5000,
                                             RendererAnswer answer = AnswerWithAcceleratedRenderer);

// Whether the texture path is worth taking, from the device nodes, with the
// renderer probe only when they leave it unsure.
bool GpuConverts(GpuEvidence evidence, const std::function<AcceleratedRenderer()>& probe);

}  // namespace platform_internal
