#!/usr/bin/env python3
"""The code blocks of the README and docs/, each tied to what the tests run.

Every fenced block is preceded, on the line just before its fence, by one
marker:

  <!-- sample: PATH -->       the block is the file PATH (from the
                              repository's root), which a test builds or runs
  <!-- sample: PATH#NAME -->  the block is the lines of PATH strictly between
                              the line holding "sample-begin: NAME" and the
                              one holding "sample-end: NAME"
  <!-- extracted: NAME -->    a test takes the block out of the page
                              (`doc_blocks.py extract PAGE NAME`) and builds
                              or runs it; the name is unique in its page and
                              written in that test
  <!-- fragment -->           no whole program, project file, configuration
                              or command sequence: an output, a listing

  doc_blocks.py check ROOT              every page: exit 1 with a line for each
                                        block that breaks these rules
  doc_blocks.py extract PAGE NAME       the block's text, on standard output
"""

import os
import re
import subprocess
import sys

MARKER = re.compile(r"^<!-- (sample: (?P<path>[^#\s]+)(#(?P<region>\S+))?|extracted: (?P<name>\S+)|fragment) -->$")
FENCE = re.compile(r"^(?P<indent> *)(?P<fence>```+|~~~+)(?P<info>.*)$")


class Block:
    def __init__(self, page, line, marker, text, info=""):
        self.page = page
        self.line = line  # of the opening fence, from 1
        self.marker = marker  # the match, or None
        self.text = text
        self.info = info  # what follows the opening fence: the block's language


def blocks(page):
    """The fenced blocks of a Markdown page, with the marker before each."""
    with open(page, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        indent, fence = opening.group("indent"), opening.group("fence")
        marker = MARKER.match(lines[i - 1].strip()) if i > 0 else None
        body = []
        j = i + 1
        while j < len(lines) and not lines[j].startswith(indent + fence[0] * len(fence)):
            body.append(lines[j][len(indent):] if lines[j].startswith(indent) else lines[j])
            j += 1
        found.append(Block(page, i + 1, marker, "\n".join(body) + "\n", opening.group("info").strip()))
        i = j + 1
    return found


def sample_text(root, path, region):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        text = f.read()
    if region is None:
        return text
    lines = text.split("\n")
    begins = [k for k, line in enumerate(lines) if re.search(r"sample-begin: %s(\s|$)" % re.escape(region), line)]
    ends = [k for k, line in enumerate(lines) if re.search(r"sample-end: %s(\s|$)" % re.escape(region), line)]
    if len(begins) != 1 or len(ends) != 1 or ends[0] < begins[0]:
        raise ValueError("%s has no single region '%s' (sample-begin: %s ... sample-end: %s)" %
                         (path, region, region, region))
    return "\n".join(lines[begins[0] + 1:ends[0]]) + "\n"


def pages(root):
    found = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        found += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    return found


def tracked_text(root):
    """Every tracked file outside the docs, for the names of extracted blocks."""
    listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True, capture_output=True).stdout
    texts = []
    for name in listed.decode().split("\0"):
        if not name or name.endswith(".md") or name.startswith("docs/"):
            continue
        try:
            with open(os.path.join(root, name), encoding="utf-8") as f:
                texts.append(f.read())
        except (UnicodeDecodeError, OSError):
            continue
    return "\n".join(texts)


def check(root):
    problems = []
    others = None
    for page in pages(root):
        shown = os.path.relpath(page, root)
        names = set()
        for block in blocks(page):
            where = "%s:%d" % (shown, block.line)
            if block.marker is None:
                problems.append("%s: a code block without a marker (sample, extracted or fragment)" % where)
                continue
            path, region, name = block.marker.group("path", "region", "name")
            if path is not None:
                try:
                    expected = sample_text(root, path, region)
                except (OSError, ValueError) as error:
                    problems.append("%s: %s" % (where, error))
                    continue
                if block.text != expected:
                    problems.append("%s: the block differs from %s%s; first differing line: %s" %
                                    (where, path, "#" + region if region else "", first_difference(block.text, expected)))
            elif name is not None:
                if name in names:
                    problems.append("%s: a second block named '%s' in the page" % (where, name))
                names.add(name)
                if others is None:
                    others = tracked_text(root)
                if name not in others:
                    problems.append("%s: no test names the extracted block '%s'" % (where, name))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def first_difference(shown, expected):
    a, b = shown.split("\n"), expected.split("\n")
    for k in range(max(len(a), len(b))):
        left = a[k] if k < len(a) else "<end>"
        right = b[k] if k < len(b) else "<end>"
        if left != right:
            return "%d: page %r, file %r" % (k + 1, left, right)
    return "none"


def extract(page, name):
    for block in blocks(page):
        if block.marker is not None and block.marker.group("name") == name:
            sys.stdout.write(block.text)
            return 0
    print("doc_blocks.py: %s has no block marked 'extracted: %s'" % (page, name), file=sys.stderr)
    return 1


def main(argv):
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    if len(argv) == 4 and argv[1] == "extract":
        return extract(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
