"""Channel streams into a real page: order, completeness, the end marker, on both transports."""

import json

from harness import Display, Program, Site, main, wait_for

COUNT = 10000
# Message i has the i-th size, cyclically. JSON texts are the size plus about 20 bytes, so 8,200
# is parked and the rest go inline; raw messages of 1,024 bytes and more are parked.
JSON_SIZES = [0, 8200, 100, 3000]
RAW_SIZES = [0, 1023, 1024, 100, 5000]

STREAM_PAGE = """<!doctype html><html><head>__HEAD__</head><body><h1>Varnek streams</h1><script>
function report(fields) { return fetch('/report?' + new URLSearchParams(fields)); }
const { Channel, invoke } = window.__OMBREL__.core;
const callbacks = window.__OMBREL_INTERNALS__.callbacks;
const COUNT = __COUNT__;

function bytesOf(message) {
  if (message instanceof ArrayBuffer) return ['ArrayBuffer', new Uint8Array(message)];
  if (Array.isArray(message)) return ['Array', message];
  return [Object.prototype.toString.call(message), null];
}

// Each delivery is checked against the index it should carry, so a lost, repeated or
// reordered message shows up as a fault at the first place it happens.
function check(raw, sizes, i, message) {
  const size = sizes[i % sizes.length];
  if (!raw) {
    if (!message || message.i !== i) return `message ${i} carried ${message && message.i}`;
    if (message.pad.length !== size) return `message ${i} has ${message.pad.length} pad bytes`;
    return null;
  }
  const [, bytes] = bytesOf(message);
  if (!bytes) return `message ${i} is ${bytesOf(message)[0]}`;
  if (bytes.length !== size) return `message ${i} has ${bytes.length} bytes, not ${size}`;
  for (let k = 0; k < bytes.length; k++) {
    if (bytes[k] !== i % 256) return `message ${i} byte ${k} is ${bytes[k]}`;
  }
  return null;
}

// What the bridge says on the console (a failed fetch of a parked message ends there) reaches
// the test, so a stall tells its cause.
for (const level of ['error', 'warn']) {
  const original = console[level];
  console[level] = (...args) => {
    report({ kind: 'console', level, message: args.map(String).join(' ') });
    original(...args);
  };
}

const progress = [];
function stream(raw, sizes) {
  const state = { received: 0, fault: null, types: {} };
  progress.push(state);
  const channel = new Channel((message) => {
    const i = state.received++;
    if (raw) {
      const where = sizes[i % sizes.length] < 1024 ? 'inline' : 'parked';
      const key = where + ' ' + bytesOf(message)[0];
      state.types[key] = (state.types[key] || 0) + 1;
    }
    state.fault = state.fault || check(raw, sizes, i, message);
  });
  const id = channel.id;
  const registered = callbacks.has(id);
  const call = invoke('plugin:probe|stream', { channel, count: COUNT, sizes, raw });
  // The channel's callback goes away only once the end marker and every message before it
  // were delivered; how many had arrived at that moment is the end check.
  const ended = new Promise((resolve) => {
    const timer = setInterval(() => {
      if (!callbacks.has(id)) { clearInterval(timer); resolve(state.received); }
    }, 20);
  });
  return Promise.all([call, ended]).then(([result, atEnd]) => report({
    kind: 'stream', raw, registered, result: JSON.stringify(result), atEnd,
    received: state.received, fault: state.fault || 'none', types: JSON.stringify(state.types),
  }));
}

(async () => {
  // On the fallback page this first call is the one whose fetch is refused.
  await invoke('plugin:probe|ping');
  // Where the streams are, should they ever stall.
  setInterval(() => report({ kind: 'progress', received: progress.map((s) => s.received) }), 2000);
  await Promise.all([stream(false, __JSON_SIZES__), stream(true, __RAW_SIZES__)]);
})().catch((error) => report({ kind: 'error', message: String(error) }));
</script></body></html>"""

# The page's own policy refuses connections to the ipc scheme, so its first call fails on the
# scheme and the page scripts move every later message, and every fetch, to the message handler.
NO_IPC_SCHEME = """<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">"""


def page(head):
    return (STREAM_PAGE.replace("__HEAD__", head).replace("__COUNT__", str(COUNT))
            .replace("__JSON_SIZES__", json.dumps(JSON_SIZES))
            .replace("__RAW_SIZES__", json.dumps(RAW_SIZES)))


def run_streams(executable, head):
    """Runs both streams on a page and returns their reports keyed by "json" and "raw"."""
    with Display() as display, Site({"/home": page(head)}) as site:
        program = Program(display, executable)
        try:
            def finished():
                kinds = [r.get("kind") for r in site.reports]
                return "error" in kinds or kinds.count("stream") == 2 or program.process.poll()
            try:
                wait_for(finished, timeout=240, interval=0.2, what="both streams to end")
            except AssertionError:
                said = [r for r in site.reports if r.get("kind") == "console"]
                raise AssertionError(f"streams stalled at {site.last_report('received')}; "
                                     f"console: {said[-5:]}")
            assert program.process.poll() is None, "the program ended"
            assert not [r for r in site.reports if r.get("kind") == "error"], site.reports
            streams = {("raw" if r["raw"] == "true" else "json"): r
                       for r in site.reports if r.get("kind") == "stream"}
        finally:
            program.kill()
    for name, report in streams.items():
        assert report["registered"] == "true", (name, report)
        assert report["fault"] == "none", (name, report)
        assert report["result"] == "null", (name, report)
        assert report["received"] == str(COUNT), (name, report)
        assert report["atEnd"] == str(COUNT), (name, report)
    return streams


def expected_types(fetched_type):
    inline = sum(1 for i in range(COUNT) if RAW_SIZES[i % len(RAW_SIZES)] < 1024)
    return {"inline ArrayBuffer": inline, f"parked {fetched_type}": COUNT - inline}


def test_streams_over_the_ipc_scheme(executable):
    streams = run_streams(executable, "")
    # Parked raw messages come back as bodies of the scheme, so they stay binary.
    assert json.loads(streams["raw"]["types"]) == expected_types("ArrayBuffer"), streams["raw"]


def test_streams_over_the_message_handler_after_a_scheme_failure(executable):
    streams = run_streams(executable, NO_IPC_SCHEME)
    # A reply script carries fetched bytes as an array of numbers: the proof that the parked
    # messages really took the message-handler path.
    assert json.loads(streams["raw"]["types"]) == expected_types("Array"), streams["raw"]


if __name__ == "__main__":
    main([test_streams_over_the_ipc_scheme,
          test_streams_over_the_message_handler_after_a_scheme_failure])
