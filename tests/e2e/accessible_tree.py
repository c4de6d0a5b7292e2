"""Prints, as JSON, the accessibility tree (AT-SPI) of the application named argv[1] on the
accessibility bus of DBUS_SESSION_BUS_ADDRESS: each node's role, name and children, to the
depth argv[2] (default 12). Prints null while no such application is registered."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def node(accessible, depth):
    try:
        out = {"role": accessible.get_role_name(), "name": accessible.get_name() or ""}
        if depth > 0:
            count = min(accessible.get_child_count(), 200)
            out["children"] = [node(accessible.get_child_at_index(i), depth - 1)
                               for i in range(count)]
        return out
    except Exception as error:  # a node that went away while walked
        return {"role": "gone", "name": str(error)}


desktop = Atspi.get_desktop(0)
found = None
for index in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(index)
    if application is not None and application.get_name() == sys.argv[1]:
        found = node(application, int(sys.argv[2]) if len(sys.argv) > 2 else 12)
print(json.dumps(found))
