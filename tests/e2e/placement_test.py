#!/usr/bin/env python3
"""A new brindlex window is placed by the window manager, as Windows places a
window made at CW_USEDEFAULT: two instances under openbox, one started once the
other's window is managed, must not open on the same spot.

    placement_test.py --brindlex PATH --work-dir DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from xdisplay import XDisplay, Xvfb, end_process, wait_for

DEADLINE = 60
MANAGED_WITHIN = 20
ATTEMPTS = 3


def managed_rect(x, process):
    """The client rect of the process's window once openbox manages it (it is in
    _NET_CLIENT_LIST and has its frame), else None."""
    for window in x.managed_windows():
        if x.pid(window) == process.pid and x._property(window, b"_NET_FRAME_EXTENTS", 4):
            return x.client_rect(window)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brindlex", required=True)
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()
    folder = args.work_dir
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)  # no test.ogg: an empty window is enough
    private = tempfile.mkdtemp(prefix="brindlex-openbox-")
    processes = []
    with Xvfb(log_path=os.path.join(folder, "xvfb.log")) as xvfb, XDisplay(xvfb.display) as x:
        env = dict(xvfb.env(), XDG_CONFIG_HOME=private, XDG_CACHE_HOME=private)
        # Its check window is up before it handles map requests: a window mapped
        # in between was never managed (seen: SDL then waits for ever in
        # ShowWindow). Openbox runs the startup command once it is ready.
        started = os.path.join(folder, "openbox.started")
        with open(os.path.join(folder, "openbox.log"), "wb") as log:
            wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", f"touch {started}"],
                                  env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            if not wait_for(lambda: os.path.exists(started) and x.window_manager_running(),
                            DEADLINE):
                sys.exit("openbox did not start")
            rects = []
            for number in (1, 2):
                rect = None
                for _ in range(ATTEMPTS):
                    process = subprocess.Popen([args.brindlex], cwd=folder, env=xvfb.env(),
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
                    processes.append(process)
                    rect = wait_for(lambda p=process: managed_rect(x, p) or p.poll() is not None,
                                    MANAGED_WITHIN)
                    if rect is True:
                        sys.exit(f"window {number}: brindlex ended with {process.poll()}")
                    if rect:
                        break
                    # Seen about once in 30 runs on a loaded machine: openbox, started
                    # and ready, never manages the window, and SDL waits for its map.
                    seen = [(w, x.pid(w), x.client_rect(w)) for w in x.managed_windows()]
                    top = [(w, x.name(w), x.client_rect(w)) for w in x.top_level_windows()]
                    print(f"window {number}: not managed within {MANAGED_WITHIN} s (managed: "
                          f"{seen}; top-level: {top}); starting another", flush=True)
                    end_process(process)
                if not rect:
                    sys.exit(f"window {number}: never managed in {ATTEMPTS} attempts")
                rects.append(rect)
            width, height = x.screen_size()
            print(f"windows at {rects[0]} and {rects[1]} on a {width}x{height} screen")
            on_screen = all(r[0] >= 0 and r[1] >= 0 and r[0] + r[2] <= width and
                            r[1] + r[3] <= height for r in rects)
            if rects[0][:2] == rects[1][:2] or not on_screen:
                print("FAIL  the second window opens on the first's spot, or off the screen")
                sys.exit(1)
            print("ok    each window where the window manager placed it, on the screen")
        finally:
            for process in processes:
                end_process(process)
            end_process(wm)
            shutil.rmtree(private, ignore_errors=True)


if __name__ == "__main__":
    main()
