#!/usr/bin/env python3
"""brindlex end to end in a real X server (a private Xvfb, no window manager).

One case a run, named by --case: playing a generated demo clip, its frame number
and colours read back from screenshots of the screen, moving and closing the
window ("playing"); the menu bar with the mouse and the keyboard (xdotool;
"menu", "menu_keys"); a clip with a damaged Theora header, a folder without
test.ogg, a test.ogg that is /dev/zero or a FIFO without a writer, a clip
followed by a long hole of zeros, and a machine without a Japanese font; the X
server killed under the player, while it plays and once it has played out; and
brindlex started where no display answers.

    e2e_test.py --brindlex PATH --makeogg PATH --work-dir DIR --path surface|texture --case NAME

--path forces the present path through SDL's variables: the window surface
(SDL_FRAMEBUFFER_ACCELERATION=0; no OpenGL may be loaded then) or textures on
the OpenGL renderer (SDL_RENDER_DRIVER=opengl, llvmpipe under Xvfb).

Screenshots and logs stay in DIR. Every wait polls for what it expects against
a deadline, so a loaded machine only makes the test slower; a check that times
out says what it saw last.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

from xdisplay import XDisplay, Xvfb, wait_for

# The picture (tools/FramePattern.h) for 640x480: a band of 16 cells of 40 px in
# rows [0, 80) carrying the frame number, most significant bit first; the red
# patch in x [0, 320) and the blue one in x [320, 640), rows [80, 320).
WIDTH, HEIGHT = 640, 480
# The menu bar above the client area: the X window is taller by its height.
MENU_BAR = 20
BAND_HEIGHT, CELL_WIDTH, CELLS = 80, 40, 16
PATCH_TOP, PATCH_BOTTOM, PATCH_SPLIT = 80, 320, 320
FPS = 25
CLIP_SECONDS = 8  # longer than the part of the test that needs a moving picture

# Frame numbers read from two screenshots must match the time between them
# within this many frames: one for each reading's rounding down to a frame, one
# for a picture that reached the screen late on a busy machine.
FRAME_TOLERANCE = 3

# Beside busy processes (tests/busy.sh sets BRINDLEX_BUSY) the player may stall for
# a moment and then drop frames to get back to the timeline: a screenshot may then
# be this far behind it, but never ahead of it.
BUSY = os.environ.get("BRINDLEX_BUSY") == "1"
LONGEST_STALL = 1.0 if BUSY else 0.0

# How often the window is looked for, and the longest time from the window's
# appearance to the start of playback (a fraction of a second on a busy machine).
WINDOW_POLL = 0.01
LONGEST_SETUP = 1.5

# Generous deadlines: a two-core machine running the other tests in parallel.
WINDOW_DEADLINE = 60
PICTURE_DEADLINE = 60
EXIT_DEADLINE = 30

DAMAGED_HEADER_MESSAGE = "brindlex: Error parsing Theora stream headers; 不正なストリーム？"

# A close request must end the program within this, whatever test.ogg holds.
CLOSE_ANSWERED_WITHIN = 1.0

failures = []


def log(text):
    print(text, flush=True)


def check(condition, what):
    log(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)
    return condition


class Fatal(Exception):
    """A failure after which the rest of a case cannot run."""


def run_checks(description, run):
    """The main of a test script of its own: --brindlex, --makeogg and --work-dir (made
    anew), run(args), then the tally; exits with 1 when a check failed."""
    parser = argparse.ArgumentParser(description=description)
    for option in ("--brindlex", "--makeogg", "--work-dir"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work_dir, ignore_errors=True)
    os.makedirs(args.work_dir)
    try:
        run(args)
    except Fatal:
        pass  # already reported
    log(f"{len(failures)} check(s) failed" if failures else "all checks passed")
    sys.exit(1 if failures else 0)


def require(condition, what):
    if not check(condition, what):
        raise Fatal(what)


def luma(rgb):
    r, g, b = rgb
    return 0.299 * r + 0.587 * g + 0.114 * b


def mean_colour(image, left, top, right, bottom, step=8):
    """Mean (r, g, b) over screen rectangle [left, right) x [top, bottom)."""
    samples = [image.pixel(x, y) for y in range(top, bottom, step) for x in range(left, right, step)]
    samples = [s for s in samples if s is not None]
    if not samples:
        return (0, 0, 0)
    return tuple(sum(s[c] for s in samples) / len(samples) for c in range(3))


def read_frame_number(image, origin_x, origin_y):
    """The number in the band of a picture whose top-left is at (origin_x, origin_y);
    None unless every cell is clearly dark or light."""
    number = 0
    for cell in range(CELLS):
        # The cell's interior: coding and chroma blur its edges.
        left = origin_x + cell * CELL_WIDTH + 8
        level = luma(mean_colour(image, left, origin_y + 16, left + CELL_WIDTH - 16,
                                 origin_y + BAND_HEIGHT - 16, step=4))
        if level > 160:
            number = number * 2 + 1
        elif level < 96:
            number = number * 2
        else:
            return None
    return number


def is_red(rgb):
    return rgb[0] > 180 and rgb[1] < 90 and rgb[2] < 90


def is_blue(rgb):
    return rgb[2] > 180 and rgb[0] < 90 and rgb[1] < 90


def first_column(image, y, start, stop, test):
    """First x in range(start, stop) (either direction) whose pixel passes test."""
    step = 1 if stop >= start else -1
    for x in range(start, stop, step):
        pixel = image.pixel(x, y)
        if pixel is not None and test(pixel):
            return x
    return None


def first_row(image, x, start, stop, test):
    for y in range(start, stop):
        pixel = image.pixel(x, y)
        if pixel is not None and test(pixel):
            return y
    return None


def check_picture(image, rect, label):
    """The picture fills the client area from its top-left corner, red left of
    blue. Returns the frame number shown, or None."""
    x, y, width, height = rect
    red = mean_colour(image, x + 40, y + PATCH_TOP + 40, x + PATCH_SPLIT - 40, y + PATCH_BOTTOM - 40)
    blue = mean_colour(image, x + PATCH_SPLIT + 40, y + PATCH_TOP + 40, x + WIDTH - 40,
                       y + PATCH_BOTTOM - 40)
    check(is_red(red), f"{label}: left patch is red (mean RGB {fmt(red)})")
    check(is_blue(blue), f"{label}: right patch is blue (mean RGB {fmt(blue)})")

    # Edges of the picture, found from outside in; the screenshot has a margin
    # of black root window around the client area where the screen allows.
    row = y + (PATCH_TOP + PATCH_BOTTOM) // 2
    left = first_column(image, row, x - 12, x + 60, is_red)
    right = first_column(image, row, x + width + 12, x + width - 60, is_blue)
    split = first_column(image, row, x + PATCH_SPLIT - 40, x + PATCH_SPLIT + 40, is_blue)
    patch_top = first_row(image, x + PATCH_SPLIT // 2, y + 40, y + 120, is_red)
    # The band's top, in its first cell (dark for any frame number below 2^15:
    # luma 32, about RGB 19), neither the black root window, the menu bar's last
    # rows nor a white brush.
    band_top = first_row(image, x + CELL_WIDTH // 2, y - 3, y + 40, lambda p: 8 < luma(p) < 60)
    # Coding blurs an edge by a sample or two; a misplaced picture is off by more.
    check(near(left, x, 2) and near(right, x + WIDTH - 1, 2),
          f"{label}: picture spans x {left}..{right}, client area {x}..{x + width - 1}")
    check(near(split, x + PATCH_SPLIT, 2), f"{label}: red/blue split at x {split}, "
          f"expected {x + PATCH_SPLIT}")
    check(near(band_top, y, 1) and near(patch_top, y + PATCH_TOP, 2),
          f"{label}: band starts at y {band_top} and patches at y {patch_top}, client area at "
          f"y {y}")
    number = read_frame_number(image, x, y)
    check(number is not None, f"{label}: frame number readable in the band ({number})")
    return number


def near(value, expected, tolerance):
    return value is not None and abs(value - expected) <= tolerance


def fmt(rgb):
    return "(" + ", ".join(f"{c:.0f}" for c in rgb) + ")"


LEAK_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")


def sanitizer_env(env):
    """A sanitizer build reports leaks at exit; those of outside libraries are suppressed."""
    options = [o for o in env.get("LSAN_OPTIONS", "").split(":") if o]
    return dict(env, LSAN_OPTIONS=":".join(options + [f"suppressions={LEAK_SUPPRESSIONS}",
                                                       "print_suppressions=0"]))


def start_brindlex(args, folder, display_env, name):
    stdout = open(os.path.join(folder, f"{name}.stdout"), "wb")
    stderr_path = os.path.join(folder, f"{name}.stderr")
    stderr = open(stderr_path, "wb")
    started = time.monotonic()
    process = subprocess.Popen([args.brindlex], cwd=folder, env=sanitizer_env(display_env),
                               stdout=stdout, stderr=stderr)
    stdout.close()
    stderr.close()
    return process, started, stderr_path


def main_window_of(x, process):
    """The top-level window whose _NET_WM_PID is the process."""
    windows = [w for w in x.top_level_windows() if x.pid(w) == process.pid]
    return windows[0] if windows else None


def client_of(window_rect):
    """The client area of the player's window: below the menu bar."""
    x, y, width, height = window_rect
    return (x, y + MENU_BAR, width, height - MENU_BAR)


def player_window_rect(x, window, label, menu=True):
    rect = x.client_rect(window)
    size = (WIDTH, HEIGHT + (MENU_BAR if menu else 0))
    require(rect is not None and rect[2:] == size,
            f"{label}: window is {size[0]}x{size[1]}" +
            (f", a {MENU_BAR} px menu bar over the {WIDTH}x{HEIGHT} client area" if menu else "") +
            f" (got {rect})")
    return rect


def xdotool(env, *arguments):
    subprocess.run(["xdotool", *[str(a) for a in arguments]], check=True, env=env)


MENU_GREY = (240, 240, 240)
HIGHLIGHT = (0, 120, 215)


def near_colour(rgb, expected, tolerance=4):
    return all(abs(c - e) <= tolerance for c, e in zip(rgb, expected))


def check_menu_bar(image, window_rect, label):
    """The bar fills the window's top rows: the menu's grey, with the titles' dark
    text at its left and nothing right of them. check_picture shows that the
    picture starts below it."""
    wx, wy, width, _ = window_rect
    right = mean_colour(image, wx + WIDTH // 2, wy, wx + width, wy + MENU_BAR, step=2)
    check(near_colour(right, MENU_GREY, 1), f"{label}: the bar's right half is the menu's grey "
          f"(mean RGB {fmt(right)})")
    last_rows = mean_colour(image, wx, wy + MENU_BAR - 2, wx + width, wy + MENU_BAR, step=1)
    check(near_colour(last_rows, MENU_GREY, 1), f"{label}: the bar's last rows are the menu's "
          f"grey, no picture on them (mean RGB {fmt(last_rows)})")
    dark = title_text_pixels(image, window_rect)
    check(dark > 40, f"{label}: title text at the bar's left ({dark} dark pixels)")


def title_text_pixels(image, window_rect):
    """Dark pixels at the bar's left, where its titles are."""
    wx, wy = window_rect[:2]
    return sum(1 for py in range(wy, wy + MENU_BAR) for px in range(wx, wx + 160)
               if (p := image.pixel(px, py)) is not None and luma(p) < 100)


def start_playing(args, x, env, folder, label):
    """brindlex playing the demo clip: the process, its window, the window's rect."""
    subprocess.run([args.makeogg, "--demo", "--seconds", str(CLIP_SECONDS),
                    os.path.join(folder, "test.ogg")], check=True)
    process, _, _ = start_brindlex(args, folder, env, "brindlex")
    window = wait_for_window(x, process, lambda: main_window_of(x, process))
    window_rect = player_window_rect(x, window, label)
    client = client_of(window_rect)

    def playing():
        # The picture, not the brush or a new overlay's black: a red patch and a number.
        image = x.capture(client[0], client[1], WIDTH, PATCH_TOP + 60)
        patch = image.pixel(client[0] + 100, client[1] + PATCH_TOP + 40)
        return patch is not None and is_red(patch) and read_frame_number(image, *client[:2])

    require(wait_for(playing, PICTURE_DEADLINE), f"{label}: a moving picture shows")
    return process, window, window_rect


def frame_now(x, client):
    image = x.capture(client[0], client[1], WIDTH, PATCH_TOP + 60)
    return read_frame_number(image, client[0], client[1])


def exit_code_within(process, label):
    try:
        return process.wait(EXIT_DEADLINE)
    except subprocess.TimeoutExpired:
        require(False, f"{label}: brindlex still running {EXIT_DEADLINE} s later")


def focus(env, window):
    """Keyboard focus on the window, as a click on its caption would give."""
    xdotool(env, "windowfocus", "--sync", window)


def keys_until(env, keys, shown, what):
    """Types keys until shown() holds. SDL takes the keyboard focus a moment after the
    X server gives it and drops keys until then, so a try whose effect does not show
    is undone with Escape and typed again, with longer waits, until the deadline."""
    deadline = time.monotonic() + PICTURE_DEADLINE
    wait = 1.0
    while True:
        xdotool(env, "key", *keys)
        if wait_for(shown, min(wait, max(0.0, deadline - time.monotonic()))):
            return check(True, what)
        if time.monotonic() >= deadline:
            return require(False, f"{what}: not within {PICTURE_DEADLINE} s")
        xdotool(env, "key", "Escape", "Escape")
        wait *= 2


def title_highlighted(x, window_rect, title_x):
    """Whether the bar's title at title_x px from the window's left is highlighted."""
    at = (window_rect[0] + title_x, window_rect[1] + 2)
    return near_colour(x.capture(*at, 1, 1).pixel(*at), HIGHLIGHT)


# ヘルプ starts about 80 px from the bar's left; its padding is highlighted while open.
HELP_TITLE_X = 84


def wait_for_frame(x, client, folder, wanted, label):
    """Polls the band until it shows frame wanted (or, for a callable, a frame it
    accepts); says the last frame seen and keeps its screenshot otherwise."""
    seen = []

    def shown():
        seen[:] = [frame_now(x, client)]
        return seen[0] is not None and (wanted(seen[0]) if callable(wanted) else
                                        seen[0] == wanted)

    if wait_for(shown, PICTURE_DEADLINE, interval=0.05):
        return seen[0]
    shot(x, client, folder, "last-seen")
    name = "a moving picture" if callable(wanted) else f"frame {wanted}"
    require(False, f"{label}: {name} shows within {PICTURE_DEADLINE} s (last seen: frame "
            f"{seen[0]}, in last-seen.png)")


def plain_colours(x, rect, folder, name):
    image = shot(x, rect, folder, name)
    return {image.pixel(px, py) for py in range(rect[1], rect[1] + rect[3], 4)
            for px in range(rect[0], rect[0] + rect[2], 4)}


def wait_until_plain(x, rect, folder, name, label):
    """Polls until the rectangle is one plain colour (the window may be mapped a moment
    before it is first drawn); says what it saw last."""
    seen = [set()]

    def plain():
        seen[0] = plain_colours(x, rect, folder, name)
        return len(seen[0]) == 1

    return check(wait_for(plain, PICTURE_DEADLINE),
                 f"{label}: one plain colour within {PICTURE_DEADLINE} s (last seen: "
                 f"{len(seen[0])} colours, e.g. {sorted(seen[0])[:3]}, in {name}.png)")


def case_menu_bar(args, x, env, folder):
    process, window, window_rect = start_playing(args, x, env, folder, "menu")
    wx, wy = window_rect[:2]
    client = client_of(window_rect)
    try:
        # The bar is a plain strip until the font search has ended: its titles are polled for.
        shots = []

        def titles_drawn():
            shots[:] = [x.capture(wx - 16, wy - 16, WIDTH + 32, HEIGHT + MENU_BAR + 32)]
            return title_text_pixels(shots[0], window_rect) > 40

        wait_for(titles_drawn, PICTURE_DEADLINE)
        image = shots[0]
        image.save_png(os.path.join(folder, "menu-bar.png"))
        check_menu_bar(image, window_rect, "menu")
        check_picture(image, client, "menu")

        # Alt, H, A chooses the about item: it has no handler, so playing goes on.
        focus(env, window)
        keys_until(env, ["alt", "h"], lambda: title_highlighted(x, window_rect, HELP_TITLE_X),
                   "menu: Alt, H opens ヘルプ")
        xdotool(env, "key", "a")
        check(wait_for(lambda: not title_highlighted(x, window_rect, HELP_TITLE_X),
                       PICTURE_DEADLINE), "menu: A chooses the item and closes the menu")
        before = frame_now(x, client)
        # Polled: a slow build drops late frames, so the next picture may take a while.
        after = wait_for(lambda: (n := frame_now(x, client)) is not None and before is not None
                         and n > before and n, PICTURE_DEADLINE)
        check(process.poll() is None, "menu: Alt, H, A leaves brindlex running")
        check(bool(after), f"menu: after Alt, H, A the picture goes on (frame {before}, then "
              f"{after or frame_now(x, client)})")
        windows = [w for w in x.top_level_windows() if x.pid(w) == process.pid]
        check(len(windows) == 1, f"menu: no dialog opens ({len(windows)} windows)")
        check(near_colour(x.capture(wx + 2, wy + 10, 1, 1).pixel(wx + 2, wy + 10), MENU_GREY),
              "menu: the menu is closed again")

        # The mouse: "ファイル" opens its pop-up over the picture.
        xdotool(env, "mousemove", wx + 20, wy + MENU_BAR // 2, "click", "1")
        popup_corner = (wx + 8, wy + MENU_BAR + 8)

        def popup_shown():
            shot = x.capture(wx - 16, wy - 16, WIDTH + 32, HEIGHT + MENU_BAR + 32)
            corner = mean_colour(shot, popup_corner[0], popup_corner[1], popup_corner[0] + 16,
                                 popup_corner[1] + 12, step=2)
            return shot if near_colour(corner, MENU_GREY, 2) else None

        shot = wait_for(popup_shown, PICTURE_DEADLINE)
        require(shot, "menu: a click on ファイル opens its pop-up over the picture")
        shot.save_png(os.path.join(folder, "menu-open.png"))
        title = shot.pixel(wx + 2, wy + MENU_BAR // 2)
        check(near_colour(title, HIGHLIGHT), f"menu: the open title is highlighted ({title})")
        dark = sum(1 for py in range(wy + MENU_BAR + 3, wy + MENU_BAR + 25)
                   for px in range(wx + 30, wx + 150)
                   if (p := shot.pixel(px, py)) is not None and luma(p) < 100)
        check(dark > 40, f"menu: the item's text is drawn ({dark} dark pixels)")

        # "アプリケーションの終了" ends the program with 0.
        xdotool(env, "mousemove", wx + 60, wy + MENU_BAR + 14, "click", "1")
        code = exit_code_within(process, "menu: after アプリケーションの終了")
        check(code == 0, f"menu: アプリケーションの終了 ends brindlex with exit code {code}, "
              "expected 0")
    finally:
        stop(process)


def case_menu_keys(args, x, env, folder):
    # Alt+H opens a pop-up and the picture goes on under it (the menu is not modal here,
    # as it is on Windows); Alt, F, X: the keyboard reaches the menu, and its exit item
    # ends the program.
    process, window, window_rect = start_playing(args, x, env, folder, "menu keys")
    client = client_of(window_rect)
    try:
        focus(env, window)
        keys_until(env, ["alt+h"], lambda: title_highlighted(x, window_rect, HELP_TITLE_X),
                   "menu keys: Alt+H opens ヘルプ")
        # The band's right half, clear of the pop-up: its last cells change every frame.
        band = (client[0] + WIDTH // 2, client[1], WIDTH // 2, BAND_HEIGHT)
        first = x.capture(*band)
        changed = wait_for(lambda: x.capture(*band).rgb != first.rgb, PICTURE_DEADLINE)
        check(changed, "menu keys: the picture goes on under the pop-up Alt+H opened")
        xdotool(env, "key", "Escape", "Escape")
        xdotool(env, "key", "alt", "f", "x")
        code = exit_code_within(process, "menu keys: after Alt, F, X")
        check(code == 0, f"menu keys: Alt, F, X ends brindlex with exit code {code}, expected 0")
    finally:
        stop(process)


def wait_for_window(x, process, find):
    window = wait_for(lambda: find() or process.poll() is not None, WINDOW_DEADLINE,
                      interval=WINDOW_POLL / 2)
    if window is True:
        require(False, f"brindlex exited with {process.returncode} before showing a window")
    require(window, f"a window appears within {WINDOW_DEADLINE} s")
    return window


def close_and_check_exit(x, process, window, expected_code, label):
    x.request_close(window)
    try:
        code = process.wait(EXIT_DEADLINE)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        require(False,
                f"{label}: brindlex still running {EXIT_DEADLINE} s after the close request")
    check(code == expected_code, f"{label}: exit code {code} after the close request, "
          f"expected {expected_code}")


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait()


def shot(x, rect, folder, name):
    """Screenshot of the client area and a margin of 16 px around it."""
    cx, cy, width, height = rect
    image = x.capture(cx - 16, cy - 16, width + 32, height + 32)
    image.save_png(os.path.join(folder, name + ".png"))
    return image


def opengl_loaded(pid):
    """Whether the process has an OpenGL library or a Mesa driver mapped."""
    with open(f"/proc/{pid}/maps") as maps:
        return any("libGL" in line or "_dri.so" in line for line in maps)


def path_env(env, path):
    env = {k: v for k, v in env.items()
           if k not in ("SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION")}
    if path == "surface":
        env["SDL_FRAMEBUFFER_ACCELERATION"] = "0"
    else:
        env["SDL_RENDER_DRIVER"] = "opengl"
    return env


def case_playing(args, x, env, folder):
    subprocess.run([args.makeogg, "--demo", "--seconds", str(CLIP_SECONDS),
                    os.path.join(folder, "test.ogg")], check=True)
    process, launched, _ = start_brindlex(args, folder, env, "brindlex")
    try:
        window = wait_for_window(x, process, lambda: main_window_of(x, process))
        seen = time.monotonic()
        log(f"window seen {seen - launched:.3f} s after launch")
        rect = client_of(player_window_rect(x, window, "playing"))

        # When playback starts is known only within bounds: after the window is
        # mapped (SDL waits for the map before the program goes on, and the window
        # is seen within a poll of it), and no later than the first moving
        # picture's frame time before it was seen (frame 0 reads as no number).
        def first_picture():
            image = x.capture(rect[0], rect[1], WIDTH, PATCH_TOP + 60)
            # Not the white window before the overlay shows: a coloured patch.
            r, g, b = image.pixel(rect[0] + 100, rect[1] + PATCH_TOP + 40)
            if max(r, g, b) - min(r, g, b) < 100:
                return None
            number = read_frame_number(image, rect[0], rect[1])
            return (image, number) if number else None

        found = wait_for(first_picture, PICTURE_DEADLINE, interval=0.005)
        require(found, f"a frame number above 0 shows within {PICTURE_DEADLINE} s")
        earliest_start = seen - WINDOW_POLL
        latest_start = found[0].taken_before - found[1] / FPS
        log(f"frame {found[1]} first seen {found[0].taken_before - launched:.3f} s after launch: "
            f"playback started {earliest_start - launched:.3f} to {latest_start - launched:.3f} s "
            f"after launch")
        check(latest_start >= earliest_start - FRAME_TOLERANCE / FPS,
              "the first moving picture is not ahead of its time")
        check(latest_start - earliest_start <= LONGEST_SETUP,
              f"playback starts within {LONGEST_SETUP} s of the window opening")
        start = (earliest_start, latest_start)

        time.sleep(0.5)
        first = shot(x, rect, folder, "playing-1")
        first_number = check_picture(first, rect, "first screenshot")
        check_time(first, first_number, start, launched, "first screenshot")

        time.sleep(2.0)
        second = shot(x, rect, folder, "playing-2")
        second_number = check_picture(second, rect, "second screenshot")
        check_time(second, second_number, start, launched, "second screenshot")
        check_advance(first, first_number, second, second_number, "first to second screenshot")
        check(opengl_loaded(process.pid) == (args.path == "texture"),
              f"OpenGL {'loaded' if args.path == 'texture' else 'not loaded'} on the "
              f"{args.path} path")

        # Moved as a window manager would: the picture must follow the client area.
        target = (40, 56) if rect[:2] != (40, 56) else (400, 300)
        x.move(window, *target)
        moved = wait_for(lambda: (r := x.client_rect(window)) and r[:2] == target and r,
                         PICTURE_DEADLINE)
        require(moved, f"window moved to {target}")
        moved = client_of(moved)

        def picture_followed():
            image = x.capture(moved[0], moved[1], WIDTH, HEIGHT)
            pixel = image.pixel(moved[0] + 2, moved[1] + PATCH_TOP + 40)
            return pixel is not None and is_red(pixel)

        check(wait_for(picture_followed, PICTURE_DEADLINE), "the picture follows the window")
        time.sleep(1.0)  # and playback goes on there
        third = shot(x, moved, folder, "moved")
        third_number = check_picture(third, moved, "after the move")
        check_time(third, third_number, start, launched, "after the move")
        check_advance(second, second_number, third, third_number, "second screenshot to moved")
        check(third_number is not None and third_number < CLIP_SECONDS * FPS - 1,
              f"still playing when the checks end (frame {third_number})")

        close_and_check_exit(x, process, window, 0, "playing")
    finally:
        stop(process)


def check_time(image, number, start, launched, label):
    """The frame shown is the one due at the screenshot's time, for a start within
    the bounds. A frame is on the screen for one frame duration: its middle is taken."""
    if number is None:
        return
    implied_start = image.taken_at - (number + 0.5) / FPS
    slack = FRAME_TOLERANCE / FPS
    check(start[0] - slack <= implied_start <= start[1] + slack + LONGEST_STALL,
          f"{label}: frame {number} at {image.taken_at - launched:.3f} s after launch means a "
          f"start at {implied_start - launched:.3f} s, in {start[0] - launched:.3f} to "
          f"{start[1] - launched:.3f} s ± {slack:.2f} s"
          + (f" (+ {LONGEST_STALL} s of a stall)" if BUSY else ""))


def check_advance(earlier, earlier_number, later, later_number, label):
    if earlier_number is None or later_number is None:
        return
    elapsed = later.taken_at - earlier.taken_at
    expected = elapsed * FPS
    advanced = later_number - earlier_number
    # A stall holds the picture back, the catch-up after it brings it back as far.
    stall_frames = LONGEST_STALL * FPS
    check(max(expected - FRAME_TOLERANCE - stall_frames, 1) <= advanced
          <= expected + FRAME_TOLERANCE + stall_frames,
          f"{label}: {advanced} frames in {elapsed:.3f} s, expected {expected:.1f} "
          f"± {FRAME_TOLERANCE}" + (f" (± {stall_frames:.0f} of a stall)" if BUSY else ""))


def case_damaged_header(args, x, env, folder):
    subprocess.run([args.makeogg, "--demo", "--seconds", "1", "--damage", "theora-comment",
                    os.path.join(folder, "test.ogg")], check=True)
    process, _, stderr_path = start_brindlex(args, folder, env, "brindlex")
    try:
        # With a display the message is also shown in a box that waits for the user.
        box = wait_for_window(x, process, lambda: (w := x.top_level_windows()) and w[0])
        check(process.poll() is None, "damaged header: brindlex waits while its message box is up")
        rect = x.client_rect(box)
        check(rect is not None and rect[2:] != (WIDTH, HEIGHT),
              f"damaged header: the window is a message box, not the player ({rect})")
        check(x.name(box) == "brindlex", f"damaged header: box titled {x.name(box)!r}")
        close_and_check_exit(x, process, box, 1, "damaged header")
    finally:
        stop(process)
    text, raw = read_text(stderr_path)
    has_message = text is not None and DAMAGED_HEADER_MESSAGE in text.splitlines()
    check(has_message, "damaged header: stderr has the message in UTF-8" +
          ("" if has_message else f" (got {raw!r})"))


def read_text(path):
    """The file's text (None unless UTF-8) and its bytes."""
    with open(path, "rb") as stream:
        raw = stream.read()
    try:
        return raw.decode("utf-8"), raw
    except UnicodeDecodeError:
        return None, raw


def case_no_file(args, x, env, folder):
    process, _, _ = start_brindlex(args, folder, env, "brindlex")
    try:
        window = wait_for_window(x, process, lambda: main_window_of(x, process))
        rect = client_of(player_window_rect(x, window, "no file"))
        if wait_until_plain(x, rect, folder, "no-file-1", "no file: the client area"):
            time.sleep(1.0)  # and stays so
            colours = plain_colours(x, rect, folder, "no-file-2")
            check(len(colours) == 1, f"no file: the client area is still one plain colour a "
                  f"second later ({len(colours)} colours, e.g. {sorted(colours)[:3]})")
        check(process.poll() is None, "no file: brindlex keeps its window open")
        close_and_check_exit(x, process, window, 0, "no file")
    finally:
        stop(process)


def case_not_a_file(args, x, env, folder, make):
    """test.ogg is something no file is (made by make): nothing to play."""
    make(os.path.join(folder, "test.ogg"))
    process, launched, _ = start_brindlex(args, folder, env, "brindlex")
    label = os.path.basename(folder)
    try:
        window = wait_for_window(x, process, lambda: main_window_of(x, process))
        log(f"{label}: window seen {time.monotonic() - launched:.3f} s after launch")
        rect = client_of(player_window_rect(x, window, label))
        wait_until_plain(x, rect, folder, label, f"{label}: the client area")
        check_close_answered(x, process, window, label)
    finally:
        stop(process)


def check_close_answered(x, process, window, label):
    """A close request ends brindlex with 0 within CLOSE_ANSWERED_WITHIN."""
    requested = time.monotonic()
    close_and_check_exit(x, process, window, 0, label)
    answered = time.monotonic() - requested
    check(answered <= CLOSE_ANSWERED_WITHIN, f"{label}: the close request ended brindlex in "
          f"{answered:.3f} s, at most {CLOSE_ANSWERED_WITHIN} s")


def case_dev_zero(args, x, env, folder):
    case_not_a_file(args, x, env, folder, lambda path: os.symlink("/dev/zero", path))


def case_fifo(args, x, env, folder):
    case_not_a_file(args, x, env, folder, os.mkfifo)


def case_hole_after_the_clip(args, x, env, folder):
    """A clip, then 64 GiB of zeros (sparse): after the clip brindlex reads the
    hole for seconds, and a close request is still answered at once."""
    path = os.path.join(folder, "test.ogg")
    subprocess.run([args.makeogg, "--demo", "--seconds", "1", path], check=True)
    os.truncate(path, 64 << 30)
    process, _, _ = start_brindlex(args, folder, env, "brindlex")
    label = "hole after the clip"
    try:
        window = wait_for_window(x, process, lambda: main_window_of(x, process))
        rect = client_of(player_window_rect(x, window, label))
        # Played out: reading the hole now.
        wait_for_frame(x, rect, folder, FPS - 1, f"{label}: the clip's last frame")
        check(process.poll() is None, f"{label}: brindlex still runs")
        check_close_answered(x, process, window, label)
    finally:
        stop(process)


NO_DISPLAY_PREFIX = "platform: no display: "


def case_no_display(args, folder, environment, label):
    """Where no display answers brindlex says so and ends with 1 at once,
    instead of playing to a window nobody can see or close."""
    subprocess.run([args.makeogg, "--demo", "--seconds", "1", os.path.join(folder, "test.ogg")],
                   check=True)
    process, launched, stderr_path = start_brindlex(args, folder, environment, "brindlex")
    try:
        code = process.wait(EXIT_DEADLINE)
    except subprocess.TimeoutExpired:
        require(False, f"{label}: brindlex still running {EXIT_DEADLINE} s later")
    finally:
        stop(process)
    log(f"{label}: ended {time.monotonic() - launched:.3f} s after launch")
    check(code == 1, f"{label}: exit code {code}, expected 1")
    text, raw = read_text(stderr_path)
    said = [line for line in (text or "").splitlines() if line.startswith(NO_DISPLAY_PREFIX)]
    check(len(said) == 1, f"{label}: stderr says there is no display (got {raw!r})")


def case_no_font(args, x, env, folder):
    # A fontconfig that knows no fonts: the window works without its bar, and says why once.
    config = os.path.abspath(os.path.join(folder, "fonts.conf"))
    with open(config, "w") as out:
        out.write('<?xml version="1.0"?>\n<fontconfig></fontconfig>\n')
    process, _, stderr_path = start_brindlex(args, folder, dict(env, FONTCONFIG_FILE=config),
                                             "brindlex")
    try:
        window = wait_for_window(x, process, lambda: main_window_of(x, process))
        # The window may open with the bar's strip before the font search has
        # ended; the bar goes once it has ended without a font.
        wait_for(lambda: (x.client_rect(window) or (0, 0, 0, 0))[2:] == (WIDTH, HEIGHT),
                 PICTURE_DEADLINE)
        rect = player_window_rect(x, window, "no font", menu=False)
        wait_until_plain(x, rect, folder, "no-font", "no font: the window")
        close_and_check_exit(x, process, window, 0, "no font")
    finally:
        stop(process)
    text, raw = read_text(stderr_path)
    said = [line for line in (text or "").splitlines() if "no menu bar" in line]
    check(len(said) == 1, f"no font: stderr says once why there is no menu bar (got {raw!r})")


DISPLAY_LOST_LINE = "brindlex: the display was lost"


def case_display_lost(args, folder, seconds, wanted):
    """Kills the player's own Xvfb once its picture shows the frame wanted (a frame
    number, or a test of one)."""
    subprocess.run([args.makeogg, "--demo", "--seconds", str(seconds),
                    os.path.join(folder, "test.ogg")], check=True)
    with Xvfb(log_path=os.path.join(folder, "xvfb.log")) as xvfb:
        display_env = path_env(xvfb.env(), args.path)
        process, _, stderr_path = start_brindlex(args, folder, display_env, "brindlex")
        try:
            # Our own connection is closed first: Xlib would end this script as well.
            with XDisplay(xvfb.display) as x:
                window = wait_for_window(x, process, lambda: main_window_of(x, process))
                rect = client_of(player_window_rect(x, window, "display lost"))
                wait_for_frame(x, rect, folder, wanted, "display lost: before the kill")
            require(process.poll() is None, "display lost: brindlex still runs before the kill")
            xvfb.process.kill()
            xvfb.process.wait()
            try:
                code = process.wait(EXIT_DEADLINE)
            except subprocess.TimeoutExpired:
                require(False, f"display lost: brindlex still running {EXIT_DEADLINE} s after "
                        f"its X server died")
            check(code == 1, f"display lost: exit code {code}, expected 1")
        finally:
            stop(process)
    with open(stderr_path, "rb") as stream:
        lines = stream.read().decode("utf-8", "replace").splitlines()
    check(lines == [DISPLAY_LOST_LINE], f"display lost: stderr is our line alone (got {lines!r})")


def without_display():
    return {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}


# Cases in their own X server (each given it, or starting its own), and without one.
ON_A_DISPLAY = {"playing": case_playing, "menu": case_menu_bar, "menu_keys": case_menu_keys,
                "damaged_header": case_damaged_header, "no_file": case_no_file,
                "dev_zero": case_dev_zero, "fifo": case_fifo,
                "hole_after_the_clip": case_hole_after_the_clip, "no_font": case_no_font}
OWN_DISPLAY = {
    # While it plays, and once the clip (one second) has played out.
    "display_lost_playing": lambda args, folder: case_display_lost(
        args, folder, CLIP_SECONDS, lambda number: number > 0),
    "display_lost_played_out": lambda args, folder: case_display_lost(args, folder, 1, FPS - 1),
    "no_display_unset": lambda args, folder: case_no_display(
        args, folder, path_env(without_display(), args.path), "no display unset"),
    "no_display_no_server": lambda args, folder: case_no_display(
        args, folder, path_env(dict(without_display(), DISPLAY=":1999999"), args.path),
        "no display server"),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brindlex", required=True)
    parser.add_argument("--makeogg", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--path", choices=("surface", "texture"), required=True)
    parser.add_argument("--case", choices=sorted(ON_A_DISPLAY) + sorted(OWN_DISPLAY),
                        required=True)
    args = parser.parse_args()
    args.brindlex = os.path.abspath(args.brindlex)
    args.makeogg = os.path.abspath(args.makeogg)
    for program, package in (("Xvfb", "xvfb"), ("xdotool", "xdotool")):
        if shutil.which(program) is None:
            print(f"{program} is not installed (Debian package {package})", file=sys.stderr)
            return 1

    shutil.rmtree(args.work_dir, ignore_errors=True)
    os.makedirs(args.work_dir)
    log(f"== {args.case} on the {args.path} path; screenshots and logs in {args.work_dir}")
    try:
        if args.case in OWN_DISPLAY:
            OWN_DISPLAY[args.case](args, args.work_dir)
        else:
            with Xvfb(log_path=os.path.join(args.work_dir, "xvfb.log")) as xvfb, \
                    XDisplay(xvfb.display) as x:
                log(f"Xvfb on {xvfb.display}")
                ON_A_DISPLAY[args.case](args, x, path_env(xvfb.env(), args.path), args.work_dir)
    except Fatal:
        pass  # already reported
    log(f"{len(failures)} check(s) failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
