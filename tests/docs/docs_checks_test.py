#!/usr/bin/env python3
"""doc_blocks.py, levels_table.py and page_project.py on small fixtures of
their own: each passes its fixture as made, and each fault planted in it is
reported, naming the page and line, with a failing exit code."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

FILES = {
    "samples/hello.c": "/* a host */\n/* sample-begin: demo */\nint main(void) {\n    return 0;\n}\n/* sample-end: demo */\n",
    "tests/run_page.sh": "# runs the page's block 'build-steps'\n",
    "README.md": (
        "# Fixture\n"
        "\n"
        "<!-- sample: samples/hello.c#demo -->\n"
        "```c\n"
        "int main(void) {\n"
        "    return 0;\n"
        "}\n"
        "```\n"
        "\n"
        "<!-- extracted: build-steps -->\n"
        "```sh\n"
        "make\n"
        "make check\n"
        "```\n"
        "\n"
        "<!-- fragment -->\n"
        "```\n"
        "a listing\n"
        "```\n"
    ),
    "include/MervakLogLib.h": (
        "enum TraceLoggerLogType {\n"
        "    TRACELOGGER_ALWAYS = 0,\n"
        "    TRACELOGGER_EXCEPTION = 1,\n"
        "    TRACELOGGER_CRITICAL = 2,\n"
        "};\n"
    ),
    "tests/bridges/levels.tsv": (
        "# severity\texception\tlog_type\n"
        "critical\tno\t2\n"
        "critical\tyes\t1\n"
        "# library\tlevel\tseverity\n"
        "demo\tFATAL\tcritical\n"
    ),
    "docs/levels.md": (
        "# Levels\n"
        "\n"
        "<!-- levels.tsv: severities -->\n"
        "| severity | exception on the record | log type |\n"
        "|---|---|---|\n"
        "| critical | no | Critical (2) |\n"
        "| critical | yes | Exception (1) |\n"
        "\n"
        "<!-- levels.tsv: libraries -->\n"
        "| library | level | severity |\n"
        "|---|---|---|\n"
        "| demo | FATAL | critical |\n"
    ),
}


def run(*args):
    done = subprocess.run([sys.executable] + list(args), capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


class Fixture(unittest.TestCase):
    def setUp(self):
        self.fresh()

    def fresh(self):
        """A new copy of the fixture, as self.root, gone after the test."""
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.root = scratch.name
        for path, text in FILES.items():
            self.write(path, text)
        subprocess.run(["git", "init", "-q", self.root], check=True)
        subprocess.run(["git", "-C", self.root, "add", "-A"], check=True)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def replace(self, path, old, new):
        with open(os.path.join(self.root, path), encoding="utf-8") as f:
            text = f.read()
        self.assertIn(old, text, "the fixture has changed: update this case")
        self.write(path, text.replace(old, new, 1))

    def assert_each_fault_reported(self, cases):
        """cases: (what, file, old, new, a line the report must hold); each
        planted alone in a fresh fixture must fail the check with that line."""
        for what, path, old, new, expected in cases:
            with self.subTest(what):
                self.fresh()
                self.replace(path, old, new)
                status, report = self.check()
                self.assertEqual(status, 1, report)
                self.assertIn(expected, report)


class DocBlocks(Fixture):
    def check(self):
        return run(os.path.join(HERE, "doc_blocks.py"), "check", self.root)

    def test_the_fixture_passes(self):
        self.assertEqual(self.check(), (0, ""))

    def test_each_fault_is_named_by_page_and_line(self):
        cases = [
            # (what, file, old, new, the line expected in the report)
            ("a block without a marker", "README.md", "<!-- fragment -->\n", "\n",
             "README.md:17: a code block without a marker"),
            ("a quoted block that differs", "README.md", "    return 0;\n}\n```\n\n<!-- extracted",
             "    return 1;\n}\n```\n\n<!-- extracted",
             "README.md:4: the block differs from samples/hello.c#demo; first differing line: 2: "
             "page '    return 1;', file '    return 0;'"),
            ("a sample changed under the page", "samples/hello.c", "return 0", "return 2",
             "README.md:4: the block differs from samples/hello.c#demo"),
            ("a region that is not there", "README.md", "hello.c#demo", "hello.c#other",
             "README.md:4: samples/hello.c has no single region 'other'"),
            ("a sample file that is not there", "README.md", "samples/hello.c#demo", "samples/gone.c#demo",
             "README.md:4: [Errno 2]"),
            ("an extracted block no test names", "README.md", "extracted: build-steps", "extracted: unnamed",
             "README.md:11: no test names the extracted block 'unnamed'"),
            ("a name given twice in a page", "README.md", "<!-- fragment -->", "<!-- extracted: build-steps -->",
             "README.md:17: a second block named 'build-steps' in the page"),
            ("a docs page checked as the README is", "docs/levels.md", "# Levels\n", "# Levels\n\n```\nx\n```\n",
             "docs/levels.md:3: a code block without a marker"),
        ]
        self.assert_each_fault_reported(cases)

    def test_extract_gives_the_block_and_refuses_an_unknown_name(self):
        page = os.path.join(self.root, "README.md")
        self.assertEqual(run(os.path.join(HERE, "doc_blocks.py"), "extract", page, "build-steps"),
                         (0, "make\nmake check\n"))
        status, report = run(os.path.join(HERE, "doc_blocks.py"), "extract", page, "nothing")
        self.assertEqual(status, 1)
        self.assertIn("has no block marked 'extracted: nothing'", report)


class LevelsTable(Fixture):
    def check(self):
        return run(os.path.join(HERE, "levels_table.py"), "check", self.root)

    def test_the_fixture_passes(self):
        self.assertEqual(self.check(), (0, ""))

    def test_each_difference_is_reported(self):
        cases = [
            ("a log type changed on the page", "docs/levels.md", "| critical | no | Critical (2) |",
             "| critical | no | Exception (1) |",
             "docs/levels.md:6: a row that levels.tsv's severities table does not have: critical | no | Exception (1)"),
            ("a log type's name that is not its number's", "docs/levels.md", "Critical (2)", "Info (2)",
             "docs/levels.md:6: a row that levels.tsv's severities table does not have"),
            ("a row left off the page", "docs/levels.md", "| critical | yes | Exception (1) |\n", "",
             "the severities table lacks levels.tsv's row: critical | yes | Exception (1)"),
            ("rows in another order", "docs/levels.md",
             "| critical | no | Critical (2) |\n| critical | yes | Exception (1) |",
             "| critical | yes | Exception (1) |\n| critical | no | Critical (2) |",
             "the severities table's rows are not in levels.tsv's order"),
            ("a library's row added to the file alone", "tests/bridges/levels.tsv", "demo\tFATAL\tcritical\n",
             "demo\tFATAL\tcritical\ndemo\tOFF\toff\n", "the libraries table lacks levels.tsv's row: demo | OFF | off"),
            ("a changed heading", "docs/levels.md", "| library | level | severity |",
             "| library | name | severity |", "the libraries table's heading is"),
            ("a table without its marker", "docs/levels.md", "<!-- levels.tsv: libraries -->\n", "",
             "0 lines '<!-- levels.tsv: libraries -->', not one"),
            ("a log type the header does not declare", "tests/bridges/levels.tsv", "critical\tno\t2",
             "critical\tno\t7", "'7' is no log type of the header"),
        ]
        self.assert_each_fault_reported(cases)

    def test_a_failure_shows_the_tables_to_paste(self):
        self.replace("tests/bridges/levels.tsv", "demo\tFATAL\tcritical\n", "demo\tFATAL\tcritical\ndemo\tOFF\toff\n")
        _, report = self.check()
        self.assertIn("<!-- levels.tsv: libraries -->\n| library | level | severity |\n|---|---|---|\n"
                      "| demo | FATAL | critical |\n| demo | OFF | off |\n", report)


SECTION_PAGE = (
    "# Fixture\n"
    "\n"
    "## Install\n"
    "\n"
    "<!-- extracted: install -->\n"
    "```sh\n"
    "echo other section >install.log\n"
    "```\n"
    "\n"
    "## Demo\n"
    "\n"
    "<!-- extracted: demo-project -->\n"
    "```sh\n"
    "mkdir Demo\n"
    "cd Demo\n"
    "printf '<PackageReference Include=\"A\" Version=\"1\" />\\n' >Demo.csproj\n"
    "echo \"<feed>\" >feed.txt\n"
    "```\n"
    "\n"
    "<!-- sample: samples/demo/Demo.csproj -->\n"
    "```xml\n"
    "<PackageReference Include=\"A\" Version=\"1\" />\n"
    "```\n"
    "\n"
    "<!-- fragment -->\n"
    "```\n"
    "an output\n"
    "```\n"
    "\n"
    "### Within Demo\n"
    "\n"
    "<!-- sample: samples/demo/notes.txt -->\n"
    "```text\n"
    "notes\n"
    "```\n"
    "\n"
    "## Next\n"
    "\n"
    "<!-- sample: samples/demo/other.txt -->\n"
    "```text\n"
    "not Demo's\n"
    "```\n"
)


class PageProject(unittest.TestCase):
    """page_project.py follows one section, top to bottom, in a new folder."""

    def follow(self, page_text, section="Demo"):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        page = os.path.join(scratch.name, "page.md")
        with open(page, "w", encoding="utf-8") as f:
            f.write(page_text)
        folder = os.path.join(scratch.name, "new")
        os.mkdir(folder)
        done = subprocess.run([sys.executable, os.path.join(HERE, "page_project.py"), page, section, folder,
                               "<feed>=/the/feed"], capture_output=True, text=True)
        return done.returncode, done.stdout.strip(), done.stderr, folder

    def test_the_section_alone_makes_the_project(self):
        status, ended, report, folder = self.follow(SECTION_PAGE)
        self.assertEqual((status, report), (0, ""))
        self.assertEqual(ended, os.path.join(folder, "Demo"))
        self.assertEqual(sorted(os.listdir(ended)), ["Demo.csproj", "feed.txt", "notes.txt"])
        with open(os.path.join(ended, "feed.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "/the/feed\n")
        self.assertFalse(os.path.exists(os.path.join(folder, "install.log")))

    def test_each_fault_is_named_by_page_and_block(self):
        cases = [
            # (what, old, new, a line the report must hold)
            ("a package the commands do not add",
             '<PackageReference Include=\"A\" Version=\"1\" />\n```', '<PackageReference Include=\"A\" Version=\"1\" />\n'
             '<PackageReference Include=\"B\" Version=\"2\" />\n```',
             "page.md:21: the project file references"),
            ("a part of a file, not the file", "samples/demo/notes.txt", "samples/demo/notes.txt#part",
             "page.md:33: the block is a part of samples/demo/notes.txt"),
            ("a command that fails", "cd Demo\n", "cd Demo\nfalse\n",
             "page.md:13 (block demo-project): the commands failed (exit 1)"),
            ("a package added without its version", "mkdir Demo\n",
             "dotnet() { :; }\ndotnet add package A\nmkdir Demo\n",
             "page.md:13 (block demo-project): no version: dotnet add package A"),
            ("no commands in the section", "<!-- extracted: demo-project -->", "<!-- fragment -->",
             "section 'Demo': no block of commands"),
            ("no such section", "## Demo\n", "## Demonstration\n", "section 'Demo': no such heading"),
        ]
        for what, old, new, expected in cases:
            with self.subTest(what):
                self.assertIn(old, SECTION_PAGE, "the fixture has changed: update this case")
                status, _, report, _ = self.follow(SECTION_PAGE.replace(old, new, 1))
                self.assertEqual(status, 1, report)
                self.assertIn(expected, report)


if __name__ == "__main__":
    unittest.main(verbosity=2)
