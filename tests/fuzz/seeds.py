"""Writes the starting corpus of one fuzz target: python3 seeds.py <target> <corpus>."""

import glob
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
WPT = os.path.join(ROOT, "tests/fixtures/wpt")


def url_seeds():
    for case in json.load(open(os.path.join(WPT, "urltestdata.json"))):
        if isinstance(case, str):
            continue
        base = case.get("base")
        yield case["input"] if base is None else base + "\n" + case["input"]


def url_pattern_seeds():
    path = os.path.join(WPT, "urlpatterntestdata.json")
    for case in json.load(open(path, encoding="utf-8", errors="surrogatepass")):
        for arg in case.get("pattern", []):
            if isinstance(arg, str):
                yield arg
            elif isinstance(arg, dict):
                yield from (v for k, v in arg.items() if isinstance(v, str) and k != "baseURL")


def manifest_seeds():
    entry = {"url": "https://dl.test/v.tar.gz", "signature": "c2ln"}
    yield json.dumps({"version": "1.4.0", "notes": "n", "pub_date": "2025-01-31T12:00:00Z", **entry})
    yield json.dumps({"version": "v2.0.0-rc.1+b", "platforms": {"linux-x86_64": entry,
                                                                 "darwin-aarch64": entry}})


def minisign_seeds():
    fixtures = os.path.join(ROOT, "tests/fixtures/updater")
    key = open(os.path.join(fixtures, "test.pub"), "rb").read()
    with tempfile.TemporaryDirectory() as directory:
        data = os.path.join(directory, "data")
        with open(data, "wb") as out:
            out.write(b"bundle")
        for legacy in ([], ["-l"]):
            subprocess.run(["minisign", "-S", *legacy, "-s", os.path.join(fixtures, "test.key"),
                            "-m", data, "-x", data + ".sig"], check=True,
                           stdin=subprocess.DEVNULL, capture_output=True)
            yield key + b"\0" + open(data + ".sig", "rb").read() + b"\0bundle"


def archive_seeds():
    yield "dapp\nfapp/bin\tx\nlapp/lib\tbin\nhapp/hard\tapp/bin\nsapp/suid\tx\n"
    yield "d./\nf./app/a\ta\nd./app/d\nl./app/d/up\t../a\n"
    yield "lapp/out\t../../etc\nfapp/../x\tx\nf/abs\tx\npapp/fifo\nhapp/h\t/etc/passwd\n"
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        info = tarfile.TarInfo("app/raw")
        info.size = 3
        archive.addfile(info, io.BytesIO(b"raw"))
    yield b"R" + out.getvalue()


def context_seeds():
    sys.path.insert(0, os.path.join(ROOT, "tests/e2e"))
    from contexts import contexts  # noqa: E402

    product_text = open(os.path.join(ROOT, "config/varnek.conf.json"), "rb").read()
    yield product_text
    for context in contexts(json.loads(product_text)).values():
        yield json.dumps(context.json).encode()
    for path in glob.glob(os.path.join(ROOT, "bench/*/*context.json")):
        yield open(path, "rb").read()


def command_args_seeds():
    yield "__CHANNEL__:+42"
    yield json.dumps({"target": {"kind": "WebviewWindow", "label": "main"}, "event": "a/b:c_d",
                      "handler": 7, "payload": {"x": [1, None]}, "onEvent": "__CHANNEL__:9"})
    yield json.dumps({"target": {"kind": "Any"}, "event": "", "handler": 4294967295})


def menu_payload_seeds():
    yield json.dumps({"id": "m", "text": "File", "enabled": True, "accelerator": "Ctrl+O",
                      "items": [{"item": "Separator"}, {"text": "Open", "checked": False},
                                {"text": "Icon", "icon": "NSFolder"}, {"rid": 3, "kind": "Check"},
                                {"text": "Sub", "items": [{"item": {"About": None}}]}]})
    yield json.dumps({"item": {"About": {"name": "n", "version": "1", "authors": ["a"]}}})
    yield json.dumps({"text": "h", "handler": "__CHANNEL__:5", "icon": [0, 0, 0, 255]})


def window_options_seeds():
    product = json.load(open(os.path.join(ROOT, "config/varnek.conf.json")))
    for window in product.get("app", {}).get("windows", []):
        yield json.dumps(window)
    yield json.dumps({"label": "w", "url": "https://x.test/", "width": 10, "height": 5, "x": -3,
                      "y": 4, "minWidth": 1, "maxHeight": 2, "theme": "Dark", "center": True,
                      "windowEffects": {"effects": ["blur"], "state": "active", "radius": 2},
                      "backgroundColor": "#ff000080", "preventOverflow": {"width": 1, "height": 2},
                      "dataStoreIdentifier": list(range(16)), "incognito": True})


def process_args_seeds():
    yield json.dumps({"name": "lister", "cmd": "ls", "args": ["-d", {"validator": "\\w+"}]}) + \
        "\n" + json.dumps(["-d", "home"])
    yield json.dumps({"name": "sh", "cmd": "sh", "args": True}) + "\n" + \
        json.dumps({"cwd": "/tmp", "env": {"A": "b"}, "encoding": "raw"})
    yield json.dumps({"name": "cat", "cmd": "cat"}) + "\n" + json.dumps("a\u0000b")


def permission_store_seeds(shared):
    yield json.dumps({"origins": {"https://app.varnek.io": {"notifications": "allow",
                                                           "camera": "deny"},
                                  "https://embed.example:8443": {"storage-access": "allow"}}})
    yield json.dumps({"origins": {"https://a": {"telepathy": "allow", "microphone": True},
                                  "https://b": 3}})
    yield '{"origins": {"https://a": {"notifications": "allow"'


def instance_message_seeds(shared):
    yield "gnome-shell-1234-host-varnek-0_TIME123456"
    yield ""
    yield "x" * 4096


def main():
    target, corpus = sys.argv[1:3]
    os.makedirs(corpus, exist_ok=True)
    for seed in globals()[target + "_seeds"]():
        raw = seed if isinstance(seed, bytes) else seed.encode("utf-8", "replace")
        with open(os.path.join(corpus, hashlib.sha1(raw).hexdigest()), "wb") as out:
            out.write(raw)


if __name__ == "__main__":
    main()
