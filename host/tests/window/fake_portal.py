"""A stand-in for the desktop's settings portal on the session bus.

It owns org.freedesktop.portal.Desktop and answers org.freedesktop.portal.Settings
for one setting, org.freedesktop.appearance color-scheme (0 no preference,
1 prefer dark, 2 prefer light). It prints "ready" once it owns the name; each
number read from standard input becomes the new value, announced with
SettingChanged and acknowledged with "changed N". It ends when its input ends.

With --read-only-old it has no ReadOne, as portals before version 2.

usage: python3 fake_portal.py <initial value> [--read-only-old]
"""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Settings"
XML = f"""
<node>
  <interface name="{INTERFACE}">
    <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{{sa{{sv}}}}" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    READ_ONE
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

READ_ONE_XML = '<method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>'
XML = XML.replace("READ_ONE", "" if "--read-only-old" in sys.argv else READ_ONE_XML)
value = int(sys.argv[1])
loop = GLib.MainLoop()
connection = None


def on_call(conn, sender, path, interface, method, params, invocation):
    if method == "ReadAll":
        settings = {NAMESPACE: {KEY: GLib.Variant("u", value)}}
        invocation.return_value(GLib.Variant("(a{sa{sv}})", (settings,)))
        return
    namespace, key = params.unpack()
    if (namespace, key) != (NAMESPACE, KEY):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
    elif method == "ReadOne":
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("u", value),)))
    else:  # Read, which wraps the value once more
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", value)),)))


def on_property(conn, sender, path, interface, name):
    return GLib.Variant("u", 1 if "--read-only-old" in sys.argv else 2)


def on_input(channel, condition):
    global value
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    value = int(line)
    connection.emit_signal(None, PATH, INTERFACE, "SettingChanged",
                           GLib.Variant("(ssv)", (NAMESPACE, KEY, GLib.Variant("u", value))))
    connection.flush_sync(None)
    print(f"changed {value}", flush=True)
    return True


def on_bus(conn, name):
    global connection
    connection = conn
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object(PATH, info, on_call, on_property, None)


def on_name(conn, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, lambda *_: loop.quit())
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
loop.run()
