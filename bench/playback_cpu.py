#!/usr/bin/env python3
"""CPU and peak memory of playing one clip: brindlex, ffplay -an and two floors.

The floors decode, convert and put each picture with XShmPutImage, nothing else:
present_floor converts with SDL, present_floor_libyuv with libyuv. The four
run at the same time, each on its own Xvfb, from one launch moment
to the clip's end plus two seconds. For each: the CPU time (user + system, from
/proc/<pid>/stat, waited-for children included) of the player and of its X
server over that time, and the player's peak RSS (VmHWM). Then brindlex's CPU
while it shows the played-out last picture, and with no file at all.

    playback_cpu.py --brindlex PATH --floor PATH --libyuv-floor PATH --clip FILE.ogg --seconds N
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from xdisplay import XDisplay, Xvfb, end_process, wait_for  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
IDLE_SECONDS = 5

# Goals: CPU of player + X server against the floor's and ffplay's, and peak memory.
FLOOR_GOAL = 1.25
LIBYUV_FLOOR_GOAL = 1.1
FFPLAY_GOAL = 0.25
MEMORY_GOAL = 0.25


def cpu_seconds(pid):
    """User + system time of the process and of its waited-for children."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # fields[0] is the state (field 3): utime, stime, cutime, cstime are fields 14-17.
    return sum(int(fields[i]) for i in range(11, 15)) / TICKS


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


class Run:
    def __init__(self, name, command, cwd, xvfb):
        self.name = name
        self.xvfb = xvfb
        self.x_before = cpu_seconds(xvfb.process.pid)
        self.process = subprocess.Popen(command, cwd=cwd, env=xvfb.env(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def now(self):
        """CPU of the player and its X server so far."""
        return cpu_seconds(self.process.pid) + cpu_seconds(self.xvfb.process.pid) - self.x_before

    def measure(self):
        self.player_cpu = cpu_seconds(self.process.pid)
        self.x_cpu = cpu_seconds(self.xvfb.process.pid) - self.x_before
        self.peak_rss = peak_rss_mib(self.process.pid)

    def total(self):
        return self.player_cpu + self.x_cpu

    def stop(self):
        end_process(self.process)


def idle_cpu(run, seconds):
    """CPU of the player and its X server over the next seconds."""
    before = run.now()
    time.sleep(seconds)
    return run.now() - before


def close_window(x, process):
    windows = [w for w in x.top_level_windows() if x.pid(w) == process.pid]
    if windows:
        x.request_close(windows[0])
    try:
        return process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brindlex", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--libyuv-floor", required=True)
    parser.add_argument("--clip", required=True)
    parser.add_argument("--seconds", type=float, required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="brindlex-cpu-")
    try:
        folder = os.path.join(work, "clip")
        empty = os.path.join(work, "empty")
        os.makedirs(folder)
        os.makedirs(empty)
        shutil.copy(args.clip, os.path.join(folder, "test.ogg"))
        with Xvfb() as x1, Xvfb() as x2, Xvfb() as x3, Xvfb() as x4, \
                XDisplay(x1.display) as x:
            runs = [Run("brindlex", [os.path.abspath(args.brindlex)], folder, x1),
                    Run("ffplay -an", ["ffplay", "-an", "-nostats", "-loglevel", "error",
                                       "test.ogg"], folder, x2),
                    Run("present_floor", [os.path.abspath(args.floor), "test.ogg"], folder, x3),
                    Run("floor libyuv", [os.path.abspath(args.libyuv_floor), "test.ogg"], folder,
                        x4)]
            launched = time.monotonic()
            try:
                time.sleep(max(0, launched + args.seconds + 2 - time.monotonic()))
                for run in runs:
                    if run.process.poll() is not None:
                        sys.exit(f"{run.name} ended early with {run.process.returncode}")
                    run.measure()
                brindlex = runs[0]
                played_out = idle_cpu(brindlex, IDLE_SECONDS)
                played_out_rss = peak_rss_mib(brindlex.process.pid)
                code = close_window(x, brindlex.process)
            finally:
                for run in runs:
                    run.stop()
            # No file: the window stays empty until it is closed.
            nothing = Run("brindlex, no file", [os.path.abspath(args.brindlex)], empty, x1)
            try:
                wait_for(lambda: [w for w in x.top_level_windows()
                                  if x.pid(w) == nothing.process.pid], 30)
                time.sleep(1)
                no_file = idle_cpu(nothing, IDLE_SECONDS)
                close_window(x, nothing.process)
            finally:
                nothing.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{args.seconds:g} s of 640x480 25 fps, the four at once, each on its own Xvfb; "
          f"CPU from launch to the clip's end + 2 s")
    print(f"{'program':<15} {'player s':>9} {'X server s':>11} {'together s':>11} "
          f"{'per minute s':>13} {'peak RSS':>10}")
    for run in runs:
        print(f"{run.name:<15} {run.player_cpu:9.2f} {run.x_cpu:11.2f} {run.total():11.2f} "
              f"{run.total() * 60 / args.seconds:13.2f} {run.peak_rss:6.1f} MiB")
    ours, ffplay, floor, libyuv_floor = runs
    print(f"brindlex played out, {IDLE_SECONDS} s: {played_out:.2f} s CPU with its X server "
          f"(peak RSS still {played_out_rss:.1f} MiB); no file, {IDLE_SECONDS} s: "
          f"{no_file:.2f} s; exit code after the close request: {code}")

    def goal(label, value, limit):
        print(f"{label}: {value:.3f} (goal <= {limit}): {'met' if value <= limit else 'missed'}")

    goal("brindlex / floor, CPU with X server", ours.total() / floor.total(), FLOOR_GOAL)
    goal("brindlex / libyuv floor, CPU with X server", ours.total() / libyuv_floor.total(),
         LIBYUV_FLOOR_GOAL)
    goal("brindlex / ffplay, CPU with X server", ours.total() / ffplay.total(), FFPLAY_GOAL)
    goal("brindlex / ffplay, peak RSS", ours.peak_rss / ffplay.peak_rss, MEMORY_GOAL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
