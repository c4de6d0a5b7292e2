"""Events between the program and a hosted page: emit targets, window events, close requests."""

import time

from harness import Display, Program, Site, main, send_close_request, wait_for

EVENTS_PAGE = """<!doctype html><html><body><h1>Varnek events</h1><script>
function report(fields) { fetch('/report?' + new URLSearchParams(fields)); }
const event = window.__OMBREL__.event;
let stopClose = null;
(async () => {
  await event.listen('x', (e) => report({ kind: 'x-any', payload: JSON.stringify(e.payload) }));
  await event.listen('x', () => report({ kind: 'x-app' }), { target: { kind: 'App' } });
  await event.listen('x', () => report({ kind: 'x-main' }), { target: 'main' });
  await event.listen('x', () => report({ kind: 'x-webview-other' }),
                     { target: { kind: 'Webview', label: 'other' } });
  await event.listen('ombrel://resize', (e) => report({ kind: 'resize', w: e.payload.width,
                                                        h: e.payload.height }),
                     { target: { kind: 'Window', label: 'main' } });
  stopClose = await event.listen('ombrel://close-requested', async () => {
    report({ kind: 'close-requested' });
    await stopClose();
    report({ kind: 'close-unlistened' });
  }, { target: { kind: 'Window', label: 'main' } });
  await event.emitTo('main', 'x', { n: 1 });
  report({ kind: 'ready' });
})().catch((error) => report({ kind: 'error', message: String(error) }));
</script></body></html>"""


def kinds(site):
    return [report.get("kind") for report in site.reports]


def start(display, executable, site):
    program = Program(display, executable)
    wait_for(lambda: "ready" in kinds(site) or "error" in kinds(site), what="the page's listeners")
    assert "error" not in kinds(site), site.reports
    return program


def test_emit_to_reaches_matching_listeners_only(executable):
    with Display() as display, Site({"/home": EVENTS_PAGE}) as site:
        program = start(display, executable, site)
        try:
            wait_for(lambda: "x-any" in kinds(site) and "x-main" in kinds(site),
                     what="the emitted event")
            time.sleep(0.5)  # a wrong delivery would have arrived by now
            assert kinds(site).count("x-any") == 1, site.reports
            assert kinds(site).count("x-main") == 1, site.reports
            assert "x-app" not in kinds(site) and "x-webview-other" not in kinds(site), site.reports
            assert site.last_report("payload")["payload"] == '{"n":1}', site.reports
        finally:
            program.kill()


def test_resize_delivers_the_physical_size(executable):
    with Display() as display, Site({"/home": EVENTS_PAGE}) as site:
        program = start(display, executable, site)
        try:
            window = program.window()
            display.run("xdotool", "windowsize", window, "1400", "950")
            report = wait_for(lambda: [r for r in site.reports if r.get("kind") == "resize" and
                                       r.get("w") == "1400"], what="a resize event")[-1]
            assert report["h"] == "950", site.reports
        finally:
            program.kill()


def test_a_listening_page_keeps_the_window_open_until_it_lets_go(executable):
    with Display() as display, Site({"/home": EVENTS_PAGE}) as site:
        program = start(display, executable, site)
        try:
            window = program.window()
            send_close_request(display, window)
            wait_for(lambda: "close-unlistened" in kinds(site), what="the close-requested event")
            time.sleep(0.5)
            assert program.process.poll() is None, "the window closed although the page listened"
            send_close_request(display, window)
            assert program.wait() == 0, program.stderr
        finally:
            program.kill()


if __name__ == "__main__":
    main([test_emit_to_reaches_matching_listeners_only, test_resize_delivers_the_physical_size,
          test_a_listening_page_keeps_the_window_open_until_it_lets_go])
