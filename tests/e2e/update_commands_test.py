"""The update commands from the program's own page, against a local HTTPS update service, and
refused to the hosted page."""

import base64
import hashlib
import io
import json
import os
import shutil
import tarfile
import tempfile
from pathlib import Path

from harness import Display, Program, Server, Site, main, wait_for
from update_test import KEYS, PLATFORM_KEY, UPDATE_PORT, bundle_archive, info_plist, run

HOSTED_PAGE = """<script>
function report(kind, value) {
  return fetch('/report?kind=' + kind + '&value=' + encodeURIComponent(String(value)));
}
addEventListener('load', async () => {
  await report('local', new URLSearchParams(location.search).get('local'));
  const refused = await window.__OMBREL_INTERNALS__.invoke('plugin:updater|check', {})
    .then((value) => 'ok ' + value, (error) => 'error ' + error);
  await report('hosted', refused);
});
</script>"""


def sign(data):
    with tempfile.TemporaryDirectory() as scratch:
        message = Path(scratch) / "archive.tar.gz"
        message.write_bytes(data)
        run("minisign", "-S", "-s", KEYS / "test.key", "-m", message, "-x", f"{message}.sig")
        return base64.b64encode(Path(f"{message}.sig").read_bytes()).decode()


def files_of(root):
    return {str(p.relative_to(root)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in sorted(root.rglob("*")) if p.is_file()}


def test_local_page_drives_an_update_and_hosted_page_is_refused(executable):
    root = Path(tempfile.mkdtemp(prefix="varnek-update-commands-"))
    try:
        bundle = root / "apps" / "Varnek.app"
        (bundle / "Contents" / "MacOS").mkdir(parents=True)
        shutil.copy2(executable, bundle / "Contents/MacOS/varnek")
        (bundle / "Contents/Info.plist").write_bytes(info_plist("varnek"))
        # Incompressible, so that the body arrives in several chunks.
        payload = root / "payload"
        payload.write_bytes(os.urandom(3 << 20))
        # The bundle states the version it is offered as.
        archive = bundle_archive("varnek", payload, version="1.4.0")
        manifest = {"version": "1.4.0", "notes": "e2e", "pub_date": "2026-12-01T10:00:00Z",
                    "platforms": {PLATFORM_KEY: {
                        "url": f"https://127.0.0.1:{UPDATE_PORT}/download/next",
                        "signature": sign(archive)}}}
        checks = []

        def answer(path, query, headers):
            parts = path.strip("/").split("/")
            if parts[0] == "update":
                checks.append((parts[1], headers.get("x-request-tag")))
                # The program's own start-up check carries no tag: nothing for it.
                if parts[1] == "none" or headers.get("x-request-tag") != "page":
                    return 204, b"", ""
                return 200, json.dumps(manifest).encode(), "application/json"
            if path == "/download/next":
                return 200, archive, "application/octet-stream"
            return 404, b"", "text/plain"

        with Display() as display, Site({"/home": HOSTED_PAGE}, tls=True) as site, \
                Server(answer, UPDATE_PORT, tls=True):
            program = Program(display, str(bundle / "Contents/MacOS/varnek"))
            try:
                wait_for(lambda: any(r.get("kind") == "hosted" for r in site.reports), timeout=90,
                         what="the hosted page's reports")
            finally:
                program.kill()
        reports = {r["kind"]: r["value"] for r in site.reports if "kind" in r}
        assert reports["hosted"] == "error Command plugin:updater|check not allowed by ACL", reports
        local = json.loads(reports["local"])

        assert local["check"] == ["ok", {
            "available": True, "currentVersion": "1.3.0", "version": "1.4.0",
            "date": "2026-12-01T10:00:00Z", "body": "e2e", "rawJson": manifest,
            "rid": "number"}], local["check"]
        assert ("linux", "page") in checks and ("none", "page") in checks, checks
        assert local["noUpdate"] == ["ok", None], local["noUpdate"]
        assert local["installFirst"] == ["error", "Update.install called before Update.download"]
        assert local["download"] == ["ok", "number"], local["download"]

        events = local["events"]
        assert events[0] == {"event": "Started", "data": {"contentLength": len(archive)}}, events[0]
        assert events[-1] == {"event": "Finished"}, events[-1]
        progress = events[1:-1]
        assert len(progress) > 1 and all(e["event"] == "Progress" for e in progress), events
        assert sum(e["data"]["chunkLength"] for e in progress) == len(archive)

        assert local["install"] == ["ok", None], local["install"]
        with tarfile.open(fileobj=io.BytesIO(archive), mode="r:gz") as tar:
            expected = {m.name.split("/", 1)[1]: hashlib.sha256(tar.extractfile(m).read()).hexdigest()
                        for m in tar.getmembers() if m.isfile()}
        assert files_of(bundle) == expected, files_of(bundle)
        # The installed bytes left the table.
        assert local["installAgain"][0] == "error", local["installAgain"]
        assert local["installAgain"][1].startswith("The resource id "), local["installAgain"]
        assert local["installAgain"][1].endswith(" is invalid."), local["installAgain"]
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main([test_local_page_drives_an_update_and_hosted_page_is_refused])
