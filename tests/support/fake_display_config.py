#!/usr/bin/python3
"""A stand-in for mutter's org.gnome.Mutter.DisplayConfig on the session bus.

    fake_display_config.py MODE RECORD

MODE "second": GetCurrentState names HEADLESS-2, the second of two outputs,
primary; "silent": no call is ever answered; "strange": GetCurrentState
answers in a shape of its own. Every method call it receives, whatever its
interface or path, is appended to RECORD as a JSON line (sender, path,
interface, member) before it is answered; RECORD is created, empty, once the
name is owned. desktops.FakeDisplayConfig starts it.
"""

import json
import os
import sys

from gi.repository import Gio, GLib

mode, record_path = sys.argv[1:3]
STATE = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"
OUT = ["s"] if mode == "strange" else [
    "u", "a((ssss)a(siiddada{sv})a{sv})", "a(iiduba(ssss)a{sv})", "a{sv}"]
XML = ('<node><interface name="org.gnome.Mutter.DisplayConfig">'
       '<method name="GetCurrentState">'
       + "".join(f'<arg direction="out" type="{t}"/>' for t in OUT)
       + '</method></interface></node>')

record = None


def monitor(connector, width, height):
    return ((connector, "Vendor", "Product", "0"),
            [(f"{width}x{height}", width, height, 60.0, 1.0, [1.0],
              {"is-current": GLib.Variant("b", True)})], {})


def logical(x, primary, connector):
    return (x, 0, 1.0, 0, primary, [(connector, "Vendor", "Product", "0")], {})


def recorded(connection, message, incoming):
    # Runs in GDBus's one worker thread, before the call is dispatched.
    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
        record.write(json.dumps({"sender": message.get_sender(), "path": message.get_path(),
                                 "interface": message.get_interface(),
                                 "member": message.get_member()}) + "\n")
        record.flush()
    return message


pending = []


def called(connection, sender, path, interface, method, parameters, invocation):
    if mode == "silent":
        pending.append(invocation)  # never answered
    elif mode == "strange":
        invocation.return_value(GLib.Variant("(s)", ("HEADLESS-2",)))
    else:
        invocation.return_value(GLib.Variant(
            STATE,
            (1, [monitor("HEADLESS-1", 2560, 1440), monitor("HEADLESS-2", 1600, 1200)],
             [logical(0, False, "HEADLESS-1"), logical(2560, True, "HEADLESS-2")], {})))


def bus_acquired(connection, name):
    global record
    record = open(record_path + ".part", "w")
    connection.add_filter(recorded)
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    connection.register_object("/org/gnome/Mutter/DisplayConfig", info, called, None, None)


def name_acquired(connection, name):
    # The record appears once calls can reach the name.
    os.rename(record_path + ".part", record_path)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.gnome.Mutter.DisplayConfig",
                 Gio.BusNameOwnerFlags.NONE, bus_acquired, name_acquired,
                 lambda *_: loop.quit())
loop.run()
