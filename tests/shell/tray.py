#!/usr/bin/python3
"""A stand-in tray host on a private session bus, and a client of the tray's menu.

  tray.py watcher FILE        own org.kde.StatusNotifierWatcher; write each registered item's
                              bus name to FILE
  tray.py labels NAME ID      print the tray menu's "id label" lines of item NAME (tray id ID)
  tray.py click NAME ID LABEL click the menu item with that label
"""
import sys

import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""


def watcher(out):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            items.append(sender)
            with open(out, "a") as f:
                f.write(sender + "\n")
        invocation.return_value(None)

    def on_get(conn, sender, path, iface, prop):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[prop]

    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                   Gio.BusNameOwnerFlags.NONE, None, None)
    GLib.MainLoop().run()


def menu_call(name, tray_id, method, args):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return bus.call_sync(name, f"/org/ayatana/NotificationItem/{tray_id}/Menu",
                         "com.canonical.dbusmenu", method, args, None,
                         Gio.DBusCallFlags.NONE, 20000, None)


def items(name, tray_id):
    layout = menu_call(name, tray_id, "GetLayout",
                       GLib.Variant("(iias)", (0, -1, []))).unpack()[1]
    out = []
    for child in layout[2]:
        item_id, props, _ = child
        if props.get("visible", True) and "label" in props:
            out.append((item_id, props["label"]))
    return out


def main():
    cmd = sys.argv[1]
    if cmd == "watcher":
        watcher(sys.argv[2])
    elif cmd == "labels":
        for item_id, label in items(sys.argv[2], sys.argv[3]):
            print(label)
    elif cmd == "click":
        for item_id, label in items(sys.argv[2], sys.argv[3]):
            if label == sys.argv[4]:
                menu_call(sys.argv[2], sys.argv[3], "Event",
                          GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))
                return
        sys.exit(f"no item {sys.argv[4]}")


if __name__ == "__main__":
    main()
