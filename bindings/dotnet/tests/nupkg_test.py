#!/usr/bin/env python3
"""The six .nupkg files as dotnet pack made them, read as zips: exactly the
expected entries, each dated 2000-01-01, the installed package's DLLs, import
libraries, header and recording profile byte for byte, the targets as the sources hold them, the
assemblies (not named MervakLogLib.dll) with their XML docs, and manifests
with the metadata NuGet shows: authors, license, readme, project URL,
repository, release notes; the module's package with no lib/ and no
dependencies, as PowerShell's resource manager installs it.

    nupkg_test.py DIST PACKAGE_DIR
"""

import os
import sys
import xml.etree.ElementTree as ET
import zipfile

SOURCES = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PARTS = {"_rels/.rels", "[Content_Types].xml", "package/services/metadata/core-properties/nuget.psmdcp"}


def assemblies(name, frameworks):
    return {"lib/%s/%s.%s" % (f, name, e): None for f in frameworks for e in ("dll", "xml")}


# Each package: its entries, and for each the file it must equal (under the
# installed package, or "src:" under bindings/dotnet), or None.
PACKAGES = {
    "MervakLogLib": {
        "runtimes/win-x64/native/MervakLogLib.dll": "x64/bin/MervakLogLib.dll",
        "runtimes/win-arm64/native/MervakLogLib.dll": "arm64/bin/MervakLogLib.dll",
        "build/native/include/MervakLogLib.h": "include/MervakLogLib.h",
        "build/native/lib/x64/MervakLogLib.lib": "x64/lib/MervakLogLib.lib",
        "build/native/lib/arm64/MervakLogLib.lib": "arm64/lib/MervakLogLib.lib",
        "capture/Mervak.wprp": "capture/Mervak.wprp",
        "build/native/MervakLogLib.targets": "src:build/native/MervakLogLib.targets",
        "build/net462/MervakLogLib.targets": "src:build/net462/MervakLogLib.targets",
        "buildTransitive/net462/MervakLogLib.targets": "src:buildTransitive/net462/MervakLogLib.targets",
        "buildTransitive/net8.0/MervakLogLib.targets": "src:buildTransitive/net8.0/MervakLogLib.targets",
        "README.md": "src:src/MervakLogLib/README.md",
        "LICENSE": None,
        **assemblies("MervakLogLib.Net", ("net462", "netstandard2.0", "net8.0")),
    },
    "MervakLogLib.Extensions.Logging": {
        "README.md": "src:src/MervakLogLib.Extensions.Logging/README.md",
        "LICENSE": None,
        **assemblies("MervakLogLib.Extensions.Logging", ("netstandard2.0", "net8.0")),
    },
    "MervakLogLib.Serilog": {
        "README.md": "src:src/MervakLogLib.Serilog/README.md",
        "LICENSE": None,
        **assemblies("MervakLogLib.Serilog", ("netstandard2.0", "net8.0")),
    },
    "MervakLogLib.NLog": {
        "README.md": "src:src/MervakLogLib.NLog/README.md",
        "LICENSE": None,
        **assemblies("MervakLogLib.NLog", ("net462", "netstandard2.0", "net8.0")),
    },
    "MervakLogLib.log4net": {
        "README.md": "src:src/MervakLogLib.log4net/README.md",
        "LICENSE": None,
        **assemblies("MervakLogLib.log4net", ("net462", "netstandard2.0")),
    },
    "Mervak": {
        "Mervak.psd1": "src:src/Mervak.PowerShell/Mervak.psd1",
        "Mervak.PowerShell.dll-Help.xml": "src:src/Mervak.PowerShell/Mervak.PowerShell.dll-Help.xml",
        "Mervak.PowerShell.dll": None,
        "MervakLogLib.Net.dll": None,
        "x64/MervakLogLib.dll": "x64/bin/MervakLogLib.dll",
        "arm64/MervakLogLib.dll": "arm64/bin/MervakLogLib.dll",
        "README.md": "src:src/Mervak.PowerShell/README.md",
        "LICENSE": None,
    },
}
# Each package's dependencies, by group: (framework, [(id, version)]).
DEPENDENCIES = {
    "MervakLogLib": [(".NETFramework4.6.2", []), ("net8.0", []), (".NETStandard2.0", [])],
    "MervakLogLib.Extensions.Logging": [
        (f, [("MervakLogLib", "1.0.0"), ("Microsoft.Extensions.Logging", "8.0.0")])
        for f in ("net8.0", ".NETStandard2.0")
    ],
    "MervakLogLib.Serilog": [(f, [("MervakLogLib", "1.0.0"), ("Serilog", "4.4.0")]) for f in ("net8.0", ".NETStandard2.0")],
    "MervakLogLib.NLog": [(f, [("MervakLogLib", "1.0.0"), ("NLog", "6.2.2")])
                          for f in (".NETFramework4.6.2", "net8.0", ".NETStandard2.0")],
    "MervakLogLib.log4net": [(f, [("MervakLogLib", "1.0.0"), ("log4net", "3.5.0")])
                             for f in (".NETFramework4.6.2", ".NETStandard2.0")],
    "Mervak": None,
}
# Where each package is in DIST: the module in a folder of its own.
FOLDERS = {"Mervak": "powershell"}
DOCUMENTED = {
    "MervakLogLib.Net.xml": ["M:Mervak.TraceLogger.Write(System.String,Mervak.LogType)",
                             "M:Mervak.TraceLogger.Write(System.String)", "T:Mervak.LogType"],
    "MervakLogLib.Extensions.Logging.xml": ["M:Microsoft.Extensions.Logging.MervakLoggerExtensions.AddMervak(Microsoft.Extensions.Logging.ILoggingBuilder)",
                                            "M:Microsoft.Extensions.Logging.MervakLoggerExtensions.AddMervak(Microsoft.Extensions.Logging.ILoggingBuilder,System.Action{Mervak.Extensions.Logging.MervakLoggerOptions})",
                                            "P:Mervak.Extensions.Logging.MervakLoggerOptions.LogTypeOf",
                                            "T:Mervak.Extensions.Logging.MervakLoggerProvider"],
    "MervakLogLib.Serilog.xml": ["M:Serilog.MervakLoggerConfigurationExtensions.Mervak(Serilog.Configuration.LoggerSinkConfiguration,System.String,System.IFormatProvider,Serilog.Events.LogEventLevel,Serilog.Core.LoggingLevelSwitch,System.Func{Serilog.Events.LogEvent,System.Nullable{Mervak.LogType}})"],
    "MervakLogLib.NLog.xml": ["T:Mervak.NLog.MervakTarget", "P:Mervak.NLog.MervakTarget.LogType"],
    "MervakLogLib.log4net.xml": ["T:Mervak.Log4Net.MervakAppender", "P:Mervak.Log4Net.MervakAppender.ChooseLogType"],
}


def main(dist, package):
    checks = []

    def check(condition, what):
        print(("ok - " if condition else "FAIL - ") + what)
        checks.append(bool(condition))

    def source(path):
        base = SOURCES if path.startswith("src:") else package
        with open(os.path.join(base, path[4:] if path.startswith("src:") else path), "rb") as f:
            return f.read()

    for name, files in PACKAGES.items():
        nupkg = os.path.join(dist, FOLDERS.get(name, ""), "%s.1.0.0.nupkg" % name)
        with zipfile.ZipFile(nupkg) as archive:
            infos = archive.infolist()
            names = {info.filename for info in infos}
            expected = set(files) | PARTS | {name + ".nuspec"}
            check(names == expected, "%s: the entries (missing %s, extra %s)"
                  % (name, sorted(expected - names), sorted(names - expected)))
            check({info.date_time for info in infos} == {(2000, 1, 1, 0, 0, 0)}, "%s: every entry dated 2000-01-01" % name)
            for entry, origin in files.items():
                if origin is not None and entry in names:
                    check(archive.read(entry) == source(origin), "%s: %s is %s" % (name, entry, origin))
                if entry.startswith("lib/") and entry.endswith(".xml"):
                    text = archive.read(entry).decode()
                    members = DOCUMENTED[entry.rsplit("/", 1)[1]]
                    check(all('name="%s"' % m in text for m in members), "%s: %s documents %s" % (name, entry, members))
            check(not any(n.startswith("lib/") and n.endswith("/MervakLogLib.dll") for n in names),
                  "%s: no assembly named MervakLogLib.dll, the native DLL's name" % name)
            for entry in names:
                if entry.startswith("lib/net8.0/") and entry.endswith(".dll"):
                    check(b"IsTrimmable" in archive.read(entry), "%s: %s is marked trimmable" % (name, entry))

            nuspec = ET.fromstring(archive.read(name + ".nuspec"))
            ns = {"n": nuspec.tag.split("}")[0][1:]}
            metadata = nuspec.find("n:metadata", ns)
            text = {k: (metadata.findtext("n:" + k, namespaces=ns) or "") for k in
                    ("id", "version", "authors", "description", "readme", "projectUrl", "releaseNotes", "tags")}
            check(text["id"] == name and text["version"] == "1.0.0", "%s: id and version 1.0.0" % name)
            check(text["authors"] not in ("", name, "MervakLogLib"), "%s: authors, not the package's name: %r"
                  % (name, text["authors"]))
            check(all(text[k] for k in ("description", "projectUrl", "releaseNotes", "tags")),
                  "%s: description, project URL, release notes, tags" % name)
            check(text["readme"] == "README.md" and "README.md" in names, "%s: its readme" % name)
            license_element = metadata.find("n:license", ns)
            check(license_element is not None and license_element.get("type") == "expression"
                  and license_element.text == "MIT", "%s: license expression MIT" % name)
            repository = metadata.find("n:repository", ns)
            check(repository is not None and repository.get("type") == "git" and repository.get("url"),
                  "%s: its repository" % name)
            groups = [(g.get("targetFramework"), [(d.get("id"), d.get("version")) for d in g.findall("n:dependency", ns)])
                      for g in metadata.findall("n:dependencies/n:group", ns)]
            wanted = DEPENDENCIES[name]
            if wanted is None:
                check(metadata.find("n:dependencies", ns) is None, "%s: no dependencies" % name)
                check("PSModule" in text["tags"].split(), "%s: tagged PSModule" % name)
            else:
                check(sorted(groups) == sorted(wanted), "%s: dependencies %s" % (name, groups))

    failed = checks.count(False)
    print("%d passed, %d failed" % (len(checks) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: nupkg_test.py DIST PACKAGE_DIR")
    sys.exit(main(sys.argv[1], sys.argv[2]))
