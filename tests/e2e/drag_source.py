"""A small window that offers one file as text/uri-list when dragged, so a test can drive a real
X drag into the program with the pointer. Usage: drag_source.py <path> <x> <y>; prints "ready"
once its window is mapped at (x, y)."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    uri = GLib.filename_to_uri(path, None)

    window = Gtk.Window(title="file-drag-source")
    window.set_decorated(False)
    window.set_default_size(160, 120)
    window.move(x, y)
    handle = Gtk.EventBox()
    handle.add(Gtk.Label(label="drag me"))
    handle.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                           [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    handle.connect("drag-data-get", lambda _w, _ctx, selection, _info, _time:
                   selection.set_uris([uri]))
    window.add(handle)
    window.connect("destroy", Gtk.main_quit)

    def announce(*_):
        print("ready", flush=True)
        return False

    window.connect("map-event", announce)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
