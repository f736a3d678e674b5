#!/usr/bin/env python3
"""brindlex on native Wayland: weston's X11 back-end nested in a private Xvfb.

weston draws its output into an X window, so the picture is read back from the
Xvfb screen. brindlex runs with SDL_VIDEODRIVER=wayland and no DISPLAY: its
window, the menu bar and a moving picture must show, Alt+H must open the help
pop-up, and a click on the close box must end it with exit code 0. Where no
picture can be shown (framebuffer acceleration off: no window surface), it
must say so and end with exit code 1. It must play on a machine whose font
cache is not built yet. A damaged header's message must show whole in a box
under LANG=C, and Enter must close it.

    wayland_test.py --brindlex PATH --makeogg PATH --work-dir DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

from e2e_test import (HIGHLIGHT, MENU_BAR, PATCH_TOP, WIDTH, check, check_menu_bar,
                      check_picture, is_red, luma, near_colour, read_frame_number, run_checks,
                      sanitizer_env, title_text_pixels, xdotool)
from xdisplay import XDisplay, Xvfb, end_process, wait_for

OUTPUT_WIDTH, OUTPUT_HEIGHT = 1200, 900
DEADLINE = 60
CLIP_SECONDS = 6
# libdecor's title bar above the menu bar: its close button's centre, from the
# client area's top-right corner.
CLOSE_BOX = (-16, -MENU_BAR - 13)
NO_DISPLAY_PREFIX = "platform: no display: "


class Weston:
    """weston on its X11 back-end in the Xvfb, with a Wayland socket of its own."""

    SOCKET = "brindlex-wayland"

    def __init__(self, xvfb, x, folder):
        # A short path of mode 0700: Wayland's socket lives here, and libwayland
        # refuses a runtime folder open to others.
        self.runtime = tempfile.mkdtemp(prefix="brindlex-xdg-")
        os.chmod(self.runtime, 0o700)
        self._log = open(os.path.join(folder, "weston.log"), "wb")
        env = dict(xvfb.env(), XDG_RUNTIME_DIR=self.runtime)
        # No animations: a window fading in shows dimmed colours. No panel.
        config = os.path.join(folder, "weston.ini")
        with open(config, "w") as out:
            out.write("[shell]\nanimation=none\nstartup-animation=none\nclose-animation=none\n"
                      "focus-animation=none\npanel-position=none\n")
        self.process = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--use-pixman", f"--socket={self.SOCKET}",
             "--idle-time=0", f"--width={OUTPUT_WIDTH}", f"--height={OUTPUT_HEIGHT}",
             f"--config={config}"],
            env=env, stdout=self._log, stderr=subprocess.STDOUT)
        socket_path = os.path.join(self.runtime, self.SOCKET)
        self.output = wait_for(lambda: self.process.poll() is None and os.path.exists(socket_path)
                               and self._output_window(x), DEADLINE)
        if not self.output:
            self.stop()
            sys.exit(f"weston did not start (see {self._log.name})")

    @staticmethod
    def _output_window(x):
        found = [w for w in x.top_level_windows() if (x.name(w) or "").startswith("Weston")]
        return found[0] if found else None

    def client_env(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        return dict(env, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.SOCKET,
                    SDL_VIDEODRIVER="wayland")

    def stop(self):
        end_process(self.process)
        self._log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def find_client_area(image):
    """(x, y) of the player's client area in a screenshot: its top-left corner lies
    PATCH_TOP rows above the red patch's; None until a picture with a readable
    frame number shows."""
    for py in range(0, image.height, 4):
        for px in range(0, image.width, 4):
            if is_red(image.pixel(image.x + px, image.y + py)):
                left, top = image.x + px, image.y + py
                while left > image.x and is_red(image.pixel(left - 1, top)):
                    left -= 1
                while top > image.y and is_red(image.pixel(left, top - 1)):
                    top -= 1
                corner = (left, top - PATCH_TOP)
                return corner if read_frame_number(image, *corner) is not None else None
    return None


def find_player(image):
    """The client area's corner once both a picture and the bar's titles show: the
    bar is a plain strip until the font search has ended, which may be after the
    first picture."""
    corner = find_client_area(image)
    drawn = corner and title_text_pixels(image, (corner[0], corner[1] - MENU_BAR)) > 40
    return corner if drawn else None


def run(args):
    folder = args.work_dir
    clip = os.path.join(folder, "test.ogg")
    subprocess.run([args.makeogg, "--demo", "--seconds", str(CLIP_SECONDS), clip], check=True,
                   stdout=subprocess.DEVNULL)
    with Xvfb(width=OUTPUT_WIDTH + 80, height=OUTPUT_HEIGHT + 80,
              log_path=os.path.join(folder, "xvfb.log")) as xvfb, XDisplay(xvfb.display) as x:
        weston = Weston(xvfb, x, folder)
        try:
            process, said = start(args, folder, weston.client_env(), "brindlex")
            try:
                check_player(x, xvfb, weston, process, folder)
            finally:
                stop(process)
            text = said()
            check("Compose file" not in text,
                  f"no complaint about the compose file on Wayland (stderr {text.strip()!r})")
            case_no_picture(args, folder, weston)
            case_fonts_not_cached(args, x, weston, folder)
            case_message_box(args, x, xvfb, weston, folder)
        finally:
            weston.stop()


def start(args, folder, env, name):
    """brindlex started in folder; returns it and a function that reads its stderr."""
    stderr_path = os.path.join(folder, f"{name}.stderr")
    # A sanitizer build checks no leaks here: on Wayland, libdecor's plugin keeps
    # fontconfig's memory, and modules unloaded before the check hold more, in
    # stacks the fast unwinder cuts to a frame or two that no suppression can
    # name (a full unwind is too slow to play). The X11 tests check brindlex's own.
    env = sanitizer_env(env)
    options = [o for o in env.get("ASAN_OPTIONS", "").split(":") if o]
    env["ASAN_OPTIONS"] = ":".join(options + ["detect_leaks=0"])
    with open(stderr_path, "wb") as stderr:
        process = subprocess.Popen([args.brindlex], cwd=folder, env=env,
                                   stdout=subprocess.DEVNULL, stderr=stderr)

    def said():
        with open(stderr_path, encoding="utf-8", errors="replace") as text:
            return text.read()

    return process, said


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait()


def case_no_picture(args, folder, weston):
    """With framebuffer acceleration off SDL makes no window surface on Wayland, and
    the layer's own framebuffer is X's: brindlex says so and ends with 1."""
    env = dict(weston.client_env(), SDL_FRAMEBUFFER_ACCELERATION="0")
    env.pop("SDL_RENDER_DRIVER", None)
    process, said = start(args, folder, env, "no-picture")
    try:
        code = process.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        code = None
    finally:
        stop(process)
    lines = [line for line in said().splitlines() if line.startswith(NO_DISPLAY_PREFIX)]
    check(code == 1 and len(lines) == 1,
          f"no picture possible: exit code {code} (expected 1) and one line saying so "
          f"(stderr {said().strip()!r})")


def case_fonts_not_cached(args, x, weston, folder):
    """Where fontconfig has no cache yet, the font search reads every font file,
    long enough for libdecor to use fontconfig beside it: brindlex must go on
    playing and draw the bar's titles."""
    cache = os.path.join(folder, "fontconfig-cache")
    shutil.rmtree(cache, ignore_errors=True)
    config = os.path.join(folder, "fonts.conf")
    with open(config, "w") as out:
        out.write(f"<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>/usr/share/fonts</dir>\n"
                  f"<cachedir>{cache}</cachedir>\n</fontconfig>\n")
    process, said = start(args, folder, dict(weston.client_env(), FONTCONFIG_FILE=config),
                          "fonts-not-cached")
    try:
        found = wait_for_output(x, weston, process, find_player)
        check(found is not True and found is not None,
              f"fonts not cached: a picture and the bar's titles show (exit code "
              f"{process.poll()}, stderr {said().strip()!r})")
    finally:
        stop(process)


def wait_for_output(x, weston, process, find):
    """Screenshots of weston's output until find(image) gives something: (image, what
    it gave); True once brindlex has ended, None at the deadline."""
    ox, oy, ow, oh = x.client_rect(weston.output)

    def found():
        if process.poll() is not None:
            return True
        image = x.capture(ox, oy, ow, oh)
        what = find(image)
        return (image, what) if what else None

    return wait_for(found, DEADLINE, interval=0.1)


def check_player(x, xvfb, weston, process, folder):
    ox, oy, ow, oh = x.client_rect(weston.output)
    found = wait_for_output(x, weston, process, find_player)
    if found is True or not found:
        check(False, f"a moving picture and the bar's titles show within {DEADLINE} s "
              f"(brindlex exit code {process.poll()})")
        return
    image, (cx, cy) = found
    image.save_png(os.path.join(folder, "wayland.png"))
    client = (cx, cy, WIDTH, 480)
    first = check_picture(image, client, "wayland")
    check_menu_bar(image, (cx, cy - MENU_BAR, WIDTH, 480 + MENU_BAR), "wayland")

    def later_frame():
        number = read_frame_number(x.capture(cx, cy, WIDTH, PATCH_TOP), cx, cy)
        return number if number is not None and first is not None and number > first else None

    later = wait_for(later_frame, DEADLINE)
    check(later is not None, f"wayland: the picture moves (frame {first}, then {later})")

    # The keyboard reaches the window: weston focuses the new window, and the X
    # server sends keys to the output under the pointer. weston follows the
    # pointer only once it has entered the output: from the screen's margin.
    xdotool(xvfb.env(), "mousemove", ox + ow + 40, oy + oh + 40)
    xdotool(xvfb.env(), "mousemove", cx + WIDTH // 2, cy + 240)
    xdotool(xvfb.env(), "key", "alt+h")
    title_at = (cx + 84, cy - MENU_BAR + 2)
    title = wait_for(lambda: near_colour(p := x.capture(*title_at, 1, 1).pixel(*title_at),
                                         HIGHLIGHT) and p, 10) or x.capture(
                                             *title_at, 1, 1).pixel(*title_at)
    check(near_colour(title, HIGHLIGHT), f"wayland: Alt+H opens ヘルプ ({title})")
    xdotool(xvfb.env(), "key", "Escape", "Escape")

    close_x, close_y = cx + WIDTH + CLOSE_BOX[0], cy + CLOSE_BOX[1]
    x.capture(close_x - 40, close_y - 20, 80, 40).save_png(os.path.join(folder, "close-box.png"))
    xdotool(xvfb.env(), "mousemove", close_x, close_y, "click", "1")
    try:
        code = process.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"wayland: the close box ends brindlex with exit code {code}, expected 0")


BOX_GREY = (240, 240, 240)


def find_box(image):
    """(left, top, right, bottom) of the message box: the rows of its grey at least
    200 pixels long, in a screenshot with no other window; None without one."""
    rows = []
    for py in range(0, image.height):
        run = [px for px in range(0, image.width, 2)
               if image.pixel(image.x + px, image.y + py) == BOX_GREY]
        if len(run) >= 100:
            rows.append((py, run[0], run[-1]))
    if not rows:
        return None
    return (image.x + min(r[1] for r in rows), image.y + rows[0][0],
            image.x + max(r[2] for r in rows), image.y + rows[-1][0])


def case_message_box(args, x, xvfb, weston, folder):
    """A damaged header's message in a box on Wayland, where SDL shows one only through
    an outside program, under LANG=C: the Japanese half of the text is drawn too (its
    end lies in the box's right quarter), and Enter closes the box, after which
    brindlex ends with 1."""
    box_folder = os.path.join(folder, "message-box")
    os.makedirs(box_folder)
    subprocess.run([args.makeogg, "--demo", "--seconds", "1", "--damage", "theora-comment",
                    os.path.join(box_folder, "test.ogg")], check=True,
                   stdout=subprocess.DEVNULL)
    env = {k: v for k, v in weston.client_env().items()
           if k not in ("LANG", "LANGUAGE") and not k.startswith("LC_")}
    process, said = start(args, box_folder, dict(env, LANG="C"), "brindlex")
    try:
        ox, oy, ow, oh = x.client_rect(weston.output)
        found = wait_for_output(x, weston, process, find_box)
        if found is True or not found:
            check(False, f"message box: a box shows (exit code {process.poll()}, "
                  f"stderr {said().strip()!r})")
            return
        image, (left, top, right, bottom) = found
        image.save_png(os.path.join(box_folder, "box.png"))
        # The text's last quarter holds "ストリーム？" only: dark strokes there.
        quarter = left + 3 * (right - left) // 4
        dark = sum(1 for py in range(top, bottom) for px in range(quarter, right)
                   if (p := image.pixel(px, py)) is not None and luma(p) < 100)
        check(dark > 30, f"message box: the Japanese half is drawn ({dark} dark pixels in "
              f"the box's right quarter, box {left},{top} to {right},{bottom})")
        xdotool(xvfb.env(), "mousemove", ox + ow + 40, oy + oh + 40)
        xdotool(xvfb.env(), "mousemove", (left + right) // 2, (top + bottom) // 2)
        xdotool(xvfb.env(), "key", "Return")
        try:
            code = process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 1, f"message box: Enter closes it and brindlex ends with {code}, "
              "expected 1")
    finally:
        stop(process)


if __name__ == "__main__":
    run_checks(__doc__.splitlines()[0], run)
