#!/usr/bin/env python3
"""The .nupkg's layout and manifest, read as a zip: exactly the listed
entries, in order and dated alike, the installed package's DLLs, import
libraries and header byte for byte, the binding and targets as the sources
hold them, and a manifest with what NuGet reads.

    nupkg_test.py NUPKG PACKAGE_DIR
"""

import os
import sys
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.dirname(HERE)
NS = {"n": "http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd"}


def main(nupkg, package):
    checks = []

    def check(condition, what):
        print(("ok - " if condition else "FAIL - ") + what)
        checks.append(bool(condition))

    def read(*parts):
        with open(os.path.join(*parts), "rb") as f:
            return f.read()

    from_package = {
        "runtimes/win-x64/native/MervakLogLib.dll": "x64/bin/MervakLogLib.dll",
        "runtimes/win-arm64/native/MervakLogLib.dll": "arm64/bin/MervakLogLib.dll",
        "build/native/include/MervakLogLib.h": "include/MervakLogLib.h",
        "build/native/lib/x64/MervakLogLib.lib": "x64/lib/MervakLogLib.lib",
        "build/native/lib/arm64/MervakLogLib.lib": "arm64/lib/MervakLogLib.lib",
        "LICENSE.txt": "share/doc/MervakLogLib/LICENSE",
    }
    from_sources = [
        "contentFiles/cs/any/Mervak/TraceLogger.cs",
        "buildTransitive/net462/MervakLogLib.targets",
        "build/native/MervakLogLib.targets",
    ]
    with zipfile.ZipFile(nupkg) as archive:
        infos = archive.infolist()
        names = [info.filename for info in infos]
        core = [n for n in names if n.startswith("package/services/metadata/core-properties/")]
        check(len(core) == 1 and core[0].endswith(".psmdcp"), "one core-properties part")
        expected = [
            "_rels/.rels",
            "MervakLogLib.nuspec",
            "runtimes/win-x64/native/MervakLogLib.dll",
            "runtimes/win-arm64/native/MervakLogLib.dll",
            "contentFiles/cs/any/Mervak/TraceLogger.cs",
            "buildTransitive/net462/MervakLogLib.targets",
            "build/native/MervakLogLib.targets",
            "build/native/include/MervakLogLib.h",
            "build/native/lib/x64/MervakLogLib.lib",
            "build/native/lib/arm64/MervakLogLib.lib",
            "LICENSE.txt",
        ] + core[:1] + ["[Content_Types].xml"]
        check(names == expected, "entries, in order: %s" % names)
        check(len({info.date_time for info in infos}) == 1 and infos[0].date_time == (2000, 1, 1, 0, 0, 0),
              "every entry dated 2000-01-01 00:00")
        for target, source in from_package.items():
            check(target in names and archive.read(target) == read(package, source),
                  "%s is the package's %s" % (target, source))
        for target in from_sources:
            check(target in names and archive.read(target) == read(SOURCES, target),
                  "%s is bindings/dotnet/%s" % (target, target))
        for dll in list(from_package)[:2]:
            check(b"MervakStandin" not in archive.read(dll), "%s holds nothing of the stand-in" % dll)

        manifest = ET.fromstring(archive.read("MervakLogLib.nuspec"))
        metadata = manifest.find("n:metadata", NS)
        text = {name: (metadata.findtext("n:" + name, namespaces=NS) or "") for name in
                ("id", "version", "authors", "description", "tags")}
        check(text["id"] == "MervakLogLib" and text["version"] == "1.0.0", "id MervakLogLib, version 1.0.0")
        check(bool(text["authors"]) and bool(text["description"]) and "etw" in text["tags"].split(),
              "authors, description and tags")
        license_element = metadata.find("n:license", NS)
        check(license_element is not None and license_element.get("type") == "expression"
              and license_element.text == "MIT", "license expression MIT")
        content = metadata.findall("n:contentFiles/n:files", NS)
        check([(f.get("include"), f.get("buildAction")) for f in content]
              == [("cs/any/Mervak/TraceLogger.cs", "Compile")], "contentFiles: TraceLogger.cs compiled")
        check(manifest.find("n:files", NS) is None, "the packaged manifest lists no source files")

        rels = ET.fromstring(archive.read("_rels/.rels"))
        targets = sorted(r.get("Target") for r in rels)
        check(targets == sorted(["/MervakLogLib.nuspec", "/" + core[0]]), "_rels/.rels: the manifest and core properties")
        types = ET.fromstring(archive.read("[Content_Types].xml"))
        extensions = {t.get("Extension") for t in types if t.tag.endswith("Default")}
        untyped = [n for n in names if n != "[Content_Types].xml" and n.rsplit(".", 1)[-1].lower() not in extensions]
        check(not untyped, "a content type for every entry (untyped: %s)" % untyped)

    failed = checks.count(False)
    print("%d passed, %d failed" % (len(checks) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: nupkg_test.py NUPKG PACKAGE_DIR")
    sys.exit(main(sys.argv[1], sys.argv[2]))
