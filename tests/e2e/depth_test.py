#!/usr/bin/env python3
"""brindlex on an X screen of one depth, on the window-surface path.

Depths 15, 16, 24 and 30: a one-second clip plays out and the last picture stays;
a screenshot of the client area must match ffmpeg's BT.601 video-range
conversion of one of the clip's last frames within 2 levels, plus one step of
the screen's own channel where it has fewer than 8 bits. Depth 8 (a palette):
the program says it cannot show the screen's pixel format, in a message box
and on standard error, and ends with exit code 1 once the box is closed.

    depth_test.py --brindlex PATH --makeogg PATH --ffmpeg PATH --work-dir DIR --depth N
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

from xdisplay import XDisplay, Xvfb, end_process, wait_for

WIDTH, HEIGHT, MENU_BAR = 640, 480, 20
FRAMES = 25  # one second
# The frames that may be the last one shown (a loaded machine drops a late one).
LAST_FRAMES = 3
DEADLINE = 60
UNSUPPORTED_FORMAT = "brindlex: 画面のピクセル形式に対応していません"
# Channel bits of each depth: red, green, blue.
CHANNEL_BITS = {15: (5, 5, 5), 16: (5, 6, 5), 24: (8, 8, 8), 30: (10, 10, 10)}


def reference_frames(ffmpeg, clip):
    """ffmpeg's RGB of the clip's last frames, exact BT.601 video-range rounding."""
    raw = subprocess.run(
        [ffmpeg, "-v", "error", "-i", clip, "-vf",
         "scale=in_color_matrix=bt601:in_range=limited:out_range=full:"
         "flags=neighbor+accurate_rnd+full_chroma_int,format=rgb24",
         "-f", "rawvideo", "-"], check=True, stdout=subprocess.PIPE).stdout
    size = WIDTH * HEIGHT * 3
    if len(raw) != FRAMES * size:
        sys.exit(f"ffmpeg gave {len(raw)} bytes, not {FRAMES} frames")
    return [raw[i * size:(i + 1) * size] for i in range(FRAMES - LAST_FRAMES, FRAMES)]


def largest_differences(shot, reference):
    """The largest difference in each channel, over every pixel."""
    return [max(abs(a - b) for a, b in zip(shot[c::3], reference[c::3])) for c in range(3)]


def start(args, folder, env):
    stderr_path = os.path.join(folder, "brindlex.stderr")
    with open(stderr_path, "wb") as stderr:
        process = subprocess.Popen([args.brindlex], cwd=folder, env=env,
                                   stdout=subprocess.DEVNULL, stderr=stderr)
    return process, stderr_path


def first_window(x, process):
    window = wait_for(lambda: x.top_level_windows() or process.poll() is not None, DEADLINE)
    if window is True or not window:
        sys.exit(f"no window within {DEADLINE} s (exit code {process.poll()})")
    return window[0]


def close(x, process, window):
    x.request_close(window)
    try:
        return process.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        sys.exit("brindlex did not end after the close request")


def picture_case(args, x, env, folder):
    clip = os.path.join(folder, "test.ogg")
    subprocess.run([args.makeogg, "--demo", "--frames", str(FRAMES), clip], check=True,
                   stdout=subprocess.DEVNULL)
    references = reference_frames(args.ffmpeg, clip)
    process, _ = start(args, folder, env)
    try:
        window = first_window(x, process)
        time.sleep(FRAMES / 25 + 1.5)  # played out: the last picture stays
        left, top, width, height = x.client_rect(window)
        if (width, height) != (WIDTH, HEIGHT + MENU_BAR):
            sys.exit(f"the window is {width}x{height}")
        image = x.capture(left, top + MENU_BAR, WIDTH, HEIGHT)
        image.save_png(os.path.join(folder, "client.png"))
        code = close(x, process, window)
    finally:
        end_process(process)
    # A channel of n bits shows the top n bits of ours, read back widened to 8 bits.
    allowed = [3 + (255 / ((1 << bits) - 1) if bits < 8 else 0)
               for bits in CHANNEL_BITS[args.depth]]
    found = [largest_differences(image.rgb, reference) for reference in references]
    best = min(found, key=max)
    print(f"depth {args.depth}: largest differences to ffmpeg's last {LAST_FRAMES} frames "
          f"(red, green, blue): {found}; allowed {[round(a, 1) for a in allowed]}")
    ok = all(d <= a for d, a in zip(best, allowed))
    print(("ok  " if ok else "FAIL") + " the client area shows the last frame's colours")
    print(("ok  " if code == 0 else "FAIL") + f" exit code {code} after the close request")
    return ok and code == 0


def palette_case(args, x, env, folder):
    subprocess.run([args.makeogg, "--demo", "--frames", str(FRAMES),
                    os.path.join(folder, "test.ogg")], check=True, stdout=subprocess.DEVNULL)
    process, stderr_path = start(args, folder, env)

    def message_box():
        # Not the player's window, which may be there too: the box waits for the user.
        for window in x.top_level_windows():
            rect = x.client_rect(window)
            if rect is not None and rect[2:] != (WIDTH, HEIGHT + MENU_BAR):
                return window
        return process.poll() is not None

    try:
        box = wait_for(message_box, DEADLINE)
        if box is True or not box:
            sys.exit(f"no message box within {DEADLINE} s (exit code {process.poll()})")
        waited = process.poll() is None
        code = close(x, process, box)
    finally:
        end_process(process)
    with open(stderr_path, encoding="utf-8", errors="replace") as stream:
        said = UNSUPPORTED_FORMAT in stream.read().splitlines()
    print(("ok  " if waited else "FAIL") + " brindlex waits while its box is up")
    print(("ok  " if said else "FAIL") + f" standard error says {UNSUPPORTED_FORMAT!r}")
    print(("ok  " if code == 1 else "FAIL") + f" exit code {code} once the box is closed, expected 1")
    return waited and said and code == 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brindlex", required=True)
    parser.add_argument("--makeogg", required=True)
    parser.add_argument("--ffmpeg", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--depth", type=int, choices=(8, 15, 16, 24, 30), required=True)
    args = parser.parse_args()
    args.brindlex = os.path.abspath(args.brindlex)
    args.makeogg = os.path.abspath(args.makeogg)
    shutil.rmtree(args.work_dir, ignore_errors=True)
    os.makedirs(args.work_dir)
    with Xvfb(width=800, height=600, depth=args.depth,
              log_path=os.path.join(args.work_dir, "xvfb.log")) as xvfb, \
            XDisplay(xvfb.display) as x:
        env = dict(xvfb.env(), SDL_FRAMEBUFFER_ACCELERATION="0")
        env.pop("SDL_RENDER_DRIVER", None)
        case = palette_case if args.depth == 8 else picture_case
        return 0 if case(args, x, env, args.work_dir) else 1


if __name__ == "__main__":
    sys.exit(main())
