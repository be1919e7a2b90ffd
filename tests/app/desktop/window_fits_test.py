"""The windows fit the screen at a large scale factor: on a 1920x1080 screen with
QT_SCALE_FACTOR=2, the sign-in window and the main window (its now-playing bar at the bottom
included) lie inside the screen, and the main window comes back at the size it had when it
was closed.

Usage (inside tests/support/desktop_session.sh --size 1920x1080):
    window_fits_test.py BUILD_DIR SHOTS_DIR"""

import subprocess
import sys
import time

from desktop import (Failure, Session, active_window, find, keys, screen_size, wait_for,
                     window_geometry)


def inside(geometry, screen):
    x, y, width, height = geometry
    return x >= 0 and y >= 0 and x + width <= screen[0] and y + height <= screen[1]


def check(build_dir, shots_dir):
    screen = screen_size()
    session = Session(build_dir, shots_dir, app_env={"QT_SCALE_FACTOR": "2"})
    try:
        wait_for("the sign-in page", lambda: find(session.root, "text", "Логин"), 60)
        time.sleep(1)
        session.shot("scale2-sign-in")
        sign_in = wait_for("the sign-in window", lambda: window_geometry("^Вход"))
        main = wait_for("the main window", lambda: window_geometry("Velmor$"))
        for name, geometry in (("sign-in", sign_in), ("main", main)):
            if not inside(geometry, screen):
                raise Failure("the %s window %s is not inside the %dx%d screen" %
                              ((name, geometry) + screen))
            print("ok: the %s window %s fits the %dx%d screen" % ((name, geometry) + screen))
        # The bar is the lowest part of the window: it is on screen with the window's bottom.
        bar = find(session.root, "filler", "Сейчас играет")
        if bar is None:
            raise Failure("the now-playing bar is not showing")
        # The close key goes to the active window: on a loaded machine the sign-in window can
        # still be on its way to being it.
        wait_for("the sign-in window to be the active one", lambda: subprocess.run(
            ["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
            text=True).stdout.startswith("Вход"))
        keys("alt+F4")  # the window manager's close key
        wait_for("the sign-in window to close", lambda: window_geometry("^Вход") is None)
        wait_for("the main window to take the keys", lambda: (lambda w: w is not None and
                 w.name.endswith("Velmor"))(active_window(session.root)))
        keys("ctrl+q")
        session.wait_app_exit()
        session.start_app()
        again = wait_for("the main window again", lambda: window_geometry("Velmor$"))
        session.shot("scale2-second-start")
        if again[2:] != main[2:]:
            raise Failure("the window came back at %s, closed at %s" % (again, main))
        print("ok: the second start keeps the size", again[2:])
    finally:
        session.close()


if __name__ == "__main__":
    try:
        check(sys.argv[1], sys.argv[2])
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
    print("window fits: passed")
