"""The toolkit contract suite on the GTK backend: on a private Xvfb display, then under a private
headless Wayland compositor. Each leg's figures go to stdout, so the run shows what Wayland adds."""

import subprocess
import sys
import time

from harness import Compositor, Display


def leg(name, server, program):
    started = time.monotonic()
    with server as display:
        result = subprocess.run([program], env=display.env(), timeout=240)
    print(f"toolkit contract on {name}: exit {result.returncode}, "
          f"{time.monotonic() - started:.1f} s", flush=True)
    return result.returncode


def main():
    failed = [name for name, server in (("x11", Display()), ("wayland", Compositor()))
              if leg(name, server, sys.argv[1]) != 0]
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
