#!/usr/bin/env python3
"""brindlex holds the screen saver off while its picture moves, and only then.

A private session bus (dbus-daemon) carries a stand-in for the desktop's
org.freedesktop.ScreenSaver service, which notes each call. brindlex plays a
short clip in a private Xvfb: Inhibit must come while it plays, UnInhibit once
the clip has played out while the window is still open, and the window must
then close with exit code 0. Once with DBUS_SESSION_BUS_ADDRESS naming the bus,
once with the variable unset and the bus at $XDG_RUNTIME_DIR/bus, where libdbus
finds it by itself. Without test.ogg nothing may be held off at all.

    screensaver_test.py --brindlex PATH --makeogg PATH --work-dir DIR
    screensaver_test.py --serve ADDRESS LOG   (the stand-in service)
"""

import os
import shutil
import subprocess
import sys
import tempfile

from e2e_test import check, run_checks
from xdisplay import XDisplay, Xvfb, end_process, wait_for

DEADLINE = 60
CLIP_SECONDS = 2
SERVICE = "org.freedesktop.ScreenSaver"

BUS_CONFIG = """<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def serve(address, log_path):
    """The stand-in service: Inhibit hands out cookies, each call is one line in the log."""
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    log = open(log_path, "a", buffering=1)

    class ScreenSaver(dbus.service.Object):
        cookies = 0

        @dbus.service.method(SERVICE, in_signature="ss", out_signature="u")
        def Inhibit(self, application, reason):
            ScreenSaver.cookies += 1
            log.write(f"Inhibit {ScreenSaver.cookies} {application!s}: {reason!s}\n")
            return dbus.UInt32(ScreenSaver.cookies)

        @dbus.service.method(SERVICE, in_signature="u")
        def UnInhibit(self, cookie):
            log.write(f"UnInhibit {int(cookie)}\n")

        @dbus.service.method(SERVICE)
        def SimulateUserActivity(self):
            pass

    name = dbus.service.BusName(SERVICE, bus)
    ScreenSaver(name, "/org/freedesktop/ScreenSaver")
    log.write("ready\n")
    GLib.MainLoop().run()


class SessionBus:
    """A dbus-daemon listening at runtime/bus, with the stand-in service on it."""

    def __init__(self, folder, runtime):
        self.socket = os.path.join(runtime, "bus")
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as out:
            out.write(BUS_CONFIG.format(socket=self.socket))
        self.address = f"unix:path={self.socket}"
        self.log = os.path.join(folder, "screensaver.log")
        open(self.log, "w").close()
        self.daemon = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.service = None
        if not wait_for(lambda: os.path.exists(self.socket) or self.daemon.poll() is not None,
                        DEADLINE) or self.daemon.poll() is not None:
            self.stop()
            sys.exit("dbus-daemon did not start")
        self.service = subprocess.Popen(["/usr/bin/python3", "-B", os.path.abspath(__file__),
                                         "--serve", self.address, self.log])
        if not wait_for(lambda: self.lines()[:1] == ["ready"] or self.service.poll() is not None,
                        DEADLINE) or self.service.poll() is not None:
            self.stop()
            sys.exit("the stand-in screen-saver service did not start")

    def lines(self):
        with open(self.log) as log:
            return [line.strip() for line in log]

    def calls(self):
        """The names of the calls the service has had, in order."""
        return [line.split()[0] for line in self.lines()[1:]]

    def stop(self):
        if self.service:
            end_process(self.service)
        end_process(self.daemon)


def case(args, label, bus_named, clip=True):
    folder = os.path.join(args.work_dir, label)
    os.makedirs(folder)
    if clip:
        subprocess.run([args.makeogg, "--demo", "--seconds", str(CLIP_SECONDS),
                        os.path.join(folder, "test.ogg")], check=True, stdout=subprocess.DEVNULL)
    runtime = tempfile.mkdtemp(prefix="brindlex-xdg-")
    os.chmod(runtime, 0o700)
    bus = SessionBus(folder, runtime)
    try:
        with Xvfb(log_path=os.path.join(folder, "xvfb.log")) as xvfb, \
                XDisplay(xvfb.display) as x:
            env = {k: v for k, v in xvfb.env().items()
                   if k not in ("DBUS_SESSION_BUS_ADDRESS", "SDL_VIDEO_ALLOW_SCREENSAVER")}
            env["XDG_RUNTIME_DIR"] = runtime
            if bus_named:
                env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
            with open(os.path.join(folder, "brindlex.stderr"), "wb") as stderr:
                process = subprocess.Popen([args.brindlex], cwd=folder, env=env,
                                           stdout=subprocess.DEVNULL, stderr=stderr)
            try:
                (check_playing if clip else check_still)(x, bus, process, label)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
    finally:
        bus.stop()
        shutil.rmtree(runtime, ignore_errors=True)


def close(x, process, label):
    windows = x.top_level_windows()
    check(len(windows) == 1, f"{label}: the player's window is up ({len(windows)} windows)")
    if windows:
        x.request_close(windows[0])
    try:
        code = process.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"{label}: exit code {code} after the close request, expected 0")


def check_still(x, bus, process, label):
    """No picture moves: SDL holds nothing off for its video either (it would have
    done so before the window appeared)."""
    window = wait_for(lambda: x.top_level_windows() or process.poll() is not None, DEADLINE)
    check(window and window is not True, f"{label}: the window opens")
    check(bus.calls() == [], f"{label}: the screen saver is not held off ({bus.calls()})")
    close(x, process, label)


def check_playing(x, bus, process, label):
    inhibited = wait_for(lambda: "Inhibit" in bus.calls() or process.poll() is not None,
                         DEADLINE)
    check(inhibited and "Inhibit" in bus.calls(),
          f"{label}: Inhibit while the clip plays (calls {bus.calls()})")
    released = wait_for(lambda: "UnInhibit" in bus.calls() or process.poll() is not None,
                        DEADLINE)
    check(released and "UnInhibit" in bus.calls() and process.poll() is None,
          f"{label}: UnInhibit once the clip has played out, the window still open "
          f"(calls {bus.calls()}, exit code {process.poll()})")
    inhibits = [line for line in bus.lines() if line.startswith("Inhibit ")]
    check(inhibits[:1] == ["Inhibit 1 brindlex: Playing a video"],
          f"{label}: the desktop is told who holds it off and why ({inhibits})")
    close(x, process, label)
    check(bus.calls().count("Inhibit") == 1,
          f"{label}: the screen saver held off once, for the clip ({bus.calls()})")


def run(args):
    case(args, "bus-named", True)
    case(args, "bus-found", False)
    case(args, "no-clip", True, clip=False)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--serve":
        serve(sys.argv[2], sys.argv[3])
    else:
        run_checks(__doc__.splitlines()[0], run)
