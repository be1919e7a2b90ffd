"""What the desktop tests share: the stand-in service and the application in a fresh profile,
keys sent through the X server, the accessibility tree as a screen reader reads it, and
screenshots. Runs under tests/support/desktop_session.sh with the system Python (pyatspi)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi


class Failure(Exception):
    pass


def wait_for(what, probe, seconds=20.0, step=0.1):
    """Calls probe until it returns something true; raises Failure naming `what` on timeout."""
    end = time.monotonic() + seconds
    last_error = None
    while time.monotonic() < end:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # the tree changes under us while we read it
            last_error = error
        time.sleep(step)
    raise Failure("timed out waiting for %s%s" % (what, " (%s)" % last_error if last_error else ""))


class Session:
    """The service on a free port, and velmor on a fresh profile pointed at it."""

    def __init__(self, build_dir, shots_dir, app_env=None, service_args=()):
        self.build_dir = build_dir
        self.shots_dir = shots_dir
        self.app_env = app_env or {}
        self.scratch = tempfile.mkdtemp(prefix="velmor-desktop-")
        os.makedirs(shots_dir, exist_ok=True)
        self.settings = {}
        self.service = subprocess.Popen(
            [os.path.join(build_dir, "service", "velmor-service"), "--port", "0", "--data",
             os.path.join(self.scratch, "service"), "--quiet"] + list(service_args),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for line in self.service.stdout:
            if line.startswith("export "):
                name, _, value = line[len("export "):].strip().partition("=")
                self.settings[name] = value.strip("'")
            if line.startswith("# velmor-service ready"):
                break
        if "VELMOR_API_BASE" not in self.settings:
            raise Failure("the service did not start")
        self.log = open(os.path.join(self.scratch, "velmor.log"), "w")
        self.app = None
        self.start_app()

    def start_app(self):
        """Starts velmor on the session's profile (the same one at every start)."""
        env = dict(os.environ)
        env.update({k: v for k, v in self.settings.items() if k.startswith("VELMOR_")})
        # No keyring prompt and no sound card: the token in a file of the profile, audio to null.
        env.update({"VELMOR_TOKEN_STORE": "file", "VELMOR_AUDIO_OUTPUT": "null"})
        env.update(self.app_env)
        self.app = subprocess.Popen(
            [os.path.join(self.build_dir, "src", "velmor"), "--profile",
             os.path.join(self.scratch, "profile")],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.root = wait_for("the application in the accessibility tree", self._find_app, 60)

    def wait_app_exit(self, seconds=20):
        self.app.wait(seconds)
        return self.app.returncode

    def _find_app(self):
        if self.app.poll() is not None:
            raise Failure("velmor exited with %s" % self.app.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.app.pid:
                return app
        return None

    def debug(self, path):
        """A read-back path of the service (/debug/likes, /debug/playlists)."""
        import json
        import ssl
        import urllib.request
        context = ssl.create_default_context(cafile=self.settings["VELMOR_CA_FILE"])
        with urllib.request.urlopen(self.settings["VELMOR_API_BASE"] + path, context=context,
                                    timeout=10) as reply:
            return json.loads(reply.read().decode("utf-8"))

    def shot(self, name):
        path = os.path.join(self.shots_dir, name + ".png")
        subprocess.run(["import", "-window", "root", path], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def close(self):
        for process in (self.app, self.service):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.log.close()
        if os.environ.get("VELMOR_KEEP_LOG"):
            sys.stderr.write(open(os.path.join(self.scratch, "velmor.log")).read())
        shutil.rmtree(self.scratch, ignore_errors=True)


def keys(*names, pause=0.25):
    """Presses keys as a listener would, one after another (xdotool key names)."""
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        time.sleep(pause)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
    time.sleep(0.2)


# ---- the tree --------------------------------------------------------------------------------

LIST_ROLES = {pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE}


def role(node):
    return node.getRoleName()


def states(node):
    return node.getState()


def showing(node):
    return states(node).contains(pyatspi.STATE_SHOWING)


def walk(node, rows_per_list=40, depth=0, max_depth=40):
    """Every object under node; lists give their first rows only (a list of 600 rows is 600
    children over the bus)."""
    if node is None or depth > max_depth:
        return
    yield node
    count = node.childCount
    if node.getRole() in LIST_ROLES:
        count = min(count, rows_per_list)
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, rows_per_list, depth + 1, max_depth)


def windows(app):
    return [app.getChildAtIndex(i) for i in range(app.childCount)]


def active_window(app):
    for window in windows(app):
        if window is not None and states(window).contains(pyatspi.STATE_ACTIVE):
            return window
    return None


def find(root, role_name=None, name=None, only_showing=True, predicate=None):
    for node in walk(root):
        if role_name is not None and role(node) != role_name:
            continue
        if name is not None and node.name != name:
            continue
        if only_showing and not showing(node):
            continue
        if predicate is not None and not predicate(node):
            continue
        return node
    return None


def find_all(root, role_name=None, only_showing=True):
    return [n for n in walk(root)
            if (role_name is None or role(n) == role_name) and (not only_showing or showing(n))]


_focus_events = []


def _on_focus(event):
    if event.detail1:
        _focus_events.append(event.source)


pyatspi.Registry.registerEventListener(_on_focus, "object:state-changed:focused")


def pump_events():
    """Delivers the accessibility events that arrived (focus changes, as a screen reader hears
    them)."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def focused(app):
    """The object a screen reader last heard take the focus, while it still has it (menus
    are windows of their own that the tree does not list); else the innermost focused object of
    the active window."""
    pump_events()
    for node in reversed(_focus_events[-20:]):
        try:
            if node is not None and states(node).contains(pyatspi.STATE_FOCUSED):
                return node
        except Exception:
            continue
        break
    return focused_in_tree(app)


def focused_in_tree(app):
    """The object with the keyboard focus, the innermost one: a list's row when a list has it,
    a web page's field rather than the web view holding the page."""
    found = None
    for window in windows(app):
        if window is None or not states(window).contains(pyatspi.STATE_ACTIVE):
            continue
        for node in walk(window, rows_per_list=300):
            if states(node).contains(pyatspi.STATE_FOCUSED):
                found = node
    return found


def describe(node):
    if node is None:
        return "nothing"
    return "%s %r" % (role(node), node.name)


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def window_geometry(name_pattern):
    """The X window's frame-less geometry (x, y, width, height) in device pixels, by title."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_pattern,
                          "getwindowgeometry", "--shell"], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    if "WIDTH" not in values:
        return None
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def resize_window(window_id, width, height):
    subprocess.run(["xdotool", "windowsize", window_id, str(width), str(height)], check=True)


def visible_window_id(name_pattern):
    """The X id of the first mapped window whose title matches, for xdotool."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_pattern],
                         capture_output=True, text=True).stdout.split()
    if not out:
        raise Failure("no window titled %r" % name_pattern)
    return out[0]


def screen_size():
    out = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout
    width, height = out.split()
    return int(width), int(height)
