#!/usr/bin/env python3
"""An assistive tool for the accessibility tests: reads and drives the
program through the desktop's accessibility bus (libatspi), as a screen
reader would, and prints what it found as one JSON object a line.

    accessibility_client.py enable
        turns the desktop's accessibility on (starting the bus if need be)
    accessibility_client.py tree
        the frame, the list's rows, the menus and their items, the buttons
    accessibility_client.py choose [--row NAME] [--clear] ITEM [--hear]
        selects the row NAME through the list's selection interface (or
        clears the selection), then invokes the click action of the menu item
        or button ITEM; with --hear, waits for the list's children to change
    accessibility_client.py listen
        says when it listens, then waits for the list's children to change
    accessibility_client.py box ITEM
        clears the selection, clicks ITEM, reads the alert that comes up and
        clicks its OK button
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

PROGRAM = "Veltrane"
TIMEOUT = 5.0


def say(**what):
    print(json.dumps(what), flush=True)


def fail(why):
    say(error=why)
    sys.exit(1)


def eventually(find, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while True:
        found = find()
        if found or time.monotonic() > end:
            return found
        time.sleep(0.05)


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def descendants(node, role):
    found = []
    for child in children(node):
        if child.get_role() == role:
            found.append(child)
        found.extend(descendants(child, role))
    return found


def application():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app and app.get_name() == PROGRAM and app.get_child_count() > 0:
            return app
    return None


def the_app():
    app = eventually(application)
    if not app:
        fail("no application named %s on the bus" % PROGRAM)
    return app


def frame_of(app):
    frames = [child for child in children(app) if child.get_role() == Atspi.Role.FRAME]
    return frames[0] if frames else None


def the_list(app):
    lists = descendants(frame_of(app), Atspi.Role.LIST)
    if not lists:
        fail("the frame has no list")
    return lists[0]


def row_names(listing):
    return [row.get_name() for row in children(listing)]


def states(node):
    return sorted(state.value_nick for state in node.get_state_set().get_states())


def clickable(app, name):
    """The menu item or push button named name, in the frame's menu bar."""
    for role in (Atspi.Role.MENU_ITEM, Atspi.Role.PUSH_BUTTON):
        for node in descendants(frame_of(app), role):
            if node.get_name() == name:
                return node
    fail("nothing named %s to click" % name)


def click(node):
    action = node.get_action_iface()
    if not action or action.get_n_actions() < 1 or action.get_action_name(0) != "click":
        fail("%s has no click action" % node.get_name())
    return action.do_action(0)


def enable():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    value = GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True)))
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set", value, None,
                  Gio.DBusCallFlags.NONE, 5000, None)
    say(enabled=True)


def tree():
    app = the_app()
    frame = frame_of(app)
    if not frame:
        fail("no frame")
    listing = the_list(app)
    menus = {}
    for menu in descendants(frame, Atspi.Role.MENU):
        menus[menu.get_name()] = [
            {"name": item.get_name(), "states": states(item)} for item in children(menu)
        ]
    buttons = [{"name": button.get_name(), "states": states(button)}
               for button in descendants(frame, Atspi.Role.PUSH_BUTTON)]
    bars = descendants(frame, Atspi.Role.MENU_BAR)
    extents = listing.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
    say(frame=frame.get_name(), frame_states=states(frame), list=listing.get_name(), rows=row_names(listing),
        menu_bar=len(bars), menus=menus, buttons=buttons,
        list_extents=[extents.x, extents.y, extents.width, extents.height])


class Heard:
    def __init__(self, listing):
        self.listing = listing
        self.events = []
        self.listener = Atspi.EventListener.new(self.on_event)
        self.listener.register("object:children-changed")

    def on_event(self, event):
        try:
            if event.source and event.source.get_role() == Atspi.Role.LIST:
                self.events.append(event.type)
        except GLib.Error:
            pass

    def wait(self):
        loop = GLib.MainLoop()
        end = time.monotonic() + TIMEOUT

        def check():
            if self.events or time.monotonic() > end:
                loop.quit()
                return False
            return True

        GLib.timeout_add(20, check)
        loop.run()
        self.listener.deregister("object:children-changed")
        return self.events


def choose(arguments):
    app = the_app()
    listing = the_list(app)
    row = None
    hear = "--hear" in arguments
    arguments = [argument for argument in arguments if argument != "--hear"]
    if arguments[0] == "--row":
        row, arguments = arguments[1], arguments[2:]
    elif arguments[0] == "--clear":
        arguments = arguments[1:]
    selection = listing.get_selection_iface()
    if row is None:
        selection.clear_selection()
    else:
        names = eventually(lambda: row in row_names(listing) and row_names(listing))
        if not names:
            fail("no row %s among %s" % (row, row_names(listing)))
        index = names.index(row)
        if not selection.select_child(index):
            fail("the list refused to select %s" % row)
    selected = [child.get_name() for child in children(listing) if "selected" in states(child)]
    heard = Heard(listing) if hear else None
    clicked = click(clickable(app, arguments[0]))
    events = heard.wait() if heard else []
    say(selected=selected, clicked=clicked, heard=events, rows=row_names(listing))


def listen():
    app = the_app()
    listing = the_list(app)
    heard = Heard(listing)
    say(listening=True)
    events = heard.wait()
    say(heard=events, rows=row_names(listing))


def box(arguments):
    app = the_app()
    the_list(app).get_selection_iface().clear_selection()
    click(clickable(app, arguments[0]))
    alert = eventually(lambda: next((c for c in children(app) if c.get_role() == Atspi.Role.ALERT), None))
    if not alert:
        fail("no alert came up")
    labels = [label.get_name() for label in descendants(alert, Atspi.Role.LABEL)]
    buttons = descendants(alert, Atspi.Role.PUSH_BUTTON)
    ok = next((button for button in buttons if button.get_name() == "OK"), None)
    if not ok:
        fail("the alert has no OK button")
    text, title, names = alert.get_description(), alert.get_name(), [b.get_name() for b in buttons]
    click(ok)
    gone = eventually(lambda: all(c.get_role() != Atspi.Role.ALERT for c in children(app)))
    say(labels=labels, description=text, title=title, buttons=names, gone=gone)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "enable":
        enable()
    elif command == "tree":
        tree()
    elif command == "choose":
        choose(arguments)
    elif command == "listen":
        listen()
    elif command == "box":
        box(arguments)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
