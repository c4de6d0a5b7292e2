"""The toolkit contract suite on the GTK backend, on a private Xvfb display."""

import subprocess
import sys

from harness import Display


def main():
    with Display() as display:
        result = subprocess.run([sys.argv[1]], env=display.env(), timeout=240)
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
