#!/usr/bin/env python3
"""Time from exec to the first correct picture: brindlex, ffplay -an and first_picture_floor.

In each round the programs start at the same moment, each on its own Xvfb:
brindlex, brindlex again in a private mount namespace whose /dev holds an
empty dri/card0 (a GPU device node without a GPU), ffplay -an, and the floor
program (libtheora, one conversion, XShmPutImage). Each is held at a gate (a
shell waiting on its standard input) until all are ready, then released by one
write. From then on a watcher per program reads its window's pixels through X
every few milliseconds, until they are frame 0 or frame 1 of the clip (as
ffmpeg decodes them), and notes when that capture was taken.

    first_picture.py --brindlex PATH --floor PATH --clip FILE.ogg [--rounds 3]
"""

import argparse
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
SAMPLE_STEP = 8

FLOOR_GOAL = 2.0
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


def same_picture(rgb, reference):
    total = 0
    for at in SAMPLES:
        total += (abs(rgb[at] - reference[at]) + abs(rgb[at + 1] - reference[at + 1]) +
                  abs(rgb[at + 2] - reference[at + 2]))
    return total / (3 * len(SAMPLES)) <= SAME_PICTURE


def picture_seen(x, references):
    """When the first top-level window of at least the picture's size shows one of the
    reference frames (its bottom 640x480: brindlex has its menu bar on top): the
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
        if any(same_picture(image.rgb, reference) for reference in references):
            return image.taken_before
        return None
    return None


def watch(name, command, gate, cwd, display, references, barrier, results):
    """In a process of its own: starts the program at the gate, releases it together with
    the others, and reports the seconds from then to its first correct picture."""
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    process = subprocess.Popen(gate + command, cwd=cwd, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE)
    seconds = None
    try:
        if process.stdout.readline().strip() != b"ready":
            results.put((name, None, "the gate failed"))
            barrier.abort()
            return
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
        watchers = [multiprocessing.Process(target=watch, args=(name, command, gate, cwd,
                                                                server.display, references,
                                                                barrier, results))
                    for (name, command, gate), server in zip(programs, servers)]
        for watcher in watchers:
            watcher.start()
        reports = [results.get(timeout=DEADLINE_SECONDS + 30) for _ in watchers]
        for watcher in watchers:
            watcher.join()
    finally:
        for server in servers:
            server.stop()
    failed = [f"{name}: {why}" for name, seconds, why in reports if seconds is None]
    if failed:
        sys.exit("no first picture from " + "; ".join(failed))
    return {name: seconds for name, seconds, _ in reports}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brindlex", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--clip", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    references = reference_frames(args.clip)
    brindlex = os.path.abspath(args.brindlex)
    programs = [
        ("brindlex", [brindlex], ["sh", "-c", GATE]),
        ("brindlex, empty card0", [brindlex], ["unshare", "-m", "sh", "-c", DEVICE_NODE_GATE]),
        ("ffplay -an", ["ffplay", "-an", "-nostats", "-loglevel", "error", "test.ogg"],
         ["sh", "-c", GATE]),
        ("first_picture_floor", [os.path.abspath(args.floor), "test.ogg"], ["sh", "-c", GATE]),
    ]
    work = tempfile.mkdtemp(prefix="brindlex-first-picture-")
    try:
        shutil.copy(args.clip, os.path.join(work, "test.ogg"))
        rounds = []
        for number in range(args.rounds):
            found = run_round(programs, work, references)
            rounds.append(found)
            print(f"round {number + 1}: " +
                  ", ".join(f"{name} {found[name] * 1000:.0f} ms" for name, _, _ in programs))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"exec to the first correct picture, {args.rounds} rounds, all four at once, "
          f"each on its own Xvfb (ms):")
    print(f"{'program':<24} {'min':>7} {'median':>7} {'max':>7}")
    medians = {}
    for name, _, _ in programs:
        times = [found[name] * 1000 for found in rounds]
        medians[name] = statistics.median(times)
        print(f"{name:<24} {min(times):7.1f} {medians[name]:7.1f} {max(times):7.1f}")

    def ratios(first, second):
        return [found[first] / found[second] for found in rounds]

    def report(label, values, goal, unit=""):
        middle = statistics.median(values)
        each = ", ".join(f"{value:.2f}{unit}" for value in values)
        print(f"{label}: median {middle:.2f}{unit} (rounds {each}; goal <= {goal}{unit}): "
              f"{'met' if middle <= goal else 'missed'}")

    report("brindlex / floor", ratios("brindlex", "first_picture_floor"), FLOOR_GOAL)
    report("brindlex with an empty card0 / floor",
           ratios("brindlex, empty card0", "first_picture_floor"), FLOOR_GOAL)
    report("what the empty card0 adds to brindlex",
           [(found["brindlex, empty card0"] - found["brindlex"]) * 1000 for found in rounds],
           DEVICE_NODE_GOAL_MS, " ms")
    each = ", ".join(f"{value:.2f}" for value in ratios("brindlex", "ffplay -an"))
    print(f"brindlex / ffplay -an: median "
          f"{statistics.median(ratios('brindlex', 'ffplay -an')):.2f} (rounds {each})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
