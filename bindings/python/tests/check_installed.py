"""A wheel as pip installed it, seen from Python on this machine: its version
from its metadata, the wheel it names when loaded where it cannot run, and
its types as mypy sees an installed package (only with py.typed).

    check_installed.py TARGET_DIR WHEEL_PLATFORM VERSION

Prints one line per failure and exits 1 if there is any.
"""

import os
import subprocess
import sys
import sysconfig

target, wheel_platform, version = sys.argv[1:]
sys.path.insert(0, target)
import mervakloglib  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def write_error(python_platform):
    """What write() raises, loading the wheel's DLL as a Python of python_platform."""
    sysconfig.get_platform = lambda: python_platform
    mervakloglib._exports = None
    try:
        mervakloglib.write("x")
    except OSError as error:
        return str(error)
    return "(nothing raised)"


check(os.path.dirname(mervakloglib.__file__) == os.path.join(target, "mervakloglib"),
      "imported %s, not the installed package" % mervakloglib.__file__)
check(mervakloglib.__version__ == version, "__version__ is %r, not %r" % (mervakloglib.__version__, version))

here = sysconfig.get_platform()
error = write_error(here)
check("win_amd64" in error and "win_arm64" in error and here in error,
      "on %s, write() raised: %s" % (here, error))

own, other = {"win_amd64": ("win-amd64", "win_arm64"), "win_arm64": ("win-arm64", "win_amd64")}[wheel_platform]
error = write_error(other.replace("_", "-"))
check("is the %s wheel" % wheel_platform in error and "install the %s wheel" % other in error,
      "as a %s Python, write() raised: %s" % (other, error))
# Its own architecture passes the check, and only the loader, being Linux's, fails.
error = write_error(own)
check(error.endswith("invalid ELF header") and "install the" not in error, "as a %s Python, write() raised: %s" % (own, error))

typed_use = """
import logging
import mervakloglib
from mervakloglib import LogType

mervakloglib.write("x", LogType.INFO)
handler: logging.Handler = mervakloglib.Handler(log_type=mervakloglib.log_type_of)
version: str = mervakloglib.__version__
"""


def mypy(source):
    command = [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull, "-c", source]
    return subprocess.run(command, env=dict(os.environ, PYTHONPATH=target), capture_output=True, text=True)


checked = mypy(typed_use)
check(checked.returncode == 0, "mypy --strict on a typed use of the installed package:\n" + checked.stdout)
checked = mypy(typed_use + 'mervakloglib.write("x", 1.5)\n')
check(checked.returncode == 1 and 'Argument 2 to "write" has incompatible type "float"' in checked.stdout,
      "mypy --strict did not refuse a float log type:\n" + checked.stdout)

for failure in failures:
    print("FAIL: %s: %s" % (wheel_platform, failure))
if not failures:
    print("%s: __version__ %s from its metadata; write() names the wheel needed; typed for mypy" % (
        wheel_platform, version))
sys.exit(1 if failures else 0)
