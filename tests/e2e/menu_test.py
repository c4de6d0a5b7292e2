"""Menus from the program's own page: a window menu whose item calls the page's action, a
context menu, keys that reach the page before the menu's shortcuts, F11 for full screen; and
every menu command refused to the hosted page."""

import json
import os

from harness import Display, Program, Site, main, wait_for

COMMANDS = ["new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items",
            "get", "popup", "set_as_app_menu", "set_as_window_menu",
            "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "text", "set_text",
            "is_enabled", "set_enabled", "set_accelerator", "is_checked", "set_checked",
            "set_icon"]

HOSTED_PAGE = """<script>
const commands = %s;
(async () => {
  const out = {};
  for (const name of commands) {
    out[name] = await window.__OMBREL_INTERNALS__.invoke('plugin:menu|' + name, { rid: 1, kind: 'Menu' })
      .then((value) => 'ok ' + JSON.stringify(value), (error) => 'error ' + error);
  }
  fetch('/report?kind=hosted&value=' + encodeURIComponent(JSON.stringify(out)));
})();
</script>""" % json.dumps(COMMANDS)


def artefact(name):
    directory = os.environ.get("VARNEK_E2E_ARTEFACTS", "/tmp/varnek-e2e-artefacts")
    os.makedirs(directory, exist_ok=True)
    return os.path.join(directory, name)


def values(site, kind):
    return [json.loads(r["value"]) for r in site.reports if r.get("kind") == kind]


def visible_windows(display):
    result = display.run("xdotool", "search", "--onlyvisible", "--name", ".*", check=False)
    return set(result.stdout.split())


def test_menus_and_keys(executable):
    with Display() as display, Site({"/home": HOSTED_PAGE}) as site:
        program = Program(display, executable)
        try:
            wait_for(lambda: values(site, "ready") or values(site, "failure"), timeout=60,
                     what="the page's menu")
            assert not values(site, "failure"), values(site, "failure")
            ready = values(site, "ready")[0]
            assert ready["previous"] is None, ready
            assert ready["ids"] and ready["ids"][0][1] == "Submenu", ready
            window = program.window()
            display.run("xdotool", "windowfocus", "--sync", window)
            width, height = ready["size"]

            # The window menu's item, chosen with the pointer and the keyboard, calls the action.
            display.run("xdotool", "mousemove", "--window", window, "20", "10", "click", "1")
            display.screenshot(artefact("menu_window_menu.png"))
            display.run("xdotool", "key", "Down", "Return")
            wait_for(lambda: values(site, "activated") == ["probe-item"], what="the menu action")

            # Its shortcut, once the page has let the key pass; a key the page prevented never
            # reaches its item (keys are handled in order, so the later one's action is the
            # sign that the earlier one went nowhere).
            display.run("xdotool", "key", "ctrl+shift+j")
            display.run("xdotool", "key", "ctrl+shift+k")
            wait_for(lambda: values(site, "activated") == ["probe-item"] * 2,
                     what="the action by its shortcut")
            assert {"Ctrl+Shift+K", "Ctrl+Shift+J"} <= set(values(site, "key")), values(site, "key")

            # A context menu over the page; its item calls the action too.
            before = visible_windows(display)
            display.run("xdotool", "key", "p")
            wait_for(lambda: visible_windows(display) - before, what="the context menu")
            display.screenshot(artefact("menu_popup.png"))
            display.run("xdotool", "key", "Down", "Return")
            wait_for(lambda: values(site, "activated")[-1:] == ["context-item"],
                     what="the context menu's action")

            # Editing keys and Ctrl+F reach the page; Ctrl+C still copies.
            display.run("xdotool", "key", "ctrl+c")
            wait_for(lambda: values(site, "copied") == ["copy-me"], what="the copy")
            display.run("xdotool", "key", "ctrl+f")
            wait_for(lambda: "Ctrl+f" in values(site, "key"), what="Ctrl+F in the page")
            assert "Ctrl+c" in values(site, "key"), values(site, "key")

            # Ctrl+F did not go full screen; F11 reaches the page first, then fills the screen.
            assert all(w == width for w, _ in values(site, "size")), values(site, "size")
            display.run("xdotool", "key", "F11")
            wait_for(lambda: "F11" in values(site, "key"), what="F11 in the page")
            wait_for(lambda: any(w == 1920 for w, _ in values(site, "size")),
                     what="the window filling the screen")

            display.run("xdotool", "key", "h")
            wait_for(lambda: values(site, "hosted"), timeout=40, what="the hosted page")
        finally:
            program.kill()
    hosted = values(site, "hosted")[0]
    assert hosted == {name: f"error Command plugin:menu|{name} not allowed by ACL"
                      for name in COMMANDS}, hosted


if __name__ == "__main__":
    main([test_menus_and_keys])
