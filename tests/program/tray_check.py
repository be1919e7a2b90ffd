#!/usr/bin/python3
"""The tray icon as a desktop's tray sees it (run inside desktop_session.sh, with the system
Python, whose GLib bindings this uses): this script registers a StatusNotifierWatcher on the
private session bus, starts velmor, and checks that the player registers its item, names itself
in the tooltip, offers play/pause, next, previous, the window and quit in its menu, that a click
hides and shows the window, and that the menu's quit ends the player with 0.

Usage: tray_check.py VELMOR"""
import os
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>"""

failures = []


def fail(text):
    failures.append(text)
    print("FAIL " + text, flush=True)


class Watcher:
    def __init__(self, bus):
        self.bus = bus
        self.items = []  # (bus name, object path)
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self.on_call,
                            self.on_property, None)

    def on_call(self, bus, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = parameters.unpack()
            # An item names its bus name, or only its object path on the sender's connection.
            if service.startswith("/"):
                self.items.append((sender, service))
            else:
                self.items.append((service, "/StatusNotifierItem"))
        invocation.return_value(None)

    def on_property(self, bus, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [item[0] for item in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)


def pump_until(condition, seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def call(bus, name, path, interface, method, args, reply_type=None):
    return bus.call_sync(name, path, interface, method, args,
                         GLib.VariantType(reply_type) if reply_type else None,
                         Gio.DBusCallFlags.NONE, 5000, None)


def visible_windows(pid):
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                            "^Velmor$"], capture_output=True, text=True)
    return found.stdout.split()


def main():
    velmor = sys.argv[1]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    watcher = Watcher(bus)
    owned = []
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                   Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: owned.append(True), None)
    if not pump_until(lambda: owned, 10):
        fail("could not take the watcher's name")
        return

    with tempfile.TemporaryDirectory() as scratch:
        os.makedirs(os.path.join(scratch, "private"))
        with open(os.path.join(scratch, "private", "token"), "w") as token:
            token.write("tray-check-token")
        env = dict(os.environ, VELMOR_AUDIO_OUTPUT="null", VELMOR_TOKEN_STORE="file")
        log = open(os.path.join(scratch, "velmor.log"), "w+")
        player = subprocess.Popen([velmor, "--profile", scratch, "--api-base",
                                   "https://127.0.0.1:9"], env=env, stdout=log,
                                  stderr=subprocess.STDOUT)
        try:
            check_item(bus, watcher, player)
        finally:
            if player.poll() is None:
                player.terminate()
                player.wait(30)
            log.seek(0)
            if failures:
                print("velmor's log:\n" + log.read())


def check_item(bus, watcher, player):
    if not pump_until(lambda: watcher.items, 30):
        fail("velmor registered no tray item with the watcher")
        return
    name, path = watcher.items[0]
    item = "org.kde.StatusNotifierItem"

    def prop(key):
        reply = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", (item, key)), "(v)")
        return reply.unpack()[0]

    tooltip = prop("ToolTip")  # (icon name, icon pixmaps, title, text)
    if "Velmor" not in (tooltip[2] + tooltip[3]):
        fail("the tooltip does not name the player while nothing plays: %r" % (tooltip,))

    menu_path = prop("Menu")
    menu = "com.canonical.dbusmenu"
    call(bus, name, menu_path, menu, "AboutToShow", GLib.Variant("(i)", (0,)))
    layout = call(bus, name, menu_path, menu, "GetLayout",
                  GLib.Variant("(iias)", (0, -1, ["label", "type"])), "(u(ia{sv}av))")
    entries = {}
    for child in layout.unpack()[1][2]:
        ident, props, _ = child
        if props.get("type") != "separator":
            entries[props.get("label", "").replace("_", "")] = ident
    for label in ["Играть", "Следующий трек", "Предыдущий трек", "Скрыть окно", "Выйти"]:
        if label not in entries:
            fail("the tray menu has no '%s' (it has %s)" % (label, sorted(entries)))

    if not pump_until(lambda: visible_windows(player.pid), 10):
        fail("the window is not shown at the start")
    call(bus, name, path, item, "Activate", GLib.Variant("(ii)", (0, 0)))
    if not pump_until(lambda: not visible_windows(player.pid), 10):
        fail("a click on the tray icon did not hide the window")
    call(bus, name, path, item, "Activate", GLib.Variant("(ii)", (0, 0)))
    if not pump_until(lambda: visible_windows(player.pid), 10):
        fail("a second click on the tray icon did not show the window again")

    if "Выйти" in entries:
        call(bus, name, menu_path, menu, "Event",
             GLib.Variant("(isvu)", (entries["Выйти"], "clicked", GLib.Variant("i", 0), 0)))
        try:
            code = player.wait(30)
            if code != 0:
                fail("the tray menu's quit ended velmor with %d" % code)
        except subprocess.TimeoutExpired:
            fail("the tray menu's quit did not end velmor")


if __name__ == "__main__":
    main()
    if not failures:
        print("tray: item registered, tooltip, menu, click shows and hides, quit")
    sys.exit(1 if failures else 0)
