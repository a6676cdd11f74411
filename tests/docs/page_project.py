#!/usr/bin/env python3
"""Makes a project from one section of a page, as a new user does: top to
bottom, each file block written under its name, each block of commands run.

  page_project.py PAGE SECTION FOLDER [PLACEHOLDER=VALUE]...

SECTION is a heading's text (`## Serilog`: `Serilog`); the section runs to
the next heading of its level or above. FOLDER, new and empty, is where the
user starts. In the section, in order:

  <!-- sample: PATH -->     a whole file: written as PATH's file name in the
                            folder the commands so far left the user in
  <!-- extracted: NAME -->  a block of sh commands: run there with bash -e,
                            each PLACEHOLDER replaced by its VALUE; a `cd`
                            carries over to what follows
  <!-- fragment -->         read, not done

A file that replaces a project file the commands made must reference the same
packages (a `dotnet add package` missing from the commands fails here, not
later), and each `dotnet add package` names its version. Prints the folder
the user ends in; on any fault, exit 1 with lines naming the page and block.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_blocks  # noqa: E402

HEADING = re.compile(r"^(?P<level>#+) (?P<text>.*?)\s*$")
PACKAGE_REFERENCE = re.compile(r"<PackageReference\b[^>]*>")


def section_blocks(page, section):
    """The blocks under the heading SECTION, or None where there is no such heading."""
    found = doc_blocks.blocks(page)
    fenced = set()
    for block in found:
        fenced.update(range(block.line, block.line + block.text.count("\n") + 1))
    with open(page, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = end = None
    for number, line in enumerate(lines, 1):
        heading = HEADING.match(line)
        if not heading or number in fenced:
            continue
        level = len(heading.group("level"))
        if start is None and heading.group("text") == section:
            start, start_level = number, level
        elif start is not None and level <= start_level:
            end = number
            break
    if start is None:
        return None
    return [block for block in found if block.line > start and (end is None or block.line < end)]


def references(text):
    return sorted(re.sub(r"\s+", " ", reference) for reference in PACKAGE_REFERENCE.findall(text))


def make(page, section, folder, placeholders):
    blocks = section_blocks(page, section)
    where = "%s, section '%s'" % (page, section)
    if blocks is None:
        return ["%s: no such heading" % where], folder
    problems = []
    commands = files = 0
    here = folder
    for block in blocks:
        at = "%s:%d" % (page, block.line)
        if block.marker is None:
            continue
        path, region, name = block.marker.group("path", "region", "name")
        if path is not None:
            if region is not None:
                problems.append("%s: the block is a part of %s, not a file a user can copy" % (at, path))
                continue
            target = os.path.join(here, os.path.basename(path))
            if target.endswith("proj") and os.path.exists(target):
                with open(target, encoding="utf-8") as f:
                    made = references(f.read())
                if made != references(block.text):
                    problems.append("%s: the project file references %s, but the section's commands add %s" %
                                    (at, references(block.text) or "no package", made or "none"))
            with open(target, "w", encoding="utf-8") as f:
                f.write(block.text)
            files += 1
        elif name is not None and block.info in ("sh", "bash", "shell"):
            script = block.text
            for placeholder, value in placeholders:
                script = script.replace(placeholder, value)
            for line in script.split("\n"):
                if re.match(r"\s*dotnet add package ", line) and "--version" not in line:
                    problems.append("%s (block %s): no version: %s" % (at, name, line.strip()))
            status, output, ended = run(script, here)
            if status != 0:
                problems.append("%s (block %s): the commands failed (exit %d):\n%s\n%s" %
                                (at, name, status, script.rstrip(), output.rstrip()))
                return problems, here
            here = ended
            commands += 1
    if commands == 0:
        problems.append("%s: no block of commands (marked 'extracted: NAME', in sh) that makes the project" % where)
    if files == 0:
        problems.append("%s: no file of the project (a block marked 'sample: PATH')" % where)
    return problems, here


def run(script, cwd):
    """(status, output, the folder the script ends in)."""
    read, write = os.pipe()
    done = subprocess.run(["bash", "-euo", "pipefail", "-c", script + "\npwd >&%d\n" % write], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, pass_fds=(write,))
    os.close(write)
    with os.fdopen(read) as f:
        ended = f.read().strip() or cwd
    return done.returncode, done.stdout, ended


def main(argv):
    if len(argv) < 4 or any("=" not in pair for pair in argv[4:]):
        print(__doc__, file=sys.stderr)
        return 2
    page, section, folder = argv[1:4]
    placeholders = [tuple(pair.split("=", 1)) for pair in argv[4:]]
    problems, here = make(page, section, os.path.abspath(folder), placeholders)
    for problem in problems:
        print("FAIL: " + problem, file=sys.stderr)
    print(here)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
