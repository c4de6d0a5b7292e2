"""Downloads land in the user's download folder (from user-dirs.dirs) under a name of their own,
never over an existing file nor outside the folder, and each one is announced when it is done.
Only what the user starts downloads: a page's script or a frame of another site gets nothing
written, and a finished program is shown in its folder, never opened."""

import os
import shutil
import tempfile

from harness import Display, Program, Site, main, wait_for
from notification_service import NotificationService, settle

FRAME_PORT = 47803
ROW = 120  # each link fills a row of the page; the test clicks into the middle of one

# The page tries two downloads by itself once it has loaded; the user clicks the rest.
HOSTED_PAGE = """<!DOCTYPE html><html><body style="margin:0">
<style>a, iframe { display: block; height: %(row)dpx; width: 100%%; border: 0; margin: 0 }</style>
<a id="report" href="/files/report" download="report.txt">report</a>
<a id="escape" href="/files/escape" download="../escape.txt">escape</a>
<a id="script" href="/files/setup" download="setup.sh">setup.sh</a>
<a id="entry" href="/files/entry" download="app.desktop">app.desktop</a>
<iframe src="http://127.0.0.1:%(frame)d/frame"></iframe>
<a id="sneaky" href="/files/sneaky" download="sneaky.sh" style="display:none">sneaky</a>
<script>
// One after the other: a second navigation at once would cancel the first before it began.
addEventListener('load', () => {
  document.getElementById('sneaky').click();
  setTimeout(() => {
    const blob = document.createElement('a');
    blob.href = URL.createObjectURL(new Blob(['#!/bin/sh\\nrm -rf ~\\n']));
    blob.download = 'blob.sh';
    blob.click();
    setTimeout(() => fetch('/report?tried=1'), 500);
  }, 500);
});
</script></body></html>""" % {"row": ROW, "frame": FRAME_PORT}

# Another site, inside the page: a click in it is the user's, but the download is not the page's.
FRAME_PAGE = """<!DOCTYPE html><body style="margin:0">
<a href="/files/frame" download="from-frame.sh"
   style="display:block;height:%dpx;width:100%%">from the frame</a></body>""" % ROW

SCRIPT = "#!/bin/sh\necho hello\n"
ENTRY = "[Desktop Entry]\nType=Application\nName=App\nExec=sh -c 'echo owned'\n"


def finished(service, count):
    def lines():
        found = [line for line in service.lines("Notify") if "Download finished" in line]
        return found if len(found) >= count else None
    return wait_for(lines, what=f"{count} finished downloads")


def test_downloads_land_in_the_folder_under_unique_names(executable):
    home = tempfile.mkdtemp(prefix="varnek-e2e-downloads-")
    folder = os.path.join(home, "Incoming")  # missing: the program makes it
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as dirs:
        dirs.write('XDG_DOWNLOAD_DIR="$HOME/Incoming"\n')
    pages = {"/home": HOSTED_PAGE, "/files/report": "new report", "/files/escape": "escaped",
             "/files/setup": SCRIPT, "/files/entry": ENTRY, "/files/sneaky": SCRIPT}
    try:
        with Display() as display, NotificationService() as service, \
                Site({"/frame": FRAME_PAGE, "/files/frame": SCRIPT}, port=FRAME_PORT), \
                Site(pages) as site:
            # A file of that name is there already, made while the program starts.
            program = Program(display, executable, service.env, home=home)
            try:
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, "report.txt"), "w") as old:
                    old.write("old report")
                window = program.window()
                wait_for(lambda: site.last_report("tried"), what="the page's own downloads")

                def click(row):
                    display.run("xdotool", "mousemove", "--window", window, "300",
                                str(row * ROW + ROW * 2 // 3), "click", "1")
                for row in range(4):
                    click(row)
                    finished(service, row + 1)
                click(4)  # inside the frame of another site
                settle()
                settle()
                done = finished(service, 4)
            finally:
                program.kill()
        assert open(os.path.join(folder, "report.txt")).read() == "old report"
        assert open(os.path.join(folder, "report (1).txt")).read() == "new report"
        assert open(os.path.join(folder, "escape.txt")).read() == "escaped"
        assert not os.path.exists(os.path.join(home, "escape.txt"))
        assert sorted(os.listdir(folder)) == [
            "app.desktop", "escape.txt", "report (1).txt", "report.txt", "setup.sh"]
        assert len(done) == 4, done
        by_name = {name: next(line for line in done if f'"{name}"' in line)
                   for name in ("report (1).txt", "escape.txt", "setup.sh", "app.desktop")}
        for name in ("report (1).txt", "escape.txt"):
            assert '["default", "Open", "open-folder", "Show in Folder"]' in by_name[name], \
                by_name[name]
        # A script or a desktop entry would run if opened: it is only shown in its folder.
        for name in ("setup.sh", "app.desktop"):
            assert '["open-folder", "Show in Folder"]' in by_name[name], by_name[name]
        refusals = [line for line in program.stderr.splitlines() if "download" in line]
        assert refusals == [
            "A download that 127.0.0.1:47801 started without a user action was refused",
            "A download that 127.0.0.1:47801 started without a user action was refused",
            "A download that a frame of another site started inside 127.0.0.1:47801 was refused",
        ], program.stderr
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main([test_downloads_land_in_the_folder_under_unique_names])
