#!/usr/bin/env python3
"""Shows the tray's exported menu the way a desktop panel does (libdbusmenu-gtk3 builds
a GTK menu from the item's dbusmenu object), opens it under a small panel window, opens
the named submenu, and saves a screenshot of the display.

usage: linux_panel_render.py <bus name> <menu object path> <png> [submenu label]"""
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("DbusmenuGtk3", "0.4")
from gi.repository import DbusmenuGtk3, Gdk, GLib, Gtk  # noqa: E402

service, path, png = sys.argv[1:4]
submenu = sys.argv[4] if len(sys.argv) > 4 else None

panel = Gtk.Window(title="panel")
panel.set_default_size(360, 28)
panel.move(40, 0)
button = Gtk.Button(label="Tovik AI Sayvo")
panel.add(button)
panel.show_all()
menu = DbusmenuGtk3.Menu.new(service, path)
result = {"shot": False}


def shoot():
    subprocess.run(["import", "-window", "root", png], check=False, timeout=30)
    result["shot"] = True
    Gtk.main_quit()
    return False


def open_submenu():
    for item in menu.get_children():
        if item.get_label() == submenu:
            menu.select_item(item)
            item.activate()
    GLib.timeout_add(1200, shoot)
    return False


def pop():
    if len(menu.get_children()) < 3:
        return True  # the layout has not arrived yet
    menu.popup_at_widget(button, Gdk.Gravity.SOUTH_WEST, Gdk.Gravity.NORTH_WEST, None)
    GLib.timeout_add(800, open_submenu if submenu else shoot)
    return False


GLib.timeout_add(300, pop)
GLib.timeout_add(20000, Gtk.main_quit)
Gtk.main()
sys.exit(0 if result["shot"] else 1)
