#!/usr/bin/env python3
"""CPU of brindlex.exe against its floor program, blit_floor.exe, under Wine.

Each exe plays one clip beside the floor built for the same architecture, at the
same time, each in a Wine prefix of its own (so each has its own wineserver) on
an Xvfb of its own, from one launch moment to the clip's end plus two seconds.
Counted for each: the CPU time (user + system, from /proc/<pid>/stat) of the exe,
of its prefix's wineserver and of its X server over that time. Wine draws
DirectDraw through its GDI renderer (HKCU\\Software\\Wine\\Direct3D renderer=gdi)
or through its default one (OpenGL, a software rasterizer on a machine without a
GPU); both are run, the architectures and renderers in turns, RUNS times.
Prints each run and the exe/floor ratio's min / median / max.

    wine_playback_cpu.py --windows-build DIR --clip FILE.ogg --seconds N [--runs N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from xdisplay import Xvfb, end_process  # noqa: E402
from playback_cpu import clip_folder, cpu_seconds, load_average  # noqa: E402

# Debian's loaders: the exe runs in the launched process itself.
LOADERS = {"x86_64": "/usr/lib/wine/wine64", "i686": "/usr/lib/wine/wine"}
DIRECT3D_KEY = r"HKCU\Software\Wine\Direct3D"
RENDERERS = ("gdi", "default")
GOAL = 1.1  # exe / floor, with the GDI renderer
SETUP_DEADLINE = 180
WARM_UP_SECONDS = 3


class Prefix:
    """A private Wine prefix on its own Xvfb, with a wineserver we started and can read."""

    def __init__(self, root, name, xvfb):
        self.xvfb = xvfb
        self.env = dict(xvfb.env(), WINEPREFIX=os.path.join(root, name), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                        XDG_CONFIG_HOME=os.path.join(root, name + "-config"),
                        XDG_DATA_HOME=os.path.join(root, name + "-data"),
                        XDG_CACHE_HOME=os.path.join(root, name + "-cache"))
        os.makedirs(self.env["WINEPREFIX"])
        self.server = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.run(["wineboot", "-i"])

    def run(self, command):
        subprocess.run(command, env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=SETUP_DEADLINE)

    def use_renderer(self, renderer):
        if renderer == "gdi":
            self.run(["wine", "reg", "add", DIRECT3D_KEY, "/v", "renderer", "/d", "gdi", "/f"])
        else:
            self.run(["wine", "reg", "delete", DIRECT3D_KEY, "/v", "renderer", "/f"])

    def stop(self):
        self.run(["wineserver", "-k"])
        end_process(self.server)


class Player:
    """One exe playing in its prefix, with the CPU of it, its wineserver and its X server."""

    def __init__(self, prefix, arch, command, cwd):
        self.prefix = prefix
        self.before = self.shared()
        self.process = subprocess.Popen([LOADERS[arch], *command], cwd=cwd, env=prefix.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def shared(self):
        return (cpu_seconds(self.prefix.server.pid), cpu_seconds(self.prefix.xvfb.process.pid))

    def measure(self):
        if self.process.poll() is not None:
            sys.exit(f"{self.process.args[1]} ended early with {self.process.returncode}")
        server, x_server = self.shared()
        self.cpu = (cpu_seconds(self.process.pid), server - self.before[0],
                    x_server - self.before[1])

    def total(self):
        return sum(self.cpu)

    def stop(self):
        end_process(self.process)


def play_side_by_side(prefixes, windows_build, arch, folder, seconds):
    exe = os.path.join(windows_build, arch, "brindlex.exe")
    floor = os.path.join(windows_build, arch, "cmake", "bench", "blit_floor.exe")
    players = [Player(prefixes[0], arch, [exe], folder),
               Player(prefixes[1], arch, [floor, "test.ogg"], folder)]
    try:
        time.sleep(seconds + 2)
        for player in players:
            player.measure()
    finally:
        for player in players:
            player.stop()
    return players


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--clip", required=True)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    windows_build = os.path.abspath(args.windows_build)
    work = tempfile.mkdtemp(prefix="brindlex-wine-cpu-")
    ratios = {}
    try:
        folder = clip_folder(work, args.clip)
        with Xvfb() as exe_x, Xvfb() as floor_x:
            prefixes = []
            try:
                prefixes = [Prefix(work, "exe", exe_x), Prefix(work, "floor", floor_x)]
                print(f"{args.seconds:g} s of 640x480 25 fps, exe and floor at once, each in its "
                      f"own prefix on its own Xvfb; CPU s from launch to the clip's end + 2 s; "
                      f"start: {load_average()}")
                print(f"{'renderer':<8} {'arch':<6} {'run':>3}  {'exe':>6} {'server':>6} "
                      f"{'X':>6}  {'floor':>6} {'server':>6} {'X':>6}  {'ratio':>6}")
                for renderer in RENDERERS:
                    for prefix in prefixes:
                        prefix.use_renderer(renderer)
                    for arch in LOADERS:  # a first start in a prefix does more: not counted
                        play_side_by_side(prefixes, windows_build, arch, folder, WARM_UP_SECONDS)
                    for run in range(1, args.runs + 1):
                        for arch in LOADERS:
                            exe, floor = play_side_by_side(prefixes, windows_build, arch, folder,
                                                           args.seconds)
                            ratio = exe.total() / floor.total()
                            ratios.setdefault((renderer, arch), []).append(ratio)
                            print(f"{renderer:<8} {arch:<6} {run:>3}  " +
                                  " ".join(f"{v:6.2f}" for v in exe.cpu) + "  " +
                                  " ".join(f"{v:6.2f}" for v in floor.cpu) +
                                  f"  {ratio:6.3f}", flush=True)
            finally:
                for prefix in prefixes:
                    prefix.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"exe / floor CPU (exe + wineserver + X server), min / median / max of {args.runs} runs; "
          f"end: {load_average()}:")
    for (renderer, arch), values in ratios.items():
        verdict = ""
        if renderer == "gdi":
            met = statistics.median(values) <= GOAL
            verdict = f" (goal: median <= {GOAL}: {'met' if met else 'missed'})"
        print(f"  {renderer:<8} {arch:<6} {min(values):.3f} / {statistics.median(values):.3f} / "
              f"{max(values):.3f}{verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
