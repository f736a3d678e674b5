#!/usr/bin/env python3
"""brindlex.exe under Wine, in a private Xvfb with a window manager (openbox).

For each exe given (a 64-bit one runs on wine64, a 32-bit one on wine32): the
window opens with its title and its menu bar in Japanese; the picture fills the
client area below the menu bar, red left and blue right, and the frame number
read from screenshots advances with time; the picture follows a window move; a
close request through the window manager gives exit code 0. Without test.ogg the
window stays empty and closes with 0; a damaged file shows its message box and
ends with 1. Then on screens of other depths, with Wine's default renderer and
with its GDI renderer: on 15- and 16-bit screens the picture matches ffmpeg's
decoding of the frame it shows, to the screen's precision; an 8-bit (palette)
screen gets a message box and exit code 1.

The menu by keyboard: Alt+F, X and F10, Down, Enter end with 0; Alt+H, A plays on;
a pop-up held open stops the picture (the menu is modal, as on Windows) and, once
closed with Esc, the picture goes on with the frame due by then.

With --blt-check, blt_clipper_check.exe shows what Blt to the primary does with and
without a clipper where the destination or the window reaches past the screen's
edges, under both renderers, with its source in video and in system memory.

With --mode-change, mode_change.exe changes the display mode while each exe plays in
Wine's virtual desktop (to a larger screen of 16 bits, then back to the first one): the
picture goes on after each change, and a close request still ends it with 0.

    wine_test.py --makeogg PATH --work-dir DIR [--blt-check EXE] [--mode-change EXE] EXE...

Wine's DirectDraw has no overlays, so this is the picture a Windows user sees
where the display driver has none. One Wine prefix, made in a temporary folder
and removed at the end, serves all the runs. Every wait has a deadline that fails the test; an exe that has to be
killed is a failure whatever Wine reports as its exit code.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e_test as e2e  # noqa: E402  (the picture's layout and its checks)
from e2e_test import Fatal, check, log, require  # noqa: E402
from xdisplay import XDisplay, Xvfb, wait_for  # noqa: E402

WIDTH, HEIGHT = e2e.WIDTH, e2e.HEIGHT
TITLE = "brindlex"
# The loaders of Debian's wine32 and wine64 packages (the `wine` script hands a 64-bit exe on
# to another process, so its exit code and window would not be the launched process's).
LOADERS = {"PE32": "/usr/lib/wine/wine", "PE32+": "/usr/lib/wine/wine64"}
JAPANESE_FONT = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
FONT_LINK_KEY = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink"
DIRECT3D_KEY = r"HKCU\Software\Wine\Direct3D"
EXPLORER_KEY = r"HKCU\Software\Wine\Explorer"
# The virtual desktop's first mode, and the one mode_change.exe changes it to.
DESKTOP_SIZE = (800, 600)
CHANGED_MODE = (1024, 768, 16)

# The screens of other depths, each with Wine's default renderer (OpenGL) and its GDI one.
OTHER_SCREENS = [(15, "default"), (15, "gdi"), (16, "default"), (16, "gdi"), (8, "default"),
                 (8, "gdi")]
# How far a channel of the screen may be from ffmpeg's conversion: the converter's 2 levels,
# plus the step of a 5- or 6-bit channel, plus 1 for the rounding of either.
SCREEN_TOLERANCE = {15: 2 + 8 + 1, 16: 2 + 8 + 1}
# Samples of the picture allowed beyond it: edges where ffmpeg's chroma and ours differ.
MOST_SAMPLES_OFF = 0.01

PREFIX_DEADLINE = 180
WINDOW_DEADLINE = 60
PICTURE_DEADLINE = 60  # a slow start of Wine on a busy two-core machine
EXIT_DEADLINE = 30

# "ファイル(F)" in IPAGothic is about 65 px wide; with no Japanese font Wine draws each of the
# four letters as a narrow box and the item is about 30 px.
SHORTEST_JAPANESE_ITEM = 45


def pe_kind(path):
    """'PE32' or 'PE32+' from the optional header's magic number."""
    with open(path, "rb") as exe:
        data = exe.read(4096)
    at = int.from_bytes(data[0x3C:0x40], "little")
    if data[:2] != b"MZ" or data[at:at + 4] != b"PE\0\0":
        raise SystemExit(f"{path} is not a Windows executable")
    magic = int.from_bytes(data[at + 24:at + 26], "little")
    return {0x10B: "PE32", 0x20B: "PE32+"}[magic]


class Wine:
    """A private prefix with the Japanese font linked for the UI font, and its wineserver
    kept running until stop()."""

    def __init__(self, display_env, root):
        self.root = root
        # The program's texts are in code page 932, which Wine takes as the ANSI code page only
        # under a Japanese locale: made here, so the machine needs none generated.
        display_env = {k: v for k, v in display_env.items() if not k.startswith("LC_")}
        self.env = dict(display_env, LANG="ja_JP.UTF-8", LOCPATH=os.path.join(root, "locale"),
                        WINEPREFIX=os.path.join(root, "prefix"), WINEDEBUG="-all",
                        # No Mono or Gecko installer dialogs; no menu entries in $HOME.
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                        XDG_CONFIG_HOME=os.path.join(root, "config"),
                        XDG_DATA_HOME=os.path.join(root, "data"),
                        XDG_CACHE_HOME=os.path.join(root, "cache"))

    def make_prefix(self):
        started = time.monotonic()
        os.makedirs(self.env["WINEPREFIX"])
        os.makedirs(self.env["LOCPATH"])
        self._run(["localedef", "-i", "ja_JP", "-f", "UTF-8",
                   os.path.join(self.env["LOCPATH"], "ja_JP.UTF-8")], dict(os.environ, LANG="C"))
        self._run(["wineserver", "-p"])
        self._run(["wineboot", "-i"])
        self._run(["wine", "reg", "add", FONT_LINK_KEY, "/v", "Tahoma", "/t", "REG_MULTI_SZ",
                   "/d", "ipag.ttf,IPAGothic", "/f"])
        fonts = os.path.join(self.env["WINEPREFIX"], "drive_c", "windows", "Fonts")
        os.symlink(JAPANESE_FONT, os.path.join(fonts, "ipag.ttf"))
        log(f"Wine prefix made in {time.monotonic() - started:.1f} s")

    def _run(self, command, env=None):
        # A file, not a pipe: the wineserver that stays behind would hold a pipe open.
        with tempfile.TemporaryFile() as output:
            try:
                done = subprocess.run(command, env=env or self.env, stdout=output,
                                      stderr=subprocess.STDOUT, timeout=PREFIX_DEADLINE)
            except subprocess.TimeoutExpired:
                raise SystemExit(f"{' '.join(command)} did not finish in {PREFIX_DEADLINE} s")
            output.seek(0)
            text = output.read().decode(errors="replace")
        if done.returncode != 0:
            raise SystemExit(f"{' '.join(command)} failed ({done.returncode}): {text}")

    def start(self, exe, folder):
        output = open(os.path.join(folder, "wine.log"), "wb")
        process = subprocess.Popen([LOADERS[pe_kind(exe)], exe], cwd=folder, env=self.env,
                                   stdout=output, stderr=subprocess.STDOUT)
        output.close()
        return process

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=EXIT_DEADLINE)

    def use_renderer(self, renderer):
        """Wine's Direct3D renderer for the next runs: "gdi", or "default" (OpenGL)."""
        if renderer == "gdi":
            self._run(["wine", "reg", "add", DIRECT3D_KEY, "/v", "renderer", "/d", "gdi", "/f"])
        else:
            subprocess.run(["wine", "reg", "delete", DIRECT3D_KEY, "/v", "renderer", "/f"],
                           env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=PREFIX_DEADLINE)


    def use_virtual_desktop(self, on):
        """Every exe of the prefix in one virtual desktop of DESKTOP_SIZE, or none."""
        if on:
            self._run(["wine", "reg", "add", EXPLORER_KEY, "/v", "Desktop", "/d", "Default",
                       "/f"])
            self._run(["wine", "reg", "add", EXPLORER_KEY + r"\Desktops", "/v", "Default", "/d",
                       "x".join(map(str, DESKTOP_SIZE)), "/f"])
        else:
            subprocess.run(["wine", "reg", "delete", EXPLORER_KEY, "/v", "Desktop", "/f"],
                           env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=PREFIX_DEADLINE)


def wmctrl(env, *args):
    subprocess.run(["wmctrl", *args], env=env, check=True, timeout=EXIT_DEADLINE)


def window_of(x, process):
    """The process's managed window titled brindlex, or None."""
    for window in x.managed_windows():
        if x.pid(window) == process.pid and x.name(window) == TITLE:
            return window
    return None


def wait_for_window(x, process, label):
    window = wait_for(lambda: window_of(x, process) or process.poll() is not None,
                      WINDOW_DEADLINE, interval=0.02)
    if window is True:
        raise Fatal(f"{label}: the exe exited with {process.returncode} before showing a window")
    require(window, f"{label}: a window titled {TITLE!r} appears within {WINDOW_DEADLINE} s")
    return window


def areas(x, window, label):
    """(menu bar, client area) as screen rectangles. Wine draws the menu bar inside the X
    window the window manager frames, above the client area."""
    rect = x.client_rect(window)
    require(rect is not None, f"{label}: the window has a place on the screen")
    left, top, width, height = rect
    menu_height = height - HEIGHT
    require(width == WIDTH and 0 < menu_height < 60,
            f"{label}: {WIDTH}x{HEIGHT} client area under a menu bar (window inside {width}x"
            f"{height})")
    return (left, top, width, menu_height), (left, top + menu_height, WIDTH, HEIGHT)


def check_menu_bar(image, menu, label):
    """The menu bar shows its two items, in Japanese letters rather than boxes."""
    left, top, width, height = menu
    pixels = [image.pixel(px, py) for py in range(top, top + height) for px in
              range(left, left + width)]
    background = max(set(pixels), key=pixels.count)
    ink_columns = [px for px in range(left, left + width)
                   if any(e2e.luma(p) < e2e.luma(background) - 100 for p in
                          (image.pixel(px, py) for py in range(top, top + height)))]
    items = []  # runs of columns with text, split at gaps wider than a letter's spacing
    for column in ink_columns:
        if items and column - items[-1][1] <= 8:
            items[-1][1] = column
        else:
            items.append([column, column])
    widths = [end - start + 1 for start, end in items]
    check(e2e.luma(background) > 160 and len(items) == 2,
          f"{label}: the menu bar is light with two items (background {e2e.fmt(background)}, "
          f"text runs {items})")
    check(bool(widths) and widths[0] >= SHORTEST_JAPANESE_ITEM,
          f"{label}: the first item is drawn in Japanese letters ({widths[:1]} px wide, "
          f"at least {SHORTEST_JAPANESE_ITEM})")


def shot(x, menu, client, folder, name):
    """Screenshot of the window's inside with a margin, saved; and one of the client area
    alone, whose edges the picture checks find from the inside."""
    left, top = menu[0], menu[1]
    whole = x.capture(left - 16, top - 40, WIDTH + 32, menu[3] + HEIGHT + 56)
    whole.save_png(os.path.join(folder, name + ".png"))
    return whole, x.capture(*client)


def close(env, x, process, window, expected_code, label):
    """A close request as the close box sends it, through the window manager."""
    wmctrl(env, "-i", "-c", hex(window))
    try:
        code = process.wait(EXIT_DEADLINE)
    except subprocess.TimeoutExpired:
        raise Fatal(f"{label}: still running {EXIT_DEADLINE} s after the close request")
    check(code == expected_code, f"{label}: exit code {code} after the close request, "
          f"expected {expected_code}")


def stop(process, label):
    if process.poll() is None:
        process.kill()
        process.wait()
        check(False, f"{label}: the exe had to be killed")


def case_playing(args, x, wine, exe, folder, label):
    subprocess.run([args.makeogg, "--demo", "--seconds", "8", os.path.join(folder, "test.ogg")],
                   check=True, stdout=subprocess.DEVNULL)
    process = wine.start(exe, folder)
    try:
        window = wait_for_window(x, process, label)
        menu, client = areas(x, window, label)
        check_pictures(x, wine, window, menu, client, folder, label)
        close(wine.env, x, process, window, 0, label)
    finally:
        stop(process, label)


def check_pictures(x, wine, window, menu, client, folder, label):
    require(wait_for(lambda: picture_shown(x, client), PICTURE_DEADLINE),
            f"{label}: the picture shows within {PICTURE_DEADLINE} s")
    time.sleep(0.5)
    whole, first = shot(x, menu, client, folder, "playing-1")
    check_menu_bar(whole, menu, f"{label}, playing")
    first_number = e2e.check_picture(first, client, f"{label}, first screenshot")
    time.sleep(2.0)
    _, second = shot(x, menu, client, folder, "playing-2")
    second_number = e2e.check_picture(second, client, f"{label}, second screenshot")
    e2e.check_advance(first, first_number, second, second_number,
                      f"{label}, first to second screenshot")

    # Moved by the window manager, as a person drags it.
    wmctrl(wine.env, "-i", "-r", hex(window), "-e",
           f"0,{menu[0] + 150},{menu[1] + 100},-1,-1")
    moved = wait_for(lambda: (r := x.client_rect(window)) and r[:2] != menu[:2], PICTURE_DEADLINE)
    require(moved, f"{label}: the window moved")
    menu, client = areas(x, window, f"{label}, moved")
    require(wait_for(lambda: picture_shown(x, client), PICTURE_DEADLINE),
            f"{label}: the picture follows the move within {PICTURE_DEADLINE} s")
    time.sleep(1.0)
    whole, third = shot(x, menu, client, folder, "moved")
    check_menu_bar(whole, menu, f"{label}, moved")
    third_number = e2e.check_picture(third, client, f"{label}, after the move")
    e2e.check_advance(second, second_number, third, third_number,
                      f"{label}, second screenshot to moved")


def xdotool(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=True, timeout=EXIT_DEADLINE)


def start_playing(args, x, wine, exe, folder, label, seconds):
    """The exe playing the demo clip, its keyboard focus taken: process, window, client area."""
    subprocess.run([args.makeogg, "--demo", "--seconds", str(seconds),
                    os.path.join(folder, "test.ogg")], check=True, stdout=subprocess.DEVNULL)
    process = wine.start(exe, folder)
    window = wait_for_window(x, process, label)
    _, client = areas(x, window, label)
    require(wait_for(lambda: picture_shown(x, client), PICTURE_DEADLINE),
            f"{label}: the picture shows within {PICTURE_DEADLINE} s")
    xdotool(wine.env, "windowactivate", "--sync", str(window))
    time.sleep(0.5)
    return process, window, client


def picture_shown(x, client):
    image = x.capture(*client)
    pixel = image.pixel(client[0] + 100, client[1] + e2e.PATCH_TOP + 40)
    return pixel is not None and e2e.is_red(pixel)


def frame_shot(x, client):
    """A screenshot of the client area and the frame number it shows (None if unreadable)."""
    image = x.capture(*client)
    return image, e2e.read_frame_number(image, client[0], client[1])


def exits_with(process, code, label):
    try:
        got = process.wait(EXIT_DEADLINE)
    except subprocess.TimeoutExpired:
        raise Fatal(f"{label}: still running {EXIT_DEADLINE} s later")
    check(got == code, f"{label}: exit code {got}, expected {code}")


def case_menu_keys_exit(args, x, wine, exe, folder, label):
    process, _, _ = start_playing(args, x, wine, exe, folder, label, 8)
    try:
        xdotool(wine.env, "key", "--delay", "150", "alt+f", "x")
        exits_with(process, 0, f"{label}: after Alt+F, X")
    finally:
        stop(process, label)


def case_menu_keys(args, x, wine, exe, folder, label):
    """Alt+H, A goes on playing; a pop-up held open stops the picture (the menu is modal)
    and, closed with Esc, lets it go on with the frame due by then; F10, Down,
    Enter exits."""
    process, _, client = start_playing(args, x, wine, exe, folder, label, 14)
    try:
        xdotool(wine.env, "key", "--delay", "150", "alt+h", "a")
        time.sleep(0.5)
        before, before_number = frame_shot(x, client)
        time.sleep(1.0)
        after, after_number = frame_shot(x, client)
        check(process.poll() is None, f"{label}: Alt+H, A leaves the exe running")
        check(before_number is not None and after_number is not None,
              f"{label}: after Alt+H, A the frame numbers read ({before_number}, {after_number})")
        e2e.check_advance(before, before_number, after, after_number,
                          f"{label}: after Alt+H, A the picture goes on")

        xdotool(wine.env, "key", "alt+h")
        # The band's right half, clear of the pop-up: its last cells change every frame.
        band = (client[0] + WIDTH // 2, client[1], WIDTH // 2, e2e.BAND_HEIGHT)
        shots = [x.capture(*band)]

        def stands_still():  # the menu loop has begun: two looks half a second apart agree
            time.sleep(0.5)
            shots.append(x.capture(*band))
            return shots[-2].rgb == shots[-1].rgb

        check(wait_for(stands_still, PICTURE_DEADLINE),
              f"{label}: the picture stops once Alt+H opens the pop-up")
        held = shots[-1]
        time.sleep(2.5)  # and stays still
        still = x.capture(*band)
        x.capture(client[0] - 16, client[1] - 60, WIDTH + 32, HEIGHT + 76).save_png(
            os.path.join(folder, "popup-open.png"))
        check(held.rgb == still.rgb, f"{label}: the picture stands still while the pop-up is "
              "open (the menu is modal)")
        # The first Esc closes the pop-up back to the bar, the second leaves the menu.
        xdotool(wine.env, "key", "--delay", "150", "Escape", "Escape")
        closed_at = time.monotonic()

        seen = {}

        def frame_due():
            image, number = frame_shot(x, client)
            expected = after_number + (image.taken_at - after.taken_at) * e2e.FPS
            seen.update(number=number, expected=expected)
            return number is not None and abs(number - expected) <= e2e.FRAME_TOLERANCE

        # Polled with the long deadline: a loaded machine may take a while to draw it, and
        # a picture that went on from where it stood would never reach the frame due.
        due = wait_for(frame_due, PICTURE_DEADLINE)
        late = time.monotonic() - closed_at
        check(bool(due), f"{label}: after the second Esc the picture shows the frame due "
              f"(after {late:.2f} s; last read {seen['number']}, due {seen['expected']:.0f})")

        xdotool(wine.env, "key", "--delay", "150", "F10", "Down", "Return")
        exits_with(process, 0, f"{label}: after F10, Down, Enter")
    finally:
        stop(process, label)


def case_no_file(args, x, wine, exe, folder, label):
    process = wine.start(exe, folder)
    try:
        window = wait_for_window(x, process, label)
        menu, client = areas(x, window, label)
        colours = set()

        def plain():  # polled: the window may be mapped a moment before it is painted
            nonlocal colours
            _, image = shot(x, menu, client, folder, "no-file")
            colours = {image.pixel(px, py) for py in range(client[1], client[1] + HEIGHT, 4)
                       for px in range(client[0], client[0] + WIDTH, 4)}
            return len(colours) == 1

        check(wait_for(plain, PICTURE_DEADLINE), f"{label}: the client area is one plain colour "
              f"within {PICTURE_DEADLINE} s (last seen: {len(colours)} colours, e.g. "
              f"{sorted(colours)[:3]}, in no-file.png)")
        check(process.poll() is None, f"{label}: the window stays open")
        close(wine.env, x, process, window, 0, label)
    finally:
        stop(process, label)


def case_damaged(args, x, wine, exe, folder, label):
    subprocess.run([args.makeogg, "--demo", "--seconds", "1", "--damage", "theora-comment",
                    os.path.join(folder, "test.ogg")], check=True, stdout=subprocess.DEVNULL)
    process = wine.start(exe, folder)
    try:
        box = wait_for_window(x, process, label)
        rect = x.client_rect(box)
        check(rect is not None and rect[2] < WIDTH and rect[3] < HEIGHT,
              f"{label}: the window is a message box, not the player ({rect})")
        if rect:
            def painted():  # the box is mapped black and painted light a moment later
                image = x.capture(rect[0] - 16, rect[1] - 40, rect[2] + 32, rect[3] + 56)
                return e2e.luma(image.pixel(rect[0] + 4, rect[1] + 4)) > 160 and image

            image = wait_for(painted, PICTURE_DEADLINE)
            if check(image, f"{label}: the message box is drawn"):
                image.save_png(os.path.join(folder, "message-box.png"))
        check(process.poll() is None, f"{label}: the exe waits while its message box is up")
        close(wine.env, x, process, box, 1, label)
    finally:
        stop(process, label)


DD_OK = 0
DDERR_INVALIDRECT = 0x88760096


def intersection(a, b):
    r = (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))
    return r if r[0] < r[2] and r[1] < r[3] else None


def blt_expected(renderer, clipper, dst, client, screen):
    """(result, the part drawn) of a Blt to the primary, as Wine gives them: without a
    clipper the destination must lie on the screen; with one it is cut to the client area
    first, and only what is left must. Under the GDI renderer a window reaching past an
    edge gives either result (None): DD_OK at the left and right edges here,
    DDERR_INVALIDRECT at the bottom."""
    on_screen = intersection(dst, (0, 0, *screen)) == dst
    if not clipper:
        return (DD_OK, dst) if on_screen else (DDERR_INVALIDRECT, None)
    cut = intersection(dst, client)
    if cut is None or intersection(cut, (0, 0, *screen)) == cut:
        return DD_OK, cut
    return (DDERR_INVALIDRECT if renderer == "default" else None), None


def check_blt_with_clipper(x, wine, check_exe, folder):
    """blt_clipper_check.exe under both renderers, source surfaces in video and system
    memory: each Blt's result, and in a screenshot the colour of its case where it drew
    and not beside the client area."""
    for renderer in ("default", "gdi"):
        wine.use_renderer(renderer)
        for memory in ("video", "system"):
            label = f"Blt with a clipper ({renderer} renderer, {memory} memory)"
            process = subprocess.Popen([LOADERS[pe_kind(check_exe)], check_exe, memory],
                                       cwd=folder, env=wine.env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                check_blt_cases(x, process, renderer, memory, label)
            finally:
                stop(process, label)
    wine.use_renderer("default")


def check_blt_cases(x, process, renderer, memory, label):
    screen = None
    cases = 0
    no_source = False
    while True:
        ready, _, _ = select.select([process.stdout], [], [], EXIT_DEADLINE)
        if not ready:
            check(False, f"{label}: the check answers within {EXIT_DEADLINE} s")
            raise Fatal(label)
        line = process.stdout.readline().decode(errors="replace").split()
        if not line:
            break
        if line[0] == "screen":
            screen = (int(line[1]), int(line[2]))
        elif line[0] == "no-source":
            # Wine's GDI renderer makes no offscreen surface in video memory.
            no_source = True
            check(renderer == "gdi" and memory == "video", f"{label}: an offscreen surface "
                  f"({line[1]})")
        elif line[0] == "case":
            cases += 1
            check_blt_case(x, renderer, screen, line, label)
            process.stdin.write(b"next\n")
            process.stdin.flush()
        else:
            check(False, f"{label}: {' '.join(line)}")
    code = process.wait(EXIT_DEADLINE)
    check(code == 0 and cases == (0 if no_source else 18),
          f"{label}: the check ends with 0 after its cases ({code}, {cases} cases)")


def check_blt_case(x, renderer, screen, line, label):
    fields = dict(field.split("=") for field in line[2:])
    name = f"{label}, {line[1]}, {'with' if fields['clipper'] == '1' else 'without'} clipper"
    result = int(fields["result"], 16)
    colour = tuple(int(fields["colour"][i:i + 2], 16) for i in (0, 2, 4))
    dst = tuple(int(v) for v in fields["dst"].split(","))
    client = tuple(int(v) for v in fields["client"].split(","))
    expected, drawn = blt_expected(renderer, fields["clipper"] == "1", dst, client, screen)
    if expected is None:
        log(f"      {name}: 0x{result:08X} (either result)")
        return
    if not check(result == expected, f"{name}: 0x{result:08X}, expected 0x{expected:08X}"):
        return
    visible = drawn and intersection(drawn, (0, 0, *screen))
    if visible:
        left, top, right, bottom = visible
        points = [(left + 2, top + 2), (right - 3, bottom - 3), ((left + right) // 2,
                                                                 (top + bottom) // 2)]
        image = x.capture(left, top, right - left, bottom - top)
        wrong = [p for p in points if image.pixel(*p) != colour]
        check(not wrong, f"{name}: drawn in the case's colour (not at {wrong})")
    beside = (client[0] - 10, (client[1] + client[3]) // 2)
    if fields["clipper"] == "1" and 0 <= beside[0] and dst[0] <= beside[0] < dst[2]:
        pixel = x.capture(beside[0], beside[1], 1, 1).pixel(*beside)
        check(pixel != colour, f"{name}: nothing drawn beside the client area ({pixel})")


def desktop_window(x):
    """The X window of Wine's virtual desktop, or None."""
    for window in x.managed_windows():
        if "Wine" in (x.name(window) or ""):
            return window
    return None


def case_mode_change(args, x, wine, exe, check_exe, folder, label):
    """brindlex plays in Wine's virtual desktop while mode_change.exe changes its mode."""
    subprocess.run([args.makeogg, "--demo", "--seconds", "20", os.path.join(folder, "test.ogg")],
                   check=True, stdout=subprocess.DEVNULL)
    process = wine.start(exe, folder)
    # Unbuffered, so that select() sees every line the helper writes.
    helper = subprocess.Popen([LOADERS[pe_kind(check_exe)], check_exe], cwd=folder, env=wine.env,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, bufsize=0)

    def answer(expected):
        ready, _, _ = select.select([helper.stdout], [], [], WINDOW_DEADLINE)
        line = helper.stdout.readline().decode(errors="replace").split() if ready else []
        require(line[:1] == [expected], f"{label}: mode_change.exe answers {expected!r} "
                f"({' '.join(line) or 'nothing'})")
        return line[1:]

    def client_area():
        """The client area on the X screen: the desktop's X window, plus where the helper
        says the client area is in the desktop."""
        left, top = map(int, answer("client"))
        desktop = wait_for(lambda: desktop_window(x), WINDOW_DEADLINE)
        require(desktop, f"{label}: Wine's virtual desktop has a window")
        rect = x.client_rect(desktop)
        return (rect[0] + left, rect[1] + top, WIDTH, HEIGHT), rect[2:]

    def plays_on(client, name):
        require(wait_for(lambda: picture_shown(x, client), PICTURE_DEADLINE),
                f"{label}, {name}: the picture shows within {PICTURE_DEADLINE} s")
        first, first_number = frame_shot(x, client)
        time.sleep(1.5)
        second, second_number = frame_shot(x, client)
        second.save_png(os.path.join(folder, name + ".png"))
        e2e.check_picture(second, client, f"{label}, {name}")
        # That it goes on is what matters here: Wine makes its surfaces again, and its
        # frame rate right after that is the machine's, not brindlex's.
        check(first_number is not None and second_number is not None
              and second_number > first_number,
              f"{label}, {name}: the picture advances ({first_number} to {second_number} in "
              f"{second.taken_at - first.taken_at:.2f} s)")

    try:
        client, desktop = client_area()
        check(tuple(desktop) == DESKTOP_SIZE, f"{label}: a virtual desktop of {DESKTOP_SIZE} "
              f"({desktop})")
        plays_on(client, "before")
        for command, name, size in (("mode %d %d %d" % CHANGED_MODE, "changed", CHANGED_MODE[:2]),
                                    ("restore", "restored", DESKTOP_SIZE)):
            helper.stdin.write(command.encode() + b"\n")
            helper.stdin.flush()
            result = answer("changed")
            check(result == ["0x00000000"], f"{label}: ChangeDisplaySettingsA for {name} "
                  f"succeeds ({result})")
            wait_for(lambda: (w := desktop_window(x)) and tuple(x.client_rect(w)[2:]) == size,
                     WINDOW_DEADLINE)
            client, desktop = client_area()
            check(tuple(desktop) == size, f"{label}, {name}: the desktop is {size} ({desktop})")
            plays_on(client, name)
        helper.stdin.write(b"close\n")
        helper.stdin.flush()
        exits_with(process, 0, f"{label}: closed after the changes")
    finally:
        stop(helper, f"{label}: mode_change.exe")
        stop(process, label)


def reference_frame(ogg, number, folder):
    """ffmpeg's RGB picture of frame number of the clip (BT.601, video levels, nearest
    chroma): 640 x 480 bytes r, g, b."""
    out = os.path.join(folder, f"reference-{number}.rgb")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", ogg, "-vf",
                    f"select=eq(n\\,{number}),scale=in_color_matrix=bt601:in_range=limited:"
                    "out_range=full:flags=neighbor+accurate_rnd+full_chroma_int,format=rgb24",
                    "-frames:v", "1", "-f", "rawvideo", out], check=True, timeout=EXIT_DEADLINE)
    with open(out, "rb") as data:
        return data.read()


def samples_off(image, client, reference, tolerance):
    """Share of sampled pixels of the client area with a channel beyond tolerance of the
    reference, and the largest difference seen."""
    off = samples = largest = 0
    for py in range(0, HEIGHT, 3):
        for px in range(0, WIDTH, 3):
            shown = image.pixel(client[0] + px, client[1] + py)
            at = 3 * (py * WIDTH + px)
            difference = max(abs(a - b) for a, b in zip(shown, reference[at:at + 3]))
            largest = max(largest, difference)
            off += difference > tolerance
            samples += 1
    return off / samples, largest


def case_other_depth(args, x, wine, exe, folder, label, depth):
    """The picture plays, as ffmpeg decodes it, on a 15- or 16-bit screen."""
    ogg = os.path.join(folder, "test.ogg")
    subprocess.run([args.makeogg, "--demo", "--seconds", "8", ogg], check=True,
                   stdout=subprocess.DEVNULL)
    process = wine.start(exe, folder)
    try:
        window = wait_for_window(x, process, label)
        menu, client = areas(x, window, label)
        require(wait_for(lambda: picture_shown(x, client), PICTURE_DEADLINE),
                f"{label}: the picture shows within {PICTURE_DEADLINE} s")
        time.sleep(0.5)
        numbers = []
        for attempt in range(3):  # a screenshot may catch the picture while it changes
            _, image = shot(x, menu, client, folder, f"playing-{attempt + 1}")
            number = e2e.read_frame_number(image, client[0], client[1])
            if number is None:
                continue
            numbers.append((image, number))
            share, largest = samples_off(image, client, reference_frame(ogg, number, folder),
                                         SCREEN_TOLERANCE[depth])
            if share <= MOST_SAMPLES_OFF:
                break
        check(numbers, f"{label}: frame number readable in the band")
        if numbers:
            image, number = numbers[-1]
            check(share <= MOST_SAMPLES_OFF,
                  f"{label}: frame {number} as ffmpeg decodes it ({100 * share:.2f} % of samples "
                  f"beyond {SCREEN_TOLERANCE[depth]} levels, at most "
                  f"{100 * MOST_SAMPLES_OFF:g} %; largest difference {largest})")
            e2e.check_picture(image, client, f"{label}, frame {number}")
            time.sleep(1.5)
            _, later = shot(x, menu, client, folder, "later")
            later_number = e2e.check_picture(later, client, f"{label}, 1.5 s later")
            e2e.check_advance(image, number, later, later_number, f"{label}, 1.5 s later")
        close(wine.env, x, process, window, 0, label)
    finally:
        stop(process, label)


def case_palette_screen(args, x, wine, exe, folder, label):
    """An 8-bit screen cannot be served: a message box, then exit code 1."""
    subprocess.run([args.makeogg, "--demo", "--seconds", "8", os.path.join(folder, "test.ogg")],
                   check=True, stdout=subprocess.DEVNULL)
    process = wine.start(exe, folder)
    try:
        def message_box():
            for window in x.managed_windows():
                rect = x.pid(window) == process.pid and x.client_rect(window)
                if rect and rect[2] < WIDTH and rect[3] < HEIGHT:
                    return window
            return process.poll() is not None

        box = wait_for(message_box, WINDOW_DEADLINE)
        if box is True:
            raise Fatal(f"{label}: the exe exited with {process.returncode} without a message")
        require(box, f"{label}: a message box appears within {WINDOW_DEADLINE} s")
        check(process.poll() is None, f"{label}: the exe waits while its message box is up")
        close(wine.env, x, process, box, 1, label)
    finally:
        stop(process, label)


def run_on_other_screens(args, work_dir, private, exes):
    """Each exe on each of OTHER_SCREENS, a private Xvfb and window manager each, the one
    prefix's wineserver started again for each."""
    for depth, renderer in OTHER_SCREENS:
        screen = f"{depth}-bit-{renderer}"
        with Xvfb(depth=depth, log_path=os.path.join(work_dir, f"xvfb-{screen}.log")) as xvfb, \
                XDisplay(xvfb.display) as x:
            wm = start_window_manager(xvfb, x, private, os.path.join(work_dir,
                                                                     f"openbox-{screen}.log"))
            wine = Wine(xvfb.env(), private)
            try:
                wine.use_renderer(renderer)
                for exe in exes:
                    folder = os.path.join(work_dir, os.path.basename(os.path.dirname(exe)), screen)
                    os.makedirs(folder)
                    label = f"{os.path.basename(os.path.dirname(exe))} ({pe_kind(exe)}) {screen}"
                    log(f"== {label}")
                    try:
                        if depth == 8:
                            case_palette_screen(args, x, wine, exe, folder, label)
                        else:
                            case_other_depth(args, x, wine, exe, folder, label, depth)
                    except Fatal:
                        pass  # already reported
            finally:
                wine.stop()
                stop_window_manager(wm)


def start_window_manager(xvfb, x, private, log_path):
    with open(log_path, "wb") as wm_log:
        wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=wm_log,
                              stderr=subprocess.STDOUT,
                              env=dict(xvfb.env(), XDG_CONFIG_HOME=private,
                                       XDG_CACHE_HOME=private))
    if not wait_for(x.window_manager_running, WINDOW_DEADLINE):
        stop_window_manager(wm)
        raise SystemExit("openbox did not start")
    return wm


def stop_window_manager(wm):
    if wm.poll() is None:
        wm.terminate()
        wm.wait(EXIT_DEADLINE)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--makeogg", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--blt-check", help="blt_clipper_check.exe, run under both renderers")
    parser.add_argument("--mode-change", help="mode_change.exe, run beside each exe")
    parser.add_argument("exes", nargs="+")
    args = parser.parse_args()
    args.makeogg = os.path.abspath(args.makeogg)
    for tool in ("Xvfb", "openbox", "wmctrl", "xdotool", "wineboot", "ffmpeg",
                 *LOADERS.values()):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed (see deps.sh)", file=sys.stderr)
            return 1

    started = time.monotonic()
    shutil.rmtree(args.work_dir, ignore_errors=True)
    os.makedirs(args.work_dir)
    private = tempfile.mkdtemp(prefix="brindlex-wine-")
    cases = [("playing", case_playing), ("menu-keys-exit", case_menu_keys_exit),
             ("menu-keys", case_menu_keys), ("no-file", case_no_file),
             ("damaged", case_damaged)]
    wm = wine = None
    exes = [os.path.abspath(exe) for exe in args.exes]
    try:
        with Xvfb(log_path=os.path.join(args.work_dir, "xvfb.log")) as xvfb, \
                XDisplay(xvfb.display) as x:
            wm = start_window_manager(xvfb, x, private,
                                      os.path.join(args.work_dir, "openbox.log"))
            log(f"Xvfb on {xvfb.display} with openbox; screenshots and logs in {args.work_dir}")
            wine = Wine(xvfb.env(), private)
            wine.make_prefix()
            for exe in exes:
                kind = pe_kind(exe)
                label = f"{os.path.basename(os.path.dirname(exe))} ({kind})"
                for name, case in cases:
                    folder = os.path.join(args.work_dir, os.path.basename(os.path.dirname(exe)),
                                          name)
                    os.makedirs(folder)
                    log(f"== {label}: {name}")
                    try:
                        case(args, x, wine, exe, folder, f"{label} {name}")
                    except Fatal:
                        pass  # already reported
            if args.blt_check:
                log("== Blt through a clipper")
                folder = os.path.join(args.work_dir, "blt-clipper")
                os.makedirs(folder)
                try:
                    check_blt_with_clipper(x, wine, os.path.abspath(args.blt_check), folder)
                except Fatal:
                    pass  # already reported
            if args.mode_change:
                wine.use_virtual_desktop(True)
                for exe in exes:
                    label = f"{os.path.basename(os.path.dirname(exe))} ({pe_kind(exe)}) mode change"
                    log(f"== {label}")
                    folder = os.path.join(args.work_dir, os.path.basename(os.path.dirname(exe)),
                                          "mode-change")
                    os.makedirs(folder)
                    try:
                        case_mode_change(args, x, wine, exe, os.path.abspath(args.mode_change),
                                         folder, label)
                    except Fatal:
                        pass  # already reported
                wine.use_virtual_desktop(False)
            wine.stop()
            wine = None
            stop_window_manager(wm)
            wm = None
        run_on_other_screens(args, args.work_dir, private, exes)
    finally:
        if wine:
            wine.stop()
        if wm:
            stop_window_manager(wm)
        shutil.rmtree(private, ignore_errors=True)
    log(f"Wine test took {time.monotonic() - started:.1f} s")
    log(f"{len(e2e.failures)} check(s) failed" if e2e.failures else "all checks passed")
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    sys.exit(main())
