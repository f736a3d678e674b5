#!/usr/bin/env python3
"""brindlex's message box shows its whole text in any locale.

A clip with a damaged Theora header makes brindlex show its message, half
English, half Japanese, in a message box, in a private Xvfb. Under a UTF-8
locale the box is the reference; under LANG=C, LC_ALL=C and no locale variables
at all (as env -i leaves it) the box must hold the same pixels, Japanese half
included. Each box is closed and brindlex must end with exit code 1.

    message_box_test.py --brindlex PATH --makeogg PATH --work-dir DIR
"""

import os
import subprocess

from e2e_test import check, luma, run_checks, sanitizer_env
from xdisplay import XDisplay, Xvfb, wait_for

DEADLINE = 60
LOCALES = [("UTF-8", {"LANG": "C.UTF-8"}), ("LANG=C", {"LANG": "C"}),
           ("LC_ALL=C", {"LANG": "C.UTF-8", "LC_ALL": "C"}), ("no locale variables", {})]


def box_picture(args, x, env, folder, label):
    """The box's client area once drawn, as an Image; None if none showed."""
    stderr_path = os.path.join(folder, label.replace(" ", "-").replace("=", "-") + ".stderr")
    with open(stderr_path, "wb") as stderr:
        process = subprocess.Popen([args.brindlex], cwd=folder, env=sanitizer_env(env),
                                   stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        box = wait_for(lambda: process.poll() is not None or x.top_level_windows(), DEADLINE)
        if box is True or not box:
            check(False, f"{label}: a message box shows (exit code {process.poll()})")
            return None
        box = box[0]
        last = [None]

        def drawn_and_still():
            # Drawn: text on the box's background; still: the same twice running.
            rect = x.client_rect(box)
            if rect is None:
                return None
            image = x.capture(*rect)
            same = last[0] is not None and last[0].rgb == image.rgb
            last[0] = image
            levels = {int(luma(image.pixel(image.x + px, image.y + py)) > 128)
                      for py in range(0, image.height, 2) for px in range(0, image.width, 2)}
            return image if same and len(levels) == 2 else None

        image = wait_for(drawn_and_still, DEADLINE, interval=0.2)
        check(image is not None, f"{label}: the box is drawn")
        x.request_close(box)
        try:
            code = process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 1, f"{label}: exit code {code} once the box is closed, expected 1")
        return image
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def run(args):
    folder = args.work_dir
    subprocess.run([args.makeogg, "--demo", "--seconds", "1", "--damage", "theora-comment",
                    os.path.join(folder, "test.ogg")], check=True, stdout=subprocess.DEVNULL)
    with Xvfb(log_path=os.path.join(folder, "xvfb.log")) as xvfb, XDisplay(xvfb.display) as x:
        base = {k: v for k, v in xvfb.env().items()
                if k not in ("LANG", "LANGUAGE") and not k.startswith("LC_")}
        pictures = {}
        for label, variables in LOCALES:
            pictures[label] = box_picture(args, x, dict(base, **variables), folder, label)
            if pictures[label]:
                pictures[label].save_png(os.path.join(folder, f"box {label}.png"))
    reference = pictures[LOCALES[0][0]]
    if reference is None:
        return
    for label, _ in LOCALES[1:]:
        picture = pictures[label]
        size = picture and (picture.width, picture.height)
        check(picture is not None and size == (reference.width, reference.height) and
              picture.rgb == reference.rgb,
              f"{label}: the box is the UTF-8 locale's, pixel for pixel (size {size}, "
              f"expected {(reference.width, reference.height)})")


if __name__ == "__main__":
    run_checks(__doc__.splitlines()[0], run)
