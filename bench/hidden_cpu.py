#!/usr/bin/env python3
"""CPU of brindlex while nobody can see its window, against while it is in view.

Three brindlex play one clip at the same time, each on its own Xvfb: one in
view and one minimised (xdotool windowminimize), both under openbox, and one
unmapped (xdotool windowunmap) on a server without a window manager. From one
second after both are hidden, the CPU of each player and of its X server
(playback_cpu's counting) is taken over the same stretch, once a round; prints
minimised / in view and unmapped / in view (players with their X servers, and
the players alone), and their ranges.

    hidden_cpu.py --brindlex PATH --clip FILE.ogg --seconds N [--rounds N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from playback_cpu import Run, clip_folder, cpu_seconds, load_average  # noqa: E402
from xdisplay import XDisplay, Xvfb, end_process, wait_for  # noqa: E402

GOAL = 0.75
DEADLINE_SECONDS = 30


def xdotool(xvfb, *arguments):
    return subprocess.run(["xdotool", *arguments], env=xvfb.env(), check=True,
                          capture_output=True, text=True, timeout=DEADLINE_SECONDS).stdout


def start_window_manager(xvfb, private):
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL,
                          env=dict(xvfb.env(), XDG_CONFIG_HOME=private, XDG_CACHE_HOME=private))
    with XDisplay(xvfb.display) as x:
        if not wait_for(x.window_manager_running, DEADLINE_SECONDS):
            end_process(wm)
            sys.exit("openbox did not start")
    return wm


def split_cpu(run):
    """CPU seconds so far of the player and of its X server."""
    return cpu_seconds(run.process.pid), cpu_seconds(run.xvfb.process.pid)


def window_of(run):
    """The player's top-level window, once it is in view."""
    found = xdotool(run.xvfb, "search", "--sync", "--onlyvisible", "--pid",
                    str(run.process.pid)).split()
    return found[0]


def play_round(args, folder, private):
    """CPU seconds over the same stretch of {in view, minimised, unmapped}."""
    servers = [Xvfb() for _ in range(3)]
    managers, runs = [], []
    try:
        managers = [start_window_manager(server, private) for server in servers[:2]]
        brindlex = [os.path.abspath(args.brindlex)]
        runs = [Run(name, brindlex, folder, server)
                for name, server in zip(("in view", "minimised", "unmapped"), servers)]
        windows = [window_of(run) for run in runs]
        xdotool(runs[1].xvfb, "windowminimize", "--sync", windows[1])
        xdotool(runs[2].xvfb, "windowunmap", "--sync", windows[2])
        for run in runs[1:]:
            shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(run.process.pid)], env=run.xvfb.env(),
                                   capture_output=True, text=True).stdout.split()
            if shown:
                sys.exit(f"the {run.name} window is still in view")
        time.sleep(1)
        for run in runs:
            run.check()
        before = [split_cpu(run) for run in runs]
        time.sleep(args.seconds)
        for run in runs:
            run.check()
        return {run.name: tuple(now - then for now, then in zip(split_cpu(run), start))
                for run, start in zip(runs, before)}
    finally:
        for run in runs:
            run.stop()
        for wm in managers:
            end_process(wm)
        for server in servers:
            server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brindlex", required=True)
    parser.add_argument("--clip", required=True)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="brindlex-hidden-")
    print(f"start: {load_average()}")
    rounds = []
    try:
        folder = clip_folder(work, args.clip)
        private = os.path.join(work, "openbox")
        os.makedirs(private)
        for number in range(1, args.rounds + 1):
            found = play_round(args, folder, private)
            rounds.append(found)
            print(f"round {number} of {args.rounds}: CPU over {args.seconds:g} s, player + X "
                  f"server: " + ", ".join(f"{name} {player:.2f} + {x:.2f} s"
                                          for name, (player, x) in found.items())
                  + f"; {load_average()}")
            for name in ("minimised", "unmapped"):
                print(f"  {name} / in view: {sum(found[name]) / sum(found['in view']):.3f} "
                      f"(the player alone {found[name][0] / found['in view'][0]:.3f})")
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"over {args.rounds} rounds, min / median / max; end: {load_average()}")
    for name in ("minimised", "unmapped"):
        values = [sum(found[name]) / sum(found["in view"]) for found in rounds]
        met = sum(value <= GOAL for value in values)
        print(f"  {name} / in view: {min(values):.3f} / {statistics.median(values):.3f} / "
              f"{max(values):.3f} (goal <= {GOAL}: met in {met} of {len(values)} rounds)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
