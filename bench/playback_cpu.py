#!/usr/bin/env python3
"""CPU and peak memory of playing one clip: brindlex, its peers and three floors.

The floors decode, convert and put each picture with XShmPutImage, nothing else:
present_floor copies it once (as brindlex copies it into its overlay) and
converts with SDL, present_floor_libyuv the same with libyuv, and
present_floor_direct, the strictest, converts with libyuv straight from the
decoder's planes and waits for no round trip. The peers are ffplay -an, mpv
(--vo=x11) and GStreamer (playbin with ximagesink), each where installed. All
run at the same time, each on its own Xvfb, from one launch moment to the clip's
end plus two seconds, once a round. For each: the CPU time (user + system, from
/proc/<pid>/stat, waited-for children included) of the player and of its X
server over that time, and the player's peak RSS (VmHWM). Then brindlex's CPU
while it shows the played-out last picture, and with no file at all.

With --small (a clip smaller than the overlay) only brindlex and
present_floor_direct run, the floor in a window of the overlay's size that it
converts and sends only the picture of.

    playback_cpu.py --brindlex PATH --floor PATH --libyuv-floor PATH --direct-floor PATH
                    --clip FILE.ogg --seconds N [--rounds N] [--small]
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
from xdisplay import XDisplay, Xvfb, end_process, wait_for  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
IDLE_SECONDS = 5
OVERLAY = (640, 480)

# Goals: CPU of player + X server against each floor's and ffplay's, and peak memory.
GOALS = {"present_floor": 1.25, "floor libyuv": 1.1, "floor direct": 1.1, "ffplay -an": 0.25}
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


def clip_folder(work, clip):
    """A new folder in work holding the clip as test.ogg, the name brindlex plays."""
    folder = os.path.join(work, "clip")
    os.makedirs(folder)
    shutil.copy(clip, os.path.join(folder, "test.ogg"))
    return folder


def load_average():
    return "load average {:.1f} {:.1f} {:.1f}".format(*os.getloadavg())


class Run:
    """A player on its own X server. One that may end by itself at the clip's end
    (gst-launch does) is reaped here, its usage kept; ending sooner or with an error
    is a failure, as is any end of one that may not."""

    def __init__(self, name, command, cwd, xvfb, may_end=False, seconds=0):
        self.name = name
        self.xvfb = xvfb
        self.may_end = may_end
        self.earliest_end = time.monotonic() + seconds - 1
        self.usage = None
        self.x_before = cpu_seconds(xvfb.process.pid)
        self.process = subprocess.Popen(command, cwd=cwd, env=xvfb.env(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def check(self):
        """Reaps a player that may end and has; fails for one that may not."""
        if self.usage is not None:
            return
        if self.may_end:
            pid, status, usage = os.wait4(self.process.pid, os.WNOHANG)
            if pid:
                self.usage = usage
                self.process.returncode = os.waitstatus_to_exitcode(status)
                if self.process.returncode != 0 or time.monotonic() < self.earliest_end:
                    sys.exit(f"{self.name} ended before the clip's end, with "
                             f"{self.process.returncode}")
        elif self.process.poll() is not None:
            sys.exit(f"{self.name} ended early with {self.process.returncode}")

    def now(self):
        """CPU of the player and its X server so far."""
        return cpu_seconds(self.process.pid) + cpu_seconds(self.xvfb.process.pid) - self.x_before

    def measure(self):
        self.check()
        self.x_cpu = cpu_seconds(self.xvfb.process.pid) - self.x_before
        if self.usage is not None:
            self.player_cpu = self.usage.ru_utime + self.usage.ru_stime
            self.peak_rss = self.usage.ru_maxrss / 1024
        else:
            self.player_cpu = cpu_seconds(self.process.pid)
            self.peak_rss = peak_rss_mib(self.process.pid)

    def total(self):
        return self.player_cpu + self.x_cpu

    def stop(self):
        if self.usage is None:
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


def programs(args, folder):
    """(name, command, may end by itself) of each program to run."""
    if args.small:
        return [("brindlex", [os.path.abspath(args.brindlex)], False),
                ("floor direct", [os.path.abspath(args.direct_floor), "test.ogg",
                                  str(OVERLAY[0]), str(OVERLAY[1])], False)]
    found = [("brindlex", [os.path.abspath(args.brindlex)], False),
             ("ffplay -an", ["ffplay", "-an", "-nostats", "-loglevel", "error", "test.ogg"],
              False)]
    if shutil.which("mpv"):
        found.append(("mpv --vo=x11", ["mpv", "--no-config", "--no-audio", "--vo=x11",
                                       "--keep-open=yes", "--really-quiet", "test.ogg"], False))
    if shutil.which("gst-launch-1.0"):
        found.append(("gst playbin", ["gst-launch-1.0", "-q", "playbin",
                                      "uri=file://" + os.path.join(folder, "test.ogg"),
                                      "flags=video", "video-sink=ximagesink"], True))
    return found + [("present_floor", [os.path.abspath(args.floor), "test.ogg"], False),
                    ("floor libyuv", [os.path.abspath(args.libyuv_floor), "test.ogg"], False),
                    ("floor direct", [os.path.abspath(args.direct_floor), "test.ogg"], False)]


def play_round(args, folder, empty, number):
    """The runs of one round, measured, and brindlex's played-out and no-file CPU.

    The programs and their servers start in an order turned by one each round, so
    that none always takes the same place: here one brindlex started before another
    took 2 to 12 % more CPU than it, round after round."""
    commands = programs(args, folder)
    order = [(place + number) % len(commands) for place in range(len(commands))]
    servers = [None] * len(commands)
    started = {}
    runs = []
    try:
        for index in order:
            servers[index] = Xvfb()
        with XDisplay(servers[0].display) as x:
            for index in order:
                name, command, may_end = commands[index]
                started[index] = Run(name, command, folder, servers[index], may_end,
                                     args.seconds)
            runs = [started[index] for index in range(len(commands))]
            launched = time.monotonic()
            while time.monotonic() < launched + args.seconds + 2:
                for run in runs:
                    run.check()
                time.sleep(0.2)
            for run in runs:
                run.measure()
            brindlex = runs[0]
            played_out = idle_cpu(brindlex, IDLE_SECONDS)
            code = close_window(x, brindlex.process)
            for run in runs:
                run.stop()
            # No file: the window stays empty until it is closed.
            nothing = Run("brindlex, no file", [os.path.abspath(args.brindlex)], empty,
                          servers[0])
            try:
                wait_for(lambda: [w for w in x.top_level_windows()
                                  if x.pid(w) == nothing.process.pid], 30)
                time.sleep(1)
                no_file = idle_cpu(nothing, IDLE_SECONDS)
                close_window(x, nothing.process)
            finally:
                nothing.stop()
    finally:
        for run in started.values():
            run.stop()
        for server in servers:
            if server:
                server.stop()
    return runs, played_out, code, no_file


def ratios_of(runs):
    """{label: (value, goal or None)} of one round."""
    ours = runs[0]
    found = {}
    for run in runs[1:]:
        found[f"brindlex / {run.name}, CPU with X server"] = (ours.total() / run.total(),
                                                              GOALS.get(run.name))
    for run in runs[1:]:
        if run.name in ("ffplay -an", "mpv --vo=x11", "gst playbin"):
            found[f"brindlex / {run.name}, peak RSS"] = (
                ours.peak_rss / run.peak_rss, MEMORY_GOAL if run.name == "ffplay -an" else None)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brindlex", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--libyuv-floor", required=True)
    parser.add_argument("--direct-floor", required=True)
    parser.add_argument("--clip", required=True)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--small", action="store_true")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="brindlex-cpu-")
    print(f"start: {load_average()}")
    rounds = []
    try:
        folder = clip_folder(work, args.clip)
        empty = os.path.join(work, "empty")
        os.makedirs(empty)
        for number in range(1, args.rounds + 1):
            runs, played_out, code, no_file = play_round(args, folder, empty, number)
            print(f"round {number} of {args.rounds}: {args.seconds:g} s, all {len(runs)} at "
                  f"once, each on its own Xvfb; CPU from launch to the clip's end + 2 s; "
                  f"{load_average()}")
            print(f"  {'program':<15} {'player s':>9} {'X server s':>11} {'together s':>11} "
                  f"{'per minute s':>13} {'peak RSS':>10}")
            for run in runs:
                print(f"  {run.name:<15} {run.player_cpu:9.2f} {run.x_cpu:11.2f} "
                      f"{run.total():11.2f} {run.total() * 60 / args.seconds:13.2f} "
                      f"{run.peak_rss:6.1f} MiB")
            print(f"  brindlex played out, {IDLE_SECONDS} s: {played_out:.2f} s CPU with its X "
                  f"server; no file, {IDLE_SECONDS} s: {no_file:.2f} s; exit code after the "
                  f"close request: {code}")
            found = ratios_of(runs)
            for label, (value, goal) in found.items():
                verdict = f" (goal <= {goal}: {'met' if value <= goal else 'missed'})" \
                    if goal else ""
                print(f"  {label}: {value:.3f}{verdict}")
            rounds.append(found)
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"over {args.rounds} rounds, min / median / max; end: {load_average()}")
    for label, (_, goal) in rounds[0].items():
        values = [found[label][0] for found in rounds]
        verdict = ""
        if goal:
            met = sum(value <= goal for value in values)
            verdict = f" (goal <= {goal}: met in {met} of {len(values)} rounds)"
        print(f"  {label}: {min(values):.3f} / {statistics.median(values):.3f} / "
              f"{max(values):.3f}{verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
