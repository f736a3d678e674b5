// Which present path a window gets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "PresentPath.h"

namespace {

using platform_internal::AcceleratedRenderer;
using platform_internal::PresentPath;

// Checks how the choice between texture and window surface is made, one stage per test. The
// environment override and the judgement of a renderer are pure functions, run over tables of
// cases. Device detection takes its root directory as an argument, so a temporary directory stands
// in for the real one. The probe runs against real SDL video drivers, picked through an
// environment variable that the test sets and clears again.
TEST(PresentPath, SdlVariablesOverrideTheChoice) {
    struct Case {
        const char* renderDriver;
        const char* framebufferAcceleration;
        std::optional<PresentPath> path;
    };
    // "0" and "1" both give Surface, so the value of the acceleration variable does not matter. In
    // the last row both variables are set, and the render driver wins.
    const Case cases[] = {
        {nullptr, nullptr, std::nullopt},          {"", "", std::nullopt},
        {"opengl", nullptr, PresentPath::Texture}, {"software", nullptr, PresentPath::Texture},
        {nullptr, "0", PresentPath::Surface},      {nullptr, "1", PresentPath::Surface},
        {"opengl", "0", PresentPath::Texture},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            platform_internal::PathForcedByEnvironment(c.renderDriver, c.framebufferAcceleration),
            c.path)
            << (c.renderDriver ? c.renderDriver : "(unset)") << ", "
            << (c.framebufferAcceleration ? c.framebufferAcceleration : "(unset)");
    }
}

TEST(PresentPath, OnlyAGpuConvertsOnTheGpu) {
    struct Case {
        AcceleratedRenderer renderer;
        bool gpu;
    };
    // A created renderer is not enough: the OpenGL rows are decided by the glRenderer string,
    // where software rasterizers count as no GPU, while direct3d11 is accepted without one.
    const Case cases[] = {
        {{false, "", ""}, false},
        {{true, "opengl", "llvmpipe (LLVM 15.0.6, 256 bits)"}, false},
        {{true, "opengl", "softpipe"}, false},
        {{true, "opengles2", "Software Rasterizer"}, false},
        {{true, "opengl", ""}, false},  // GL_RENDERER unreadable: no evidence of a GPU
        {{true, "opengl", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"}, true},
        {{true, "opengles2", "NVIDIA GeForce GTX 1060/PCIe/SSE2"}, true},
        {{true, "direct3d11", ""}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform_internal::ConvertsOnGpu(c.renderer), c.gpu)
            << c.renderer.name << " " << c.renderer.glRenderer;
    }
}

TEST(PresentPath, GpuDevicesAreFoundByTheirNodes) {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/devXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    EXPECT_FALSE(platform_internal::GpuDeviceFound(root.c_str())) << "nothing there";
    ASSERT_EQ(mkdir((root + "/dri").c_str(), 0700), 0);
    // The temporary stream creates an empty file and closes it at the end of the statement.
    std::ofstream(root + "/dri/by-path");
    EXPECT_FALSE(platform_internal::GpuDeviceFound(root.c_str())) << "no node in dri/";
    std::ofstream(root + "/dri/renderD128");
    EXPECT_TRUE(platform_internal::GpuDeviceFound(root.c_str())) << "a render node";
    // With the render node gone, the next expectation can only be met by nvidiactl.
    unlink((root + "/dri/renderD128").c_str());
    std::ofstream(root + "/nvidiactl");
    EXPECT_TRUE(platform_internal::GpuDeviceFound(root.c_str())) << "NVIDIA's control node";
    unlink((root + "/nvidiactl").c_str());
    unlink((root + "/dri/by-path").c_str());
    // rmdir removes only empty directories, so the files go first and the root last.
    rmdir((root + "/dri").c_str());
    rmdir(root.c_str());
}

// Looks for OpenGL libraries by file name among the mappings of this process.
bool OpenGlMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libGL") != std::string::npos || line.find("libEGL") != std::string::npos ||
            line.find("_dri.so") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The probe reports the renderer of a child process and leaves none of its GL
// here. SDL's offscreen driver has OpenGL through EGL (llvmpipe on a machine
// without a GPU); the dummy driver has no accelerated renderer at all.
TEST(PresentPath, ProbeReportsTheChildsRendererAndLoadsNoOpenGlHere) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const AcceleratedRenderer none = platform_internal::ProbeAcceleratedRenderer();
    EXPECT_FALSE(none.created);

    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const AcceleratedRenderer offscreen = platform_internal::ProbeAcceleratedRenderer();
    // Cleared before the ASSERT below, which returns from the test when it fails.
    unsetenv("SDL_VIDEODRIVER");
    // Checked after both probes, so it covers the run that did create an OpenGL renderer.
    EXPECT_FALSE(OpenGlMapped());
    ASSERT_TRUE(offscreen.created);
    // rfind from position 0 is a prefix test, so "opengles2" passes as well as "opengl".
    EXPECT_EQ(offscreen.name.rfind("opengl", 0), 0u) << offscreen.name;
    EXPECT_FALSE(offscreen.glRenderer.empty());
}

}  // namespace
