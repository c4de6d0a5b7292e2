"""Downloads land in the user's download folder (from user-dirs.dirs) under a name of their own,
never over an existing file nor outside the folder, and each one is announced when it is done."""

import os
import shutil
import tempfile

from harness import Display, Program, Site, main, wait_for
from notification_service import NotificationService

# Starts the downloads one after the other once the page has loaded.
HOSTED_PAGE = """<!DOCTYPE html><body>
<a id="report" href="/files/report" download="report.txt">report</a>
<a id="escape" href="/files/escape" download="../escape.txt">escape</a>
<script>
document.getElementById('report').click();
setTimeout(() => document.getElementById('escape').click(), 500);
</script></body>"""


def test_downloads_land_in_the_folder_under_unique_names(executable):
    home = tempfile.mkdtemp(prefix="varnek-e2e-downloads-")
    folder = os.path.join(home, "Incoming")  # missing: the program makes it
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as dirs:
        dirs.write('XDG_DOWNLOAD_DIR="$HOME/Incoming"\n')
    pages = {"/home": HOSTED_PAGE, "/files/report": "new report", "/files/escape": "escaped"}
    try:
        with Display() as display, NotificationService() as service, Site(pages):
            # A file of that name is there already, made while the program starts.
            program = Program(display, executable, service.env, home=home)
            try:
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, "report.txt"), "w") as old:
                    old.write("old report")
                program.window()
                renamed = os.path.join(folder, "report (1).txt")
                escaped = os.path.join(folder, "escape.txt")
                def finished_downloads():
                    lines = [line for line in service.lines("Notify") if "Download finished" in line]
                    return lines if len(lines) == 2 else None
                finished = wait_for(finished_downloads, what="two finished downloads")
            finally:
                program.kill()
        assert open(os.path.join(folder, "report.txt")).read() == "old report"
        assert open(renamed).read() == "new report"
        assert open(escaped).read() == "escaped"
        assert not os.path.exists(os.path.join(home, "escape.txt"))
        assert sorted(os.listdir(folder)) == ["escape.txt", "report (1).txt", "report.txt"]
        assert any('"report (1).txt"' in line for line in finished), finished
        assert any('"escape.txt"' in line for line in finished), finished
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main([test_downloads_land_in_the_folder_under_unique_names])
