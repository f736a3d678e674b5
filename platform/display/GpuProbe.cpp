/*
 * Settles whether a GPU does the converting, from the cheapest evidence up. File checks sort
 * render nodes by kernel driver, and GpuConverts runs the costly probe for an unsure result alone.
 * The probe forks: the child writes its renderer as text into a pipe, the parent gathers it until
 * end of file or the deadline, and ConvertsOnGpu judges the parsed result. A failed pipe or fork,
 * or an unfinished answer, leaves created false, which counts as no GPU. The environment override
 * stands apart from these steps.
 */
#include "GpuProbe.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform_internal {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;

bool IsSet(const char* value) { return value && *value; }

// A prefix match, so "opengles2" counts as well as "opengl".
bool IsGlRenderer(const std::string& name) { return name.rfind("opengl", 0) == 0; }

// The renderer's name, a newline, then GL_RENDERER; empty without one.
std::string DescribeAcceleratedRenderer() {
    // Nothing made here is released: the probe's child leaves through _exit once it has answered.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return "";
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    if (!window) return "";
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    SDL_RendererInfo info;
    if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0) return "";
    std::string description = std::string(info.name) + "\n";
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    // glGetString needs a current context; without one the text ends at the newline.
    if (IsGlRenderer(info.name) && SDL_GL_GetCurrentContext() && getString) {
        const unsigned char* glRenderer = getString(kGlRenderer);
        if (glRenderer) description += reinterpret_cast<const char*>(glRenderer);
    }
    return description;
}

// The kernel driver of a DRM node, as sysfs links it; empty when unknown.
std::string DriverOf(const std::string& drmClassDirectory, const std::string& node) {
    char target[4096];
    const std::string link = drmClassDirectory + "/" + node + "/device/driver";
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    if (length <= 0) return "";
    // readlink adds no terminator, so the length bounds the string.
    const std::string path(target, static_cast<size_t>(length));
    // A target ending in "/drivers/i915" gives "i915"; without a slash, npos + 1 wraps to 0 and
    // the whole target is kept.
    return path.substr(path.rfind('/') + 1);
}

GpuEvidence EvidenceOfDriver(const std::string& driver) {
    if (driver == "vgem" || driver == "vkms") return GpuEvidence::None;
    if (driver.empty() || driver == "virtio_gpu" || driver == "vmwgfx") return GpuEvidence::Unsure;
    return GpuEvidence::Gpu;
}

}  // namespace

std::optional<PresentPath> PathForcedByEnvironment(const char* renderDriver,
                                                   const char* framebufferAcceleration) {
    // Tested first, so the renderer variable wins when both are set.
    if (IsSet(renderDriver)) return PresentPath::Texture;
    if (IsSet(framebufferAcceleration)) return PresentPath::Surface;
    return std::nullopt;
}

bool ConvertsOnGpu(const AcceleratedRenderer& renderer) {
    if (!renderer.created) return false;
    // Renderers outside OpenGL have no GL_RENDERER to judge by and count as a GPU.
    if (!IsGlRenderer(renderer.name)) return true;
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
        if (renderer.glRenderer.find(software) != std::string::npos) return false;
    }
    // An OpenGL renderer that gave no name counts as software.
    return !renderer.glRenderer.empty();
}

GpuEvidence GpuFromDeviceNodes(const char* deviceDirectory, const char* drmClassDirectory) {
    const std::string root = deviceDirectory;
    if (access((root + "/nvidiactl").c_str(), F_OK) == 0) return GpuEvidence::Gpu;
    DIR* listing = opendir((root + "/dri").c_str());
    if (!listing) return GpuEvidence::None;
    GpuEvidence evidence = GpuEvidence::None;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.rfind("renderD", 0) != 0) continue;
        const GpuEvidence node = EvidenceOfDriver(DriverOf(drmClassDirectory, name));
        // Evidence only rises, from None through Unsure to Gpu, so the listing's order does not
        // matter: virtio_gpu and i915 give Gpu either way round.
        if (node == GpuEvidence::Gpu ||
            (node == GpuEvidence::Unsure && evidence == GpuEvidence::None)) {
            evidence = node;
        }
    }
    closedir(listing);
    return evidence;
}

bool GpuConverts(GpuEvidence evidence, const std::function<AcceleratedRenderer()>& probe) {
    if (evidence == GpuEvidence::Unsure) return ConvertsOnGpu(probe());
    return evidence == GpuEvidence::Gpu;
}

void AnswerWithAcceleratedRenderer(int fd) {
    const std::string description = DescribeAcceleratedRenderer();
    const char* next = description.data();
    size_t left = description.size();
    while (left > 0) {
        // A pipe may take less than was offered; the loop sends the rest.
        const ssize_t written = write(fd, next, left);
        if (written <= 0) break;
        next += written;
        left -= static_cast<size_t>(written);
    }
}

AcceleratedRenderer ProbeAcceleratedRenderer(int timeoutMs, RendererAnswer answer) {
    AcceleratedRenderer result;
    int ends[2];
    if (pipe(ends) != 0) return result;
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return result;
    }
    if (child == 0) {
        close(ends[0]);
        // GL drivers complain on stderr where they cannot open a device; the
        // player says nothing about its choice.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        answer(ends[1]);
        _exit(0);  // no exit handlers: they belong to the parent
    }
    // While the parent held this end open, read would never report end of file and the wait would
    // run to the deadline.
    close(ends[1]);
    std::string description;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool finished = false;
    while (!finished) {
        // Worked out anew each round, so the limit covers the whole answer: of 5000 ms, a first
        // piece after 1200 leaves 3800.
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable = {ends[0], POLLIN, 0};
        if (wait <= 0) break;
        const int ready = poll(&readable, 1, static_cast<int>(wait));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[256];
        const ssize_t got = read(ends[0], buffer, sizeof(buffer));
        if (got <= 0) {
            // End of file marks a complete answer; a read error leaves it unfinished.
            finished = got == 0;
            break;
        }
        description.append(buffer, static_cast<size_t>(got));
    }
    close(ends[0]);
    // Killed before the wait, which would otherwise block on a child stuck in a driver.
    if (!finished) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const size_t newline = description.find('\n');
    // The newline follows even an empty GL_RENDERER, so its absence means that no renderer was
    // made.
    if (!finished || newline == std::string::npos) return result;
    result.created = true;
    result.name = description.substr(0, newline);
    result.glRenderer = description.substr(newline + 1);
    return result;
}

}  // namespace platform_internal
