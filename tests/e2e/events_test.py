"""Events between the program and a hosted page: emit targets, window events, close requests,
file drops."""

import json
import os
import shutil
import subprocess
import tempfile

from harness import Display, Program, Site, main, send_close_request, wait_for

SYSTEM_PYTHON = "/usr/bin/python3"

# Listener name -> the target it listens with.
LISTENERS = {
    "any": "undefined",
    "app": "{ kind: 'App' }",
    "anylabel-main": "'main'",
    "window-main": "{ kind: 'Window', label: 'main' }",
    "webview-main": "{ kind: 'Webview', label: 'main' }",
    "webviewwindow-main": "{ kind: 'WebviewWindow', label: 'main' }",
    "window-other": "{ kind: 'Window', label: 'other' }",
}

# Emit n -> (how the page emits it, the listeners that must get it and no others).
EMITS = {
    1: ("event.emitTo('main', 'x', { n: 1 })",
        {"any", "anylabel-main", "window-main", "webview-main", "webviewwindow-main"}),
    2: ("event.emitTo({ kind: 'Window', label: 'main' }, 'x', { n: 2 })",
        {"any", "anylabel-main", "window-main"}),
    3: ("event.emitTo({ kind: 'App' }, 'x', { n: 3 })", {"any", "app"}),
    4: ("event.emit('x', { n: 4 })", set(LISTENERS)),
}

EVENTS_PAGE = """<!doctype html><html><body><h1>Varnek events</h1><script>
function report(fields) { return fetch('/report?' + new URLSearchParams(fields)); }
const event = window.__OMBREL__.event;
// One emit reaches a page in one script that calls every qualifying listener before it
// returns, so the receivers of emit n are complete once that script is done.
const receivers = {};
function received(name, payload) {
  if (!receivers[payload.n]) {
    receivers[payload.n] = [];
    setTimeout(() => report({ kind: 'x', n: payload.n, to: receivers[payload.n].join(',') }));
  }
  receivers[payload.n].push(name);
}
let stopClose = null;
(async () => {
  const listeners = __LISTENERS__;
  for (const [name, target] of Object.entries(listeners)) {
    await event.listen('x', (e) => received(name, e.payload), { target });
  }
  await event.listen('ombrel://resize',
    (e) => report({ kind: 'resize', w: e.payload.width, h: e.payload.height }),
    { target: { kind: 'Window', label: 'main' } });
  // The viewport in device pixels, as the page itself sees it once its layout caught up.
  addEventListener('resize', () => report({ kind: 'viewport',
    size: Math.round(innerWidth * devicePixelRatio) + 'x' +
          Math.round(innerHeight * devicePixelRatio) }));
  for (const name of ['ombrel://drag-enter', 'ombrel://drag-drop']) {
    await event.listen(name, (e) => report({ kind: name, payload: JSON.stringify(e.payload) }));
  }
  stopClose = await event.listen('ombrel://close-requested', async (e) => {
    report({ kind: 'close-requested', payload: JSON.stringify(e.payload) });
    await stopClose();
    report({ kind: 'close-unlistened' });
  }, { target: { kind: 'Window', label: 'main' } });
  report({ kind: 'ready', scale: devicePixelRatio });
  __EMITS__
  // Only a string target converts; a missing one is the command's argument error.
  await event.emitTo(undefined, 'x', { n: 0 }).then(
    () => report({ kind: 'no-target', outcome: 'sent' }),
    (error) => report({ kind: 'no-target', outcome: String(error) }));
})().catch((error) => report({ kind: 'error', message: String(error) }));
</script></body></html>"""


def page(emit=True):
    listeners = "{" + ", ".join(f"'{name}': {target}" for name, target in LISTENERS.items()) + "}"
    emits = "".join(f"await {call};\n" for call, _ in EMITS.values()) if emit else ""
    return EVENTS_PAGE.replace("__LISTENERS__", listeners).replace("__EMITS__", emits)


def of_kind(site, kind):
    return [report for report in site.reports if report.get("kind") == kind]


def start(display, executable, site):
    program = Program(display, executable)
    try:
        wait_for(lambda: of_kind(site, "ready") or of_kind(site, "error"), timeout=30,
                 what="the page's listeners")
        assert not of_kind(site, "error"), site.reports
    except BaseException:
        program.kill()
        raise
    return program


def test_emit_targets_reach_the_matching_listeners_only(executable):
    with Display() as display, Site({"/home": page()}) as site:
        program = start(display, executable, site)
        try:
            wait_for(lambda: len(of_kind(site, "x")) == len(EMITS), what="every emit")
            wait_for(lambda: of_kind(site, "no-target"), what="the emit without a target")
            outcome = of_kind(site, "no-target")[0]["outcome"]
            assert outcome.startswith("invalid args `target` for command `emit_to`"), outcome
            for report in of_kind(site, "x"):
                call, expected = EMITS[int(report["n"])]
                names = report["to"].split(",")
                assert len(names) == len(set(names)), (call, names)
                assert set(names) == expected, (call, names)
        finally:
            program.kill()


def test_resize_delivers_the_physical_size(executable):
    # 1900 x 1400 device pixels stay above the window's minimum size at both scales.
    for scale in (1, 2):
        with Display(scale=scale) as display, Site({"/home": page(emit=False)}) as site:
            program = start(display, executable, site)
            try:
                assert of_kind(site, "ready")[0]["scale"] == str(scale), site.reports
                display.run("xdotool", "windowsize", program.window(), "1900", "1400")

                def resized():
                    return [r for r in of_kind(site, "resize") if r["w"] == "1900"]
                report = wait_for(resized, what=f"a resize event at scale {scale}")[-1]
                # X sizes are device pixels, so the width arrives as set whatever the scale; the
                # menu bar takes its share of the height, and the rest is the page's viewport.
                assert 0 < int(report["h"]) < 1400, (scale, site.reports)
                size = f"{report['w']}x{report['h']}"
                wait_for(lambda: [r for r in of_kind(site, "viewport") if r["size"] == size],
                         what=f"the page's viewport to measure {size} at scale {scale}")
            finally:
                program.kill()


def test_a_listening_page_keeps_the_window_open_until_it_lets_go(executable):
    with Display() as display, Site({"/home": page(emit=False)}) as site:
        program = start(display, executable, site)
        try:
            window = program.window()
            send_close_request(display, window)
            # The page could only unlisten through a live web view: the window was kept.
            wait_for(lambda: of_kind(site, "close-unlistened"), what="the page to let go")
            assert of_kind(site, "close-requested")[0]["payload"] == "null", site.reports
            assert program.process.poll() is None, "the window closed although the page listened"
            assert program.window(), "the window is gone"
            send_close_request(display, window)
            assert program.wait() == 0, program.stderr
            assert len(of_kind(site, "close-requested")) == 1, site.reports
        finally:
            program.kill()


def drag(display, source, target, steps=12):
    """Presses on `source`, moves in steps to `target` and releases: a real X drag."""
    display.run("xdotool", "mousemove", "--sync", str(source[0]), str(source[1]))
    display.run("xdotool", "mousedown", "1")
    for step in range(1, steps + 1):
        x = source[0] + (target[0] - source[0]) * step // steps
        y = source[1] + (target[1] - source[1]) * step // steps
        display.run("xdotool", "mousemove", "--sync", str(x), str(y))
        display.run("xdotool", "sleep", "0.05")  # lets the toolkits exchange drag messages
    display.run("xdotool", "mouseup", "1")


def test_dropping_a_file_delivers_its_path(executable):
    directory = tempfile.mkdtemp(prefix="varnek-drop-")
    path = os.path.join(directory, "dropped file é.txt")
    with open(path, "w") as file:
        file.write("dropped")
    helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drag_source.py")
    with Display() as display, Site({"/home": page(emit=False)}) as site:
        program = start(display, executable, site)
        # The toolkit's Python bindings are a Debian package: the system interpreter has them.
        source = subprocess.Popen([SYSTEM_PYTHON, helper, path, "1700", "900"], env=display.env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            assert source.stdout.readline().strip() == "ready", source.stderr.read()
            window = program.window()
            geometry = display.run("xdotool", "getwindowgeometry", "--shell", window).stdout
            origin = dict(line.split("=") for line in geometry.split())
            target = (int(origin["X"]) + 400, int(origin["Y"]) + 300)
            drag(display, (1780, 960), target)
            drop = wait_for(lambda: of_kind(site, "ombrel://drag-drop"), what="the drop")[0]
            payload = json.loads(drop["payload"])
            assert payload["paths"] == [path], payload
            # Relative to the web view, which sits below the menu bar.
            assert payload["position"]["x"] == 400 and 0 < payload["position"]["y"] < 300, payload
            entered = of_kind(site, "ombrel://drag-enter")
            assert entered and json.loads(entered[0]["payload"])["paths"] == [path], site.reports
        finally:
            source.kill()
            source.wait()
            program.kill()
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main([test_emit_targets_reach_the_matching_listeners_only,
          test_resize_delivers_the_physical_size,
          test_a_listening_page_keeps_the_window_open_until_it_lets_go,
          test_dropping_a_file_delivers_its_path])
