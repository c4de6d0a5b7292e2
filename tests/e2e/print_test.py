"""window.print() in the hosted page reaches the engine's own print (no bridge call), which the
test program sends into a PDF file instead of the dialog; no dialog is left open."""

import os
import subprocess
import tempfile
import unicodedata

from harness import Display, Program, Site, main, wait_for

HOSTED_PAGE = """<!DOCTYPE html><body><h1>Quarterly figures</h1>
<script>
const native = /\\[native code\\]/.test(window.print.toString());
fetch('/report?native=' + native).then(() => window.print());
</script></body>"""


def test_window_print_prints_the_page(executable):
    out = os.path.join(tempfile.mkdtemp(prefix="varnek-e2e-print-"), "page.pdf")
    with Display() as display, Site({"/home": HOSTED_PAGE}) as site:
        program = Program(display, executable, {"VARNEK_E2E_PRINT_FILE": out})
        try:
            program.window()
            assert wait_for(lambda: site.last_report("native"))["native"] == "true"

            def printed():
                if not os.path.exists(out) or os.path.getsize(out) == 0:
                    return None
                text = subprocess.run(["pdftotext", out, "-"], capture_output=True, text=True)
                # NFKC: the PDF's text may hold the "fi" ligature.
                words = unicodedata.normalize("NFKC", text.stdout)
                return words if "Quarterly figures" in words else None
            wait_for(printed, timeout=30, what="the printed page")
            dialogs = display.run("xdotool", "search", "--onlyvisible", "--name", "Print",
                                  check=False).stdout.split()
            assert dialogs == [], dialogs
            assert program.process.poll() is None, "the program ended"
        finally:
            program.kill()
    assert "/report" in [path for path, _ in site.requests]


if __name__ == "__main__":
    main([test_window_print_prints_the_page])
