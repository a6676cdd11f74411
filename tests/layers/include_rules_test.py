#!/usr/bin/env python3
"""The layering check on small trees: each kind of include it must refuse,
and a tree it must pass."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import include_rules  # noqa: E402


def tree(files):
    root = Path(tempfile.mkdtemp())
    for name, text in files.items():
        path = root / "src" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return root


CLEAN = {
    "platform/platform.h": "",
    "platform/standin/side.cpp": '#include "platform/platform.h"\n',
    "provider/write.cpp": '#include "platform/platform.h"\n#include "MervakLogLib.h"\n',
    "trace/read.h": '#include "provider/write.h"\n',
    "provider/write.h": "",
    "viewer/watch.cpp": '#include "trace/read.h"\n',
    "module/main.cpp": '#include "viewer/watch.cpp"\n#include "platform/standin/side.cpp"\n',
}


class IncludeRules(unittest.TestCase):
    def test_a_tree_whose_includes_point_down_passes(self):
        self.assertEqual(include_rules.check(tree(CLEAN)), [])

    def test_each_kind_of_offence_is_named_with_its_file_and_line(self):
        cases = [
            ("an include that points up",
             {"provider/write.h": '\n#include "viewer/watch.cpp"\n'},
             'src/provider/write.h:2: includes "viewer/watch.cpp"'),
            ("one side of the seam including the other",
             {"platform/windows/real.cpp": '#include "platform/standin/side.cpp"\n'},
             'src/platform/windows/real.cpp:1: includes "platform/standin/side.cpp"'),
            ("a layer above the seam choosing a side",
             {"viewer/watch.cpp": '#include "platform/standin/side.cpp"\n'},
             'src/viewer/watch.cpp:1: includes "platform/standin/side.cpp"'),
            ("a cycle within one folder",
             {"trace/a.h": '#include "trace/b.h"\n', "trace/b.h": '#include "trace/a.h"\n'},
             "src/trace/a.h:1: closes an include cycle: trace/a.h -> trace/b.h -> trace/a.h"),
            # Preprocessor lines may be indented, before or after the '#'.
            ("an indented include that points up",
             {"provider/write.h": '#if defined(X)\n#  include "viewer/watch.cpp"\n#endif\n'},
             'src/provider/write.h:2: includes "viewer/watch.cpp"'),
            ("an include indented before its '#'",
             {"trace/read.h": '  #include "viewer/watch.cpp"\n'},
             'src/trace/read.h:1: includes "viewer/watch.cpp"'),
            ("an include with a tab after the '#'",
             {"platform/windows/real.cpp": '#\tinclude "platform/standin/side.cpp"\n'},
             'src/platform/windows/real.cpp:1: includes "platform/standin/side.cpp"'),
            ("a folder with no place in the layers",
             {"extra/thing.cpp": ""},
             "src/extra/thing.cpp:1: folder src/extra has no place in the layers"),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                offences = include_rules.check(tree({**CLEAN, **files}))
                self.assertTrue(any(o.startswith(expected) for o in offences), offences)


if __name__ == "__main__":
    unittest.main()
