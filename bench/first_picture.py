#!/usr/bin/env python3
"""Time from exec to the first correct picture: brindlex, its peers and first_picture_floor.

In each round the programs start at the same moment, each on its own Xvfb:
brindlex, brindlex again in a private mount namespace whose /dev holds an
empty dri/card0 (a GPU device node without a GPU), ffplay -an, mpv --vo=x11 and
GStreamer's playbin (ximagesink) where installed, the floor program
(libtheora, one conversion, XShmPutImage) and the same floor through SDL 2
(SDL's video, a window, its window surface in X's own framebuffer: what starting
SDL costs any program); with --baseline, another brindlex
(an older build) beside them, to compare two builds in the same rounds. Each
is held at a gate (a shell
waiting on its standard input) until all are ready, then released by one
write. From then on a watcher per program reads its window's pixels through X
every few milliseconds, until they are frame 0 or frame 1 of the clip (as
ffmpeg decodes them), and notes when that capture was taken.

The cold mode runs the same programs (but the empty card0) with a cold
fontconfig cache, as after installing fonts or in a new home folder: each in
a private mount namespace with an empty tmpfs over /var/cache/fontconfig, and
HOME and XDG_CACHE_HOME an empty folder of its own.

Each ratio is reported as the min, median and max of its rounds, with how many
rounds met its goal; the verdict is the median's: on a shared machine a single
round says little. Beside it, the range of the rounds that holds the median
with 95 % confidence (order statistics) says whether the rounds settle the
verdict, or, for brindlex / baseline, whether they show a difference at all.

    first_picture.py --brindlex PATH --floor PATH --sdl-floor PATH --clip FILE.ogg [--rounds 15]
                     [--modes warm,cold] [--baseline PATH]
"""

import argparse
import math
import multiprocessing
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from xdisplay import XDisplay, Xvfb, end_process  # noqa: E402

WIDTH, HEIGHT = 640, 480
POLL_SECONDS = 0.003
DEADLINE_SECONDS = 30
# Mean difference per channel, over a grid of samples, that still counts as the
# same picture: the players' pictures differ from ffmpeg's by about 0.2 levels,
# the next frame of the clip by 2, an empty window by 30 or more.
SAME_PICTURE = 1.0
# The same for the other players, on grey samples only: GStreamer's greys are 1.4 levels
# off ffmpeg's, the next frame's 12.
PEER_SAME_PICTURE = 3.0
SAMPLE_STEP = 8

FLOOR_GOAL = 1.5
COLD_FLOOR_GOAL = 2.0
# Other players: their pictures are compared where the clip is grey only.
PEERS = ("ffplay -an", "mpv --vo=x11", "gst playbin")  # against the floor's own cold start
BASELINE = "baseline brindlex"
SDL_FLOOR = "first_picture_floor_sdl"
DEVICE_NODE_GOAL_MS = 20

# Waits at the gate: says "ready" once set up, then execs the program when a line arrives.
GATE = 'echo ready; read -r _; exec "$0" "$@" >/dev/null 2>&1'
# The same inside a private mount namespace whose /dev has the usual nodes and an
# empty dri/card0: a GPU device node with no GPU behind it.
DEVICE_NODE_GATE = ("mount -t tmpfs -o mode=755 tmpfs /dev && "
                    "mknod -m 666 /dev/null c 1 3 && mknod -m 666 /dev/zero c 1 5 && "
                    "mknod -m 666 /dev/full c 1 7 && mknod -m 666 /dev/random c 1 8 && "
                    "mknod -m 666 /dev/urandom c 1 9 && mknod -m 666 /dev/tty c 5 0 && "
                    "mkdir /dev/shm /dev/dri && mount -t tmpfs -o mode=1777 tmpfs /dev/shm && "
                    ": > /dev/dri/card0 && " + GATE)
# The same with an empty system font cache; HOME and XDG_CACHE_HOME are empty too.
COLD_FONT_CACHE_GATE = "mount -t tmpfs -o mode=755 tmpfs /var/cache/fontconfig && " + GATE


def reference_frames(clip):
    """Frames 0 and 1 of the clip as RGB bytes, decoded by ffmpeg."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", clip, "-frames:v", "2", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    size = WIDTH * HEIGHT * 3
    if len(raw) != 2 * size:
        sys.exit(f"ffmpeg gave {len(raw)} bytes for two {WIDTH}x{HEIGHT} frames")
    return [raw[:size], raw[size:]]


SAMPLES = [3 * (y * WIDTH + x) for y in range(SAMPLE_STEP // 2, HEIGHT, SAMPLE_STEP)
           for x in range(SAMPLE_STEP // 2, WIDTH, SAMPLE_STEP)]


def neutral_samples(reference):
    """The samples where the reference is grey: a player's own colour matrix (mpv's, with
    its reds 40 levels off ffmpeg's) changes every colour but grey."""
    return [at for at in SAMPLES if max(reference[at:at + 3]) - min(reference[at:at + 3]) <= 6]


def same_picture(rgb, reference, samples, limit):
    """Whether the mean difference over the samples is at most limit. A picture that
    differs is known as soon as the sum passes the budget: polls of an empty window or
    of the wrong frame return at once, so the next capture comes sooner."""
    budget = limit * 3 * len(samples)
    total = 0
    for at in samples:
        total += (abs(rgb[at] - reference[at]) + abs(rgb[at + 1] - reference[at + 1]) +
                  abs(rgb[at + 2] - reference[at + 2]))
        if total > budget:
            return False
    return True


def picture_seen(x, references):
    """When the first top-level window of at least the picture's size shows one of the
    reference frames (each compared on its samples) (its bottom 640x480: brindlex has its menu bar on top): the
    monotonic time just after that capture's reply, or None."""
    for window in x.top_level_windows():
        rect = x.client_rect(window)
        if not rect or rect[2] < WIDTH or rect[3] < HEIGHT:
            continue
        try:
            image = x.capture(rect[0], rect[1] + rect[3] - HEIGHT, WIDTH, HEIGHT)
        except (RuntimeError, ValueError):
            return None
        if image.width != WIDTH or image.height != HEIGHT:
            return None
        if any(same_picture(image.rgb, reference, samples, limit)
               for reference, samples, limit in references):
            return image.taken_before
        return None
    return None


def watch(name, command, gate, cwd, home, display, references, barrier, results):
    """In a process of its own: starts the program at the gate, releases it together with
    the others, and reports the seconds from then to its first correct picture. Given a
    home, it is HOME and XDG_CACHE_HOME, emptied first."""
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    if home:
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"))
    process = subprocess.Popen(gate + command, cwd=cwd, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE)
    seconds = None
    try:
        if process.stdout.readline().strip() != b"ready":
            results.put((name, None, "the gate failed"))
            barrier.abort()
            return
        if name in PEERS:
            references = [(reference, neutral_samples(reference), PEER_SAME_PICTURE)
                          for reference in references]
        else:
            references = [(reference, SAMPLES, SAME_PICTURE) for reference in references]
        with XDisplay(display) as x:
            barrier.wait()
            released = time.monotonic()
            process.stdin.write(b"\n")
            process.stdin.flush()
            while time.monotonic() - released < DEADLINE_SECONDS:
                if process.poll() is not None:
                    results.put((name, None, f"ended with {process.returncode}"))
                    return
                seen = picture_seen(x, references)
                if seen:
                    seconds = seen - released
                    break
                time.sleep(POLL_SECONDS)
        results.put((name, seconds, None if seconds else "no correct picture in time"))
    except multiprocessing.BrokenBarrierError:
        results.put((name, None, "another program's gate failed"))
    finally:
        end_process(process)


def run_round(programs, cwd, references):
    """{name: seconds} for one round of all the programs at once."""
    barrier = multiprocessing.Barrier(len(programs))
    results = multiprocessing.Queue()
    servers = [Xvfb() for _ in programs]
    try:
        watchers = [multiprocessing.Process(target=watch, args=(name, command, gate, cwd, home,
                                                                server.display, references,
                                                                barrier, results))
                    for (name, command, gate, home), server in zip(programs, servers)]
        for watcher in watchers:
            watcher.start()
        reports = [results.get(timeout=DEADLINE_SECONDS + 30) for _ in watchers]
        for watcher in watchers:
            watcher.join()
    finally:
        for server in servers:
            server.stop()
    # A peer that shows neither frame (ffplay, late at its start on a busy machine, may skip
    # them) is left out of the round; ours must show one.
    for name, seconds, why in reports:
        if seconds is None and name in PEERS:
            print(f"  {name}: {why}; left out of this round")
    failed = [f"{name}: {why}" for name, seconds, why in reports
              if seconds is None and name not in PEERS]
    if failed:
        sys.exit("no first picture from " + "; ".join(failed))
    return {name: seconds for name, seconds, _ in reports if seconds is not None}


def programs_of(args, work, mode):
    """(name, command, gate, home) of each program of a mode."""
    brindlex = os.path.abspath(args.brindlex)
    found = [("brindlex", [brindlex])]
    if args.baseline:
        found.append((BASELINE, [os.path.abspath(args.baseline)]))
    if mode == "warm":
        found.append(("brindlex, empty card0", [brindlex]))
    found.append(("ffplay -an", ["ffplay", "-an", "-nostats", "-loglevel", "error", "test.ogg"]))
    if shutil.which("mpv"):
        found.append(("mpv --vo=x11", ["mpv", "--no-config", "--no-audio", "--vo=x11",
                                       "--keep-open=yes", "--really-quiet", "test.ogg"]))
    if shutil.which("gst-launch-1.0"):
        found.append(("gst playbin", ["gst-launch-1.0", "-q", "playbin",
                                      "uri=file://" + os.path.join(work, "test.ogg"),
                                      "flags=video", "video-sink=ximagesink"]))
    found.append(("first_picture_floor", [os.path.abspath(args.floor), "test.ogg"]))
    found.append((SDL_FLOOR, [os.path.abspath(args.sdl_floor), "test.ogg"]))
    if mode == "cold":
        return [(name, command, ["unshare", "-m", "sh", "-c", COLD_FONT_CACHE_GATE],
                 os.path.join(work, "home", str(number)))
                for number, (name, command) in enumerate(found)]
    return [(name, command, ["unshare", "-m", "sh", "-c", DEVICE_NODE_GATE]
             if name == "brindlex, empty card0" else ["sh", "-c", GATE], None)
            for name, command in found]


def ratios(rounds, first, second):
    return [found[first] / found[second] for found in rounds if first in found and second in found]


MEDIAN_CONFIDENCE = 0.95


def median_interval(values):
    """(low, high, confidence): the range of the rounds that holds the median of what a
    round measures with at least MEDIAN_CONFIDENCE, from the order statistics alone (no
    assumption about how the times spread); None with too few rounds for one (5 or
    fewer)."""
    ordered = sorted(values)
    count = len(ordered)
    outside = 0.0  # the chance that fewer than k rounds lie below the median
    k = 0
    while 2 * (outside + math.comb(count, k) / 2 ** count) <= 1 - MEDIAN_CONFIDENCE:
        outside += math.comb(count, k) / 2 ** count
        k += 1
    if k == 0:
        return None
    return ordered[k - 1], ordered[count - k], 1 - 2 * outside


def report(label, values, goal=None, unit="", even=None):
    """min / median / max of the rounds; against a goal, the median's verdict, whether the
    median's confidence interval settles it, and how many rounds met it. Given even (1 for
    a ratio of two builds), whether the interval shows a difference either way."""
    if not values:
        print(f"  {label}: no round")
        return
    middle = statistics.median(values)
    line = (f"  {label}: min {min(values):.2f}{unit} / median {middle:.2f}{unit} / "
            f"max {max(values):.2f}{unit}")
    if goal is not None:
        met = sum(value <= goal for value in values)
        line += (f"; goal <= {goal}{unit}: {'MET' if middle <= goal else 'MISSED'} by the "
                 f"median, met in {met} of {len(values)} rounds")
    print(line)
    interval = median_interval(values)
    if interval:
        low, high, confidence = interval
        settled = ""
        if goal is not None:
            settled = ("; settled" if high <= goal or low > goal else
                       "; not settled: more rounds would tell")
        elif even is not None:
            settled = ("; lower" if high < even else "; higher" if low > even else
                       f"; no difference from {even} shown")
        print(f"    the median lies in {low:.2f}{unit} .. {high:.2f}{unit} "
              f"({confidence * 100:.0f} % confidence){settled}")
    elif goal is not None:
        print(f"    too few rounds to know the median {MEDIAN_CONFIDENCE * 100:.0f} % sure")
    print("    rounds: " + ", ".join(f"{value:.2f}{unit}" for value in values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brindlex", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--sdl-floor", required=True)
    parser.add_argument("--clip", required=True)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--modes", default="warm,cold")
    parser.add_argument("--baseline", help="another brindlex, timed in the same rounds")
    args = parser.parse_args()
    if args.rounds < 1:
        sys.exit("--rounds: at least 1")
    modes = args.modes.split(",")
    if not modes or any(mode not in ("warm", "cold") for mode in modes):
        sys.exit("--modes: warm, cold or warm,cold")
    references = reference_frames(args.clip)
    work = tempfile.mkdtemp(prefix="brindlex-first-picture-")
    rounds = {mode: [] for mode in modes}
    load = "load average {:.1f} {:.1f} {:.1f}"
    print("start: " + load.format(*os.getloadavg()))
    try:
        shutil.copy(args.clip, os.path.join(work, "test.ogg"))
        programs = {mode: programs_of(args, work, mode) for mode in modes}
        for number in range(args.rounds):
            for mode in modes:
                found = run_round(programs[mode], work, references)
                rounds[mode].append(found)
                print(f"round {number + 1}, {mode} font cache (load {os.getloadavg()[0]:.1f}): " +
                      ", ".join(f"{name} {found[name] * 1000:.0f} ms"
                                for name, _, _, _ in programs[mode] if name in found))
                sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"exec to the first correct picture, {args.rounds} rounds, the programs of a mode "
          f"at once, each on its own Xvfb (ms); end: " + load.format(*os.getloadavg()))
    print(f"  {'program':<34} {'min':>7} {'median':>7} {'max':>7}")
    for mode in modes:
        for name, _, _, _ in programs[mode]:
            times = [found[name] * 1000 for found in rounds[mode] if name in found]
            if not times:
                continue
            print(f"  {name + ', ' + mode + ' font cache':<34} {min(times):7.1f} "
                  f"{statistics.median(times):7.1f} {max(times):7.1f}")
    peers = [name for name in PEERS if any(name == program[0] for program in programs[modes[0]])]
    floor = "first_picture_floor"
    if "warm" in modes:
        warm = rounds["warm"]
        print("warm font cache:")
        report("brindlex / floor", ratios(warm, "brindlex", floor), FLOOR_GOAL)
        report("brindlex with an empty card0 / floor",
               ratios(warm, "brindlex, empty card0", floor), FLOOR_GOAL)
        report("what the empty card0 adds to brindlex",
               [(found["brindlex, empty card0"] - found["brindlex"]) * 1000 for found in warm],
               DEVICE_NODE_GOAL_MS, " ms")
        report("SDL floor / floor", ratios(warm, SDL_FLOOR, floor))
        report("brindlex / SDL floor", ratios(warm, "brindlex", SDL_FLOOR))
        if args.baseline:
            report("baseline / floor", ratios(warm, BASELINE, floor), FLOOR_GOAL)
            report("brindlex / baseline", ratios(warm, "brindlex", BASELINE), even=1)
        for peer in peers:
            report(f"brindlex / {peer}", ratios(warm, "brindlex", peer))
    if "cold" in modes:
        cold = rounds["cold"]
        print("cold font cache:")
        report("brindlex / floor (cold)", ratios(cold, "brindlex", floor), COLD_FLOOR_GOAL)
        report("SDL floor / floor (cold)", ratios(cold, SDL_FLOOR, floor))
        report("brindlex / SDL floor (cold)", ratios(cold, "brindlex", SDL_FLOOR))
        if args.baseline:
            report("baseline / floor (cold)", ratios(cold, BASELINE, floor), COLD_FLOOR_GOAL)
            report("brindlex / baseline (cold)", ratios(cold, "brindlex", BASELINE), even=1)
        for peer in peers:
            report(f"brindlex / {peer} (cold)", ratios(cold, "brindlex", peer))
        if "warm" in modes:
            report("brindlex cold / brindlex warm",
                   [c["brindlex"] / w["brindlex"] for c, w in zip(cold, rounds["warm"])])
            report("floor cold / floor warm",
                   [c[floor] / w[floor] for c, w in zip(cold, rounds["warm"])])
    return 0


if __name__ == "__main__":
    sys.exit(main())
