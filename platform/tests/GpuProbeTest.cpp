// Which present path a window gets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "GpuProbe.h"

namespace {

using platform_internal::AcceleratedRenderer;
using platform_internal::PresentPath;

// PathForcedByEnvironment takes the two SDL variables as arguments, so the cases need no setenv.
// An empty value counts like an unset one. A render driver name gives Texture, "software"
// included, and it wins when both are set: "opengl" with "0" is Texture, though "0" alone is
// Surface.
TEST(PresentPath, SdlVariablesOverrideTheChoice) {
    struct Case {
        const char* renderDriver;
        const char* framebufferAcceleration;
        // nullopt means that the variables force nothing and the choice is left open.
        std::optional<PresentPath> path;
    };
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

// The name of the renderer decides how its GL string is read. Under the two OpenGL names a
// software rasterizer's string or an empty one means no GPU; direct3d11 counts as a GPU even with
// an empty string, since it has no GL_RENDERER to report.
TEST(PresentPath, OnlyAGpuConvertsOnTheGpu) {
    struct Case {
        AcceleratedRenderer renderer;
        bool gpu;
    };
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

using platform_internal::GpuEvidence;

// A made-up /dev and sysfs DRM class: each node named in dev/dri, linked to
// its driver as sysfs links it (device/driver -> .../drivers/NAME).
class FakeDevices {
public:
    FakeDevices() {
        // A writable array, because mkdtemp replaces the X's in place; pattern then holds the real
        // directory name.
        char pattern[] = "/tmp/brindlex-devices-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "";
        dev = root + "/dev";
        drmClass = root + "/class-drm";
        mkdir(dev.c_str(), 0700);
        mkdir(drmClass.c_str(), 0700);
    }
    ~FakeDevices() {
        const std::string command = "rm -rf '" + root + "'";
        // The test for an empty root comes first, so that rm runs only on a directory that mkdtemp
        // made.
        if (!root.empty() && std::system(command.c_str()) != 0) std::perror(command.c_str());
    }
    // driver "": a node that sysfs does not know (an empty file made by hand).
    void AddNode(const std::string& node, const std::string& driver) {
        // The result is ignored on purpose: a second node finds the directory already there. As
        // only AddNode makes dev/dri, a case without nodes has no such directory.
        mkdir((dev + "/dri").c_str(), 0700);
        // Opening the stream is enough to create the file. It is a plain empty file and not a
        // character device, so the probe has to go by the node's name and its sysfs link.
        const std::ofstream empty(dev + "/dri/" + node);
        if (driver.empty()) return;
        const std::string device = drmClass + "/" + node + "/device";
        mkdir((drmClass + "/" + node).c_str(), 0700);
        mkdir(device.c_str(), 0700);
        // Nothing here creates the link's target, and symlink does not ask for one. What tells the
        // driver is the last part of the link's text, such as "i915", so the link must be read and
        // not followed.
        EXPECT_EQ(symlink(("../../../../bus/pci/drivers/" + driver).c_str(),
                          (device + "/driver").c_str()),
                  0);
    }
    // Looks at the directories at the time of the call, so nodes and nvidiactl must be added
    // before it.
    GpuEvidence Evidence() const {
        return platform_internal::GpuFromDeviceNodes(dev.c_str(), drmClass.c_str());
    }

    std::string root, dev, drmClass;
};

TEST(PresentPath, DeviceNodesTellAGpuByTheirDrivers) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> nodes;  // node, driver
        bool nvidiaControl;
        GpuEvidence evidence;
    };
    // The pattern behind the cases: a card node counts for nothing by itself, whatever its driver.
    // A render node is judged by its driver, and a virtual machine's driver or a missing link
    // gives Unsure. A hardware driver on one render node outweighs vgem or virtio_gpu on another.
    const Case cases[] = {
        {"no dri directory", {}, false, GpuEvidence::None},
        {"dri/by-path is no node", {{"by-path", ""}}, false, GpuEvidence::None},
        // A card node draws but renders nothing: a GPU node without a GPU.
        {"an empty card0", {{"card0", ""}}, false, GpuEvidence::None},
        {"a firmware's display", {{"card0", "simpledrm"}}, false, GpuEvidence::None},
        {"a GPU's card node alone", {{"card0", "i915"}}, false, GpuEvidence::None},
        {"vgem renders on the CPU", {{"renderD128", "vgem"}}, false, GpuEvidence::None},
        {"vkms too", {{"card0", "vkms"}, {"renderD128", "vkms"}}, false, GpuEvidence::None},
        {"an Intel GPU", {{"card0", "i915"}, {"renderD128", "i915"}}, false, GpuEvidence::Gpu},
        {"an AMD GPU beside vgem",
         {{"renderD128", "vgem"}, {"renderD129", "amdgpu"}},
         false,
         GpuEvidence::Gpu},
        {"a virtual machine's GPU", {{"renderD128", "virtio_gpu"}}, false, GpuEvidence::Unsure},
        {"VMware's", {{"renderD128", "vmwgfx"}}, false, GpuEvidence::Unsure},
        {"a render node sysfs does not know", {{"renderD128", ""}}, false, GpuEvidence::Unsure},
        {"a real GPU beside a virtual one",
         {{"renderD128", "virtio_gpu"}, {"renderD129", "nouveau"}},
         false,
         GpuEvidence::Gpu},
        {"NVIDIA's control node", {{"card0", ""}}, true, GpuEvidence::Gpu},
    };
    for (const Case& c : cases) {
        // A new tree for each case, removed at the end of the pass, so that no node carries over
        // into the next.
        FakeDevices devices;
        for (const auto& node : c.nodes) devices.AddNode(node.first, node.second);
        // The temporary stream creates the file and closes it within this statement, before
        // Evidence looks.
        if (c.nvidiaControl) std::ofstream(devices.dev + "/nvidiactl");
        EXPECT_EQ(devices.Evidence(), c.evidence) << c.name;
    }
}

TEST(PresentPath, TheRendererIsProbedOnlyWhenTheNodesLeaveItUnsure) {
    struct Case {
        GpuEvidence evidence;
        AcceleratedRenderer probed;
        bool gpu;
        int probes;
    };
    // This string holds LLVMPIPE in capitals and still has to count as a GPU, so a search for
    // "llvmpipe" that ignored case would fail the Unsure case.
    const AcceleratedRenderer virgl = {true, "opengl", "virgl (LLVMPIPE)"};
    const AcceleratedRenderer llvmpipe = {true, "opengl", "llvmpipe (LLVM 15.0.6, 256 bits)"};
    const AcceleratedRenderer none = {false, "", ""};
    // With None and Gpu the probed renderer contradicts the evidence: virgl would say yes where no
    // is expected, llvmpipe no where yes is. A result taken from the probe by mistake therefore
    // shows in both the answer and the count.
    const Case cases[] = {
        {GpuEvidence::None, virgl, false, 0},      {GpuEvidence::Gpu, llvmpipe, true, 0},
        {GpuEvidence::Unsure, llvmpipe, false, 1}, {GpuEvidence::Unsure, virgl, true, 1},
        {GpuEvidence::Unsure, none, false, 1},
    };
    for (const Case& c : cases) {
        int probes = 0;
        const bool gpu = platform_internal::GpuConverts(c.evidence, [&] {
            ++probes;
            return c.probed;
        });
        EXPECT_EQ(gpu, c.gpu) << static_cast<int>(c.evidence) << " " << c.probed.glRenderer;
        EXPECT_EQ(probes, c.probes) << static_cast<int>(c.evidence) << " " << c.probed.glRenderer;
    }
}

// Where the probe's child writes its process id, so that the test can see it gone.
std::string childPidFile;

// Runs in the child, so getpid gives the child's id. The temporary stream is closed at the end of
// the statement, which puts the id on disk before the child can hang or be killed.
void WritePid() { std::ofstream(childPidFile) << getpid(); }

// The child's side of a probe that runs too long. The id is written first, so the test can find
// the child however early it is killed; the closing newline would follow only after 20 s. _exit
// ends the child without running the exit handlers it shares with the test program.
void AnswerThenHang(int fd, const char* text) {
    WritePid();
    if (write(fd, text, std::strlen(text)) < 0) _exit(1);
    sleep(20);
    if (write(fd, "\n", 1) < 0) _exit(1);
}

TEST(PresentPath, AChildPastTheTimeoutIsKilledAndWhatItSaidIgnored) {
    struct Case {
        const char* name;
        platform_internal::RendererAnswer answer;
    };
    // The half answer already has a complete first line and the start of an Intel renderer's name.
    // Taken as it stands it would pass for a GPU, so the test can tell whether it was dropped.
    const Case cases[] = {
        {"silent", [](int fd) { AnswerThenHang(fd, ""); }},
        {"half an answer", [](int fd) { AnswerThenHang(fd, "opengl\nMesa Intel(R) UHD"); }},
    };
    char pattern[] = "/tmp/brindlex-probe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Set before the probe starts, because the child works with the value present when it was
    // created.
    childPidFile = std::string(pattern) + "/pid";
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const AcceleratedRenderer renderer =
            platform_internal::ProbeAcceleratedRenderer(200, c.answer);
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_FALSE(renderer.created) << c.name;
        // Far below the child's 20 s of hanging: the probe did not wait for it.
        EXPECT_LT(waited, std::chrono::seconds(10)) << c.name;
        // Stays 0 if the file is missing, and the assertion then stops the test before kill.
        // kill(0, 0) would ask about the test's own process group and succeed.
        pid_t child = 0;
        std::ifstream(childPidFile) >> child;
        ASSERT_GT(child, 0) << c.name;
        // Signal 0 sends nothing and only asks whether the process exists. One that has ended but
        // was not waited for still exists, so ESRCH shows that the probe both killed the child and
        // reaped it.
        EXPECT_EQ(kill(child, 0), -1) << c.name << ": the child still runs";
        EXPECT_EQ(errno, ESRCH) << c.name;
        // Removed so that the next case cannot read this child's id, and so that rmdir finds the
        // directory empty.
        unlink(childPidFile.c_str());
    }
    rmdir(pattern);
}

TEST(PresentPath, AnAnswerInTimeIsUsed) {
    const AcceleratedRenderer renderer =
        platform_internal::ProbeAcceleratedRenderer(5000, [](int fd) {
            // The renderer's name, a newline, then the GL string. sizeof - 1 leaves out the
            // terminating zero, which would otherwise end up in glRenderer. Like the half answer
            // above it has no closing newline; the difference is that this child returns in time.
            const char answer[] = "opengl\nvirgl (LLVMPIPE)";
            if (write(fd, answer, sizeof(answer) - 1) < 0) _exit(1);
        });
    EXPECT_TRUE(renderer.created);
    EXPECT_EQ(renderer.name, "opengl");
    EXPECT_EQ(renderer.glRenderer, "virgl (LLVMPIPE)");
}

// Each line for a mapped file in /proc/self/maps ends in the file's path, so a GL, EGL or Mesa
// driver library loaded into this process shows up by name.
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
    // Set in this process before the probe, as the child inherits the environment it is started
    // with.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const AcceleratedRenderer none = platform_internal::ProbeAcceleratedRenderer();
    EXPECT_FALSE(none.created);

    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const AcceleratedRenderer offscreen = platform_internal::ProbeAcceleratedRenderer();
    unsetenv("SDL_VIDEODRIVER");
    // Checked ahead of the assertion below, so it is judged even when the offscreen driver gave no
    // renderer.
    EXPECT_FALSE(OpenGlMapped());
    ASSERT_TRUE(offscreen.created);
    // rfind with position 0 tests for a prefix, so that "opengl" and "opengles2" both pass.
    EXPECT_EQ(offscreen.name.rfind("opengl", 0), 0u) << offscreen.name;
    EXPECT_FALSE(offscreen.glRenderer.empty());
}

}  // namespace
