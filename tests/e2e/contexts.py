#!/usr/bin/env python3
"""The contexts of the end-to-end programs: the product's own context with each test's few
differences, so a change to the product reaches every test program.

Run by the build at configure time: contexts.py <product context> <output folder>; writes
<name>.json for each context below.
"""
import copy
import json
import pathlib
import sys

SERVICE = "http://127.0.0.1:47801"  # harness.E2E_PORT
SECURE_SERVICE = "https://127.0.0.1:47801"
# A closed port: the start-up update check of a test program ends at once.
NO_UPDATES = ["https://127.0.0.1:9/update"]
# Public keys whose secret halves the tests hold (tests/e2e/*_test.py).
EVENTS_PUBKEY = ("dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTBCQjRDMzcwQzRBQjM1NApSV1"
                 "JVczBvTU4weTdVS1hxdWQzWkxsOHJzQTlsQXdwdVh2R0hrYk1rWHM1WVd6VlMzM3gxTzZjTgo=")
UPDATE_PUBKEY = ("dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTRBMzkxMzQyMTlFMThFQwpSV1"
                 "RzR0o0aE5KR2o1UEkzRk13dGdiSnB0c3BVWmZLMEcvK2pEa1BBSVRpbU1vNVVPMmFoYmhmYQo=")


class Context:
    def __init__(self, product):
        self.json = copy.deepcopy(product)
        self.json["plugins"]["updater"]["endpoints"] = NO_UPDATES
        self.main_window(url=SERVICE + "/home")
        self.remote(SERVICE, ["plugin:shell|open"])

    def window(self, label):
        return next(w for w in self.json["app"]["windows"] if w["label"] == label)

    def main_window(self, **changes):
        self.window("main").update(changes)
        return self

    def add_window(self, **fields):
        window = dict(self.window("main"))
        for key in ("minWidth", "minHeight"):
            window.pop(key, None)
        window.update(fields)
        self.json["app"]["windows"].append(window)
        return self

    def grant(self, context):
        return next(g for g in self.json["capabilities"]["grants"] if g["context"] == context)

    # The product grants local content every command; `only` narrows it, `add` widens it.
    def local(self, add=(), only=None, windows=None):
        grant = self.grant("local")
        if only is not None:
            grant["commands"] = sorted(only)
        grant["commands"] = sorted(set(grant["commands"]) | set(add))
        if windows is not None:
            grant["windows"] = windows
        return self

    # The hosted page's grant, for the test service in place of the product's.
    def remote(self, origin, commands):
        grants = self.json["capabilities"]["grants"]
        hosted = next(g for g in grants if g["context"] != "local")
        hosted["context"] = {"remote": origin + "/*"}
        hosted["commands"] = list(commands)
        return self

    # Scope entries for the local grant, under `key`.
    def local_scope(self, key, allow):
        self.grant("local")["scopeKey"] = key
        self.json["capabilities"].setdefault("commandScopes", {})[str(key)] = {"allow": allow}
        return self

    def updater(self, **changes):
        self.json["plugins"]["updater"].update(changes)
        return self

    def version(self, version):
        self.json["version"] = version
        return self


def contexts(product):
    def base():
        return Context(product)

    def update(context):  # update_test's service and signing key
        # A shorter bound on a new version's first start, so that a start that cannot reach the
        # service is rolled back within the test's time (still far above a real start here).
        return context.updater(
            endpoints=["https://127.0.0.1:47802/update/{{target}}/{{arch}}/{{current_version}}"],
            dangerousAcceptInvalidCerts=True, pubkey=UPDATE_PUBKEY, firstStartTimeout=30000)

    def deb_update():
        return update(base()).updater(endpoints=[
            "https://127.0.0.1:47802/update/{{target}}/{{arch}}-{{bundle_type}}/{{current_version}}"])

    def bridge():
        return base().main_window(url="index.html").local(add=["plugin:probe|ping"]).remote(
            SECURE_SERVICE, ["plugin:shell|open", "plugin:probe|byte_count",
                             "plugin:probe|drop_reply", "plugin:probe|echo",
                             "plugin:probe|header_names", "plugin:probe|ping",
                             "plugin:probe|reply_of_size", "plugin:probe|resident_kib"])

    return {
        "hosted": base(),
        # The service over HTTPS with a certificate nobody trusts (the product program trusts
        # nothing extra).
        "untrusted": base().main_window(url=SECURE_SERVICE + "/home"),
        "broken": base().main_window(width="wide"),
        "events": base().updater(pubkey=EVENTS_PUBKEY).remote(SERVICE, [
            "plugin:shell|open", "plugin:event|listen", "plugin:event|unlisten",
            "plugin:event|emit", "plugin:event|emit_to", "plugin:probe|ping", "plugin:probe|echo",
            "plugin:probe|reply_of_size", "plugin:probe|stream"]),
        "update": update(base()),
        # The version on offer: the same program, one version up.
        "update_next": update(base()).version("1.4.0"),
        # The installed package's update: an endpoint that names the package kind.
        "deb_update": deb_update(),
        "deb_update_next": deb_update().version("1.4.0"),
        "bridge": bridge(),
        # The service over HTTPS in the main window, and a private window beside it.
        "session": base().main_window(url=SECURE_SERVICE + "/home").add_window(
            label="private", url=SECURE_SERVICE + "/private", title="Private", incognito=True,
            width=400, height=300),
        # The update commands from the program's own page against update_test's service.
        "update_commands": update(bridge()),
        "app_image": base().main_window(url="index.html")
        .add_window(label="second", url="index.html", width=400, height=300, title="Second",
                    dataStoreIdentifier=[94, 192, 77, 1, 0, 1, 64, 0, 128, 0, 0, 0, 0, 0, 0, 66])
        .local(windows=["main", "second"], only=[
            "plugin:app|app_hide", "plugin:app|app_show", "plugin:app|bundle_type",
            "plugin:app|default_window_icon", "plugin:app|fetch_data_store_identifiers",
            "plugin:app|identifier", "plugin:app|name", "plugin:app|ombrel_version",
            "plugin:app|register_listener", "plugin:app|remove_data_store",
            "plugin:app|set_app_theme", "plugin:app|set_dock_visibility", "plugin:app|version",
            "plugin:event|emit", "plugin:event|listen", "plugin:event|unlisten",
            "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new",
            "plugin:image|rgba", "plugin:image|size", "plugin:resources|close"])
        .remote(SERVICE, ["plugin:probe|ping"]),
        "window_commands": base().main_window(url="index.html")
        .local(windows=["main", "second", "private1", "private2"], only=[
            "plugin:event|emit", "plugin:event|listen", "plugin:event|unlisten",
            "plugin:window|available_monitors", "plugin:window|center", "plugin:window|close",
            "plugin:window|current_monitor", "plugin:window|destroy",
            "plugin:window|get_all_windows", "plugin:window|inner_position",
            "plugin:window|inner_size", "plugin:window|is_fullscreen",
            "plugin:window|is_maximized", "plugin:window|is_minimized",
            "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|maximize",
            "plugin:window|minimize", "plugin:window|outer_position", "plugin:window|outer_size",
            "plugin:window|primary_monitor", "plugin:window|scale_factor",
            "plugin:window|set_background_color", "plugin:window|set_cursor_icon",
            "plugin:window|set_effects", "plugin:window|set_fullscreen",
            "plugin:window|set_overlay_icon", "plugin:window|set_position",
            "plugin:window|set_size", "plugin:window|set_title", "plugin:window|title",
            "plugin:window|toggle_maximize", "plugin:window|unmaximize",
            "plugin:window|unminimize", "plugin:webview|create_webview_window",
            "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
            "plugin:webview|print", "plugin:webview|reparent", "plugin:webview|set_webview_zoom",
            "plugin:webview|webview_size"])
        .remote(SERVICE, ["plugin:probe|ping"]),
        "shell": base().main_window(url="index.html")
        .local(only=["plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|stdin_write",
                     "plugin:shell|kill"])
        .local_scope(1, [
            {"name": "sh", "cmd": "sh", "args": True},
            {"name": "lister", "cmd": "ls", "args": ["-d", {"validator": "\\w+"}]},
            {"name": "cat", "cmd": "cat"},
            {"name": "env", "cmd": "/usr/bin/env"},
            {"name": "seq", "cmd": "seq", "args": ["1", {"validator": "[0-9]+"}]},
            {"name": "sleeper", "cmd": "sleep", "args": ["1000"]}]),
    }


def main():
    product = json.loads(pathlib.Path(sys.argv[1]).read_text())
    out = pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    for name, context in contexts(product).items():
        path = out / f"{name}.json"
        text = json.dumps(context.json, indent=2) + "\n"
        if not path.exists() or path.read_text() != text:  # keep dependants up to date only
            path.write_text(text)


if __name__ == "__main__":
    main()
