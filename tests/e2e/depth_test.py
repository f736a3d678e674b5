#!/usr/bin/env python3
"""brindlex on an X screen of one depth, on the window-surface path.

Depths 15, 16, 24 and 30: a one-second clip plays out and its last picture
stays: once the client area shows the last frame's number, a screenshot of it
must match ffmpeg's BT.601 video-range conversion of that frame within 2
levels, plus one step of the screen's own channel where it has fewer than 8
bits. Depth 8 (a palette): the program says it cannot show the screen's pixel
format, in a message box and on standard error, and ends with exit code 1 once
the box is closed. The menu bar shows its text, and a click on its first title
opens the pop-up over the picture. --no-shm and --shm-unreachable play as on a
remote server; --resize makes the window larger while it plays.

    depth_test.py --brindlex PATH --makeogg PATH --ffmpeg PATH --work-dir DIR --depth N
        [--no-shm | --shm-unreachable | --resize]
"""

import argparse
import os
import shutil
import subprocess
import sys

from e2e_test import BAND_HEIGHT, read_frame_number
from xdisplay import XDisplay, Xvfb, end_process, wait_for

WIDTH, HEIGHT, MENU_BAR = 640, 480, 20
FRAMES = 25  # one second
DEADLINE = 60
UNSUPPORTED_FORMAT = "brindlex: 画面のピクセル形式に対応していません"
# Channel bits of each depth: red, green, blue.
CHANNEL_BITS = {15: (5, 5, 5), 16: (5, 6, 5), 24: (8, 8, 8), 30: (10, 10, 10)}
# --resize: the window moved to the screen's corner and its client area made this size.
RESIZED_AT, RESIZED = (8, 8), (720, 560)
MENU_GREY = (240, 240, 240)


def last_frame_reference(ffmpeg, clip):
    """ffmpeg's RGB of the clip's last frame, exact BT.601 video-range rounding."""
    raw = subprocess.run(
        [ffmpeg, "-v", "error", "-i", clip, "-vf",
         "scale=in_color_matrix=bt601:in_range=limited:out_range=full:"
         "flags=neighbor+accurate_rnd+full_chroma_int,format=rgb24",
         "-f", "rawvideo", "-"], check=True, stdout=subprocess.PIPE).stdout
    size = WIDTH * HEIGHT * 3
    if len(raw) != FRAMES * size:
        sys.exit(f"ffmpeg gave {len(raw)} bytes, not {FRAMES} frames")
    return raw[(FRAMES - 1) * size:]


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


def resized_window(x, window):
    """Moves and resizes the window as a window manager would; its new client rect."""
    x.move(window, *RESIZED_AT)
    x.resize(window, RESIZED[0], RESIZED[1] + MENU_BAR)
    wanted = (*RESIZED_AT, RESIZED[0], RESIZED[1] + MENU_BAR)
    rect = wait_for(lambda: x.client_rect(window) == wanted, DEADLINE)
    if not rect:
        sys.exit(f"the window is {x.client_rect(window)} after the resize, not {wanted}")
    return wanted


def allowed_differences(depth):
    """2 levels and rounding, plus one step of a channel of n < 8 bits: the screen shows
    the top n bits of ours, read back widened to 8 bits."""
    return [3 + (255 / ((1 << bits) - 1) if bits < 8 else 0) for bits in CHANNEL_BITS[depth]]


def bar_checks(x, rect, allowed):
    """The bar spans the window's width (a resized one's new width): its right end is
    the menu's grey."""
    left, top, width, _ = rect
    end = x.capture(left + width - 40, top, 40, MENU_BAR - 2)
    colours = {end.pixel(px, py) for py in range(end.y, end.y + end.height)
               for px in range(end.x, end.x + end.width)}
    ok = all(all(abs(c - g) <= a for c, g, a in zip(colour, MENU_GREY, allowed))
             for colour in colours)
    print(("ok  " if ok else "FAIL") + f" the bar's right end is the menu's grey "
          f"(colours {sorted(colours)[:4]})")
    return ok


def count_pixels(image, test):
    return sum(1 for py in range(image.y, image.y + image.height)
               for px in range(image.x, image.x + image.width) if test(image.pixel(px, py)))


def menu_checks(x, env, rect, allowed):
    """The bar's first title shows its dark text, and a click on it opens its pop-up
    over the picture: the item's dark text on the menu's grey."""
    left, top, _, _ = rect

    def dark(pixel):
        return max(pixel) < 100

    def grey(pixel):
        return all(abs(c - g) <= a for c, g, a in zip(pixel, MENU_GREY, allowed))

    heading = {"text": 0, "ground": 0}

    def title_drawn():  # polled: the bar is a plain strip until the font search has ended
        image = x.capture(left + 2, top + 2, 60, MENU_BAR - 4)
        heading.update(text=count_pixels(image, dark), ground=count_pixels(image, grey))
        return heading["text"] > 20 and heading["ground"] > 60 * (MENU_BAR - 4) // 2

    title = wait_for(title_drawn, DEADLINE)
    print(("ok  " if title else "FAIL") + f" the bar's first title has its dark text on the "
          f"menu's grey ({heading['text']} dark and {heading['ground']} grey pixels)")
    subprocess.run(["xdotool", "mousemove", str(left + 20), str(top + MENU_BAR // 2), "click",
                    "1"], env=env, check=True)
    seen = {"grey": 0, "dark": 0}

    def popup_shown():
        item = x.capture(left + 30, top + MENU_BAR + 3, 120, 22)
        seen["grey"], seen["dark"] = count_pixels(item, grey), count_pixels(item, dark)
        return seen["grey"] > 120 * 22 // 2 and seen["dark"] > 40

    popup = wait_for(popup_shown, DEADLINE)
    print(("ok  " if popup else "FAIL") + f" a click on the title opens its pop-up over the "
          f"picture ({seen['grey']} grey and {seen['dark']} dark pixels where its item is)")
    return title and popup


def picture_case(args, x, env, folder):
    clip = os.path.join(folder, "test.ogg")
    subprocess.run([args.makeogg, "--demo", "--frames", str(FRAMES), clip], check=True,
                   stdout=subprocess.DEVNULL)
    reference = last_frame_reference(args.ffmpeg, clip)
    process, _ = start(args, folder, env)
    try:
        window = first_window(x, process)
        if args.resize:
            left, top, width, height = resized_window(x, window)
        else:
            left, top, width, height = x.client_rect(window)
            if (width, height) != (WIDTH, HEIGHT + MENU_BAR):
                sys.exit(f"the window is {width}x{height}")
        # Played out: the last picture stays. Polled until all of it is there: a
        # picture sent without MIT-SHM reaches the server in strips, and a busy
        # machine can hold the last ones back a while.
        allowed = allowed_differences(args.depth)
        seen = {"frame": None, "differences": None}

        def last_frame_shown():
            band = x.capture(left, top + MENU_BAR, WIDTH, BAND_HEIGHT)
            seen["frame"] = read_frame_number(band, left, top + MENU_BAR)
            if seen["frame"] != FRAMES - 1:
                return False
            seen["image"] = x.capture(left, top + MENU_BAR, WIDTH, HEIGHT)
            seen["differences"] = largest_differences(seen["image"].rgb, reference)
            return all(d <= a for d, a in zip(seen["differences"], allowed))

        shown = wait_for(last_frame_shown, DEADLINE, interval=0.05)
        x.capture(left, top + MENU_BAR, WIDTH, HEIGHT).save_png(os.path.join(folder, "client.png"))
        bar_ok = bar_checks(x, (left, top, width, height), allowed)
        bar_ok = menu_checks(x, env, (left, top, width, height), allowed) and bar_ok
        code = close(x, process, window)
    finally:
        end_process(process)
    print(f"depth {args.depth}: largest differences to ffmpeg's last frame (red, green, blue): "
          f"{seen['differences']}; allowed {[round(a, 1) for a in allowed]}")
    print(("ok  " if shown else "FAIL") + f" the client area shows the last frame, "
          f"{FRAMES - 1}, in its colours within {DEADLINE} s (last seen: frame {seen['frame']}, "
          f"differences {seen['differences']}; client.png)")
    print(("ok  " if code == 0 else "FAIL") + f" exit code {code} after the close request")
    return shown and bar_ok and code == 0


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
    parser.add_argument("--no-shm", action="store_true", help="an X server without MIT-SHM")
    parser.add_argument("--shm-unreachable", action="store_true",
                        help="MIT-SHM, but the server in an IPC namespace of its own: "
                        "it cannot attach brindlex's segments")
    parser.add_argument("--resize", action="store_true",
                        help=f"the window resized to {RESIZED[0]}x{RESIZED[1]} while it plays")
    args = parser.parse_args()
    args.brindlex = os.path.abspath(args.brindlex)
    args.makeogg = os.path.abspath(args.makeogg)
    shutil.rmtree(args.work_dir, ignore_errors=True)
    os.makedirs(args.work_dir)
    with Xvfb(width=800, height=600, depth=args.depth,
              log_path=os.path.join(args.work_dir, "xvfb.log"),
              arguments=["-extension", "MIT-SHM"] if args.no_shm else [],
              launcher=["unshare", "--ipc"] if args.shm_unreachable else []) as xvfb, \
            XDisplay(xvfb.display) as x:
        env = dict(xvfb.env(), SDL_FRAMEBUFFER_ACCELERATION="0")
        env.pop("SDL_RENDER_DRIVER", None)
        case = palette_case if args.depth == 8 else picture_case
        return 0 if case(args, x, env, args.work_dir) else 1


if __name__ == "__main__":
    sys.exit(main())
