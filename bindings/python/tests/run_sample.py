"""Runs a Python sample as its own program against the Linux library, with a
stand-in session open at level 0, and writes what the session received as
JSON: [level, field name, 1 and the text | 2 and the bytes as latin-1].

    run_sample.py SAMPLE EVENTS_FILE

The package loads the Linux library in place of its DLL, as under the tests;
Linux's Python has no "mbcs" codec (the ANSI code page), so it stands for
Windows-1252 here.
"""

import codecs
import json
import runpy
import sys

import mervakloglib
import standin
from standin import Session

sample, events_file = sys.argv[1:]
mervakloglib._load_library = standin.libraries
codecs.register(lambda name: codecs.lookup("cp1252") if name == "mbcs" else None)

with Session(level=0) as session:
    sys.argv = [sample]
    try:
        runpy.run_path(sample, run_name="__main__")
    finally:
        received = [[e.level, f.name, f.in_type, f.value.decode("utf-8" if f.in_type == 1 else "latin-1")]
                    for e in session.take() for f in e.fields]
        with open(events_file, "w", encoding="utf-8") as out:
            json.dump(received, out)
