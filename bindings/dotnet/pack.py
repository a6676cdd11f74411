#!/usr/bin/env python3
"""Packs a .nuspec into <id>.<version>.nupkg, as `nuget pack` lays one out.

Debian's nuget (2.8.7), which CPack's NuGet generator runs too, rejects the
elements this package needs, <license type="expression"> and
<contentFiles>, so the package is written here from the documented layout:
the nuspec at the root (without <files>), the files it lists,
[Content_Types].xml, _rels/.rels and the core-properties part.

Reproducible: entries in a fixed order, each dated SOURCE_DATE_EPOCH (which
must be set), the core-properties part named after the content's hash.

    pack.py NUSPEC OUT_DIR [--property NAME=VALUE]...

File sources are relative to the nuspec's folder; $NAME$ in a source is
replaced by the property's value, as nuget's -Properties does.
"""

import argparse
import hashlib
import os
import re
import sys
import time
import xml.etree.ElementTree as ET
import zipfile

NUSPEC_NS = "http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd"
MANIFEST_RELATIONSHIP = "http://schemas.microsoft.com/packaging/2010/07/manifest"
CORE_PROPERTIES_RELATIONSHIP = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"


def fail(message):
    sys.exit("pack.py: " + message)


def xml_text(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def read_nuspec(path, properties):
    ET.register_namespace("", NUSPEC_NS)
    root = ET.parse(path).getroot()
    ns = {"n": NUSPEC_NS}
    if root.tag != "{%s}package" % NUSPEC_NS:
        fail("%s: the root must be <package> in namespace %s" % (path, NUSPEC_NS))
    metadata = root.find("n:metadata", ns)
    fields = {}
    for name in ("id", "version", "authors", "description"):
        element = metadata.find("n:" + name, ns)
        if element is None or not (element.text or "").strip():
            fail("%s: <%s> is required" % (path, name))
        fields[name] = element.text.strip()
    tags = metadata.find("n:tags", ns)
    fields["tags"] = tags.text.strip() if tags is not None and tags.text else ""

    files_element = root.find("n:files", ns)
    if files_element is None:
        fail("%s: <files> lists nothing" % path)
    base = os.path.dirname(os.path.abspath(path))
    files = []
    for entry in files_element.findall("n:file", ns):
        source = re.sub(r"\$(\w+)\$", lambda m: properties.get(m.group(1)) or fail("no property " + m.group(1)),
                        entry.get("src"))
        target = entry.get("target")
        if "*" in source or not target or target.endswith("/") or "\\" in target:
            fail("%s: each <file> names one file and its full target: %s" % (path, entry.get("src")))
        source = os.path.join(base, source)
        if not os.path.isfile(source):
            fail("no file %s" % source)
        files.append((source, target))
    targets = [target for _, target in files]
    if len(set(t.lower() for t in targets)) != len(targets):
        fail("%s: two files have one target" % path)
    # The package holds the manifest as nuget writes it: the metadata alone.
    root.remove(files_element)
    metadata.tail = "\n"
    manifest = ET.tostring(root, encoding="utf-8", xml_declaration=True)
    return fields, manifest, files


def pack(nuspec, out_dir, properties):
    if "SOURCE_DATE_EPOCH" not in os.environ:
        fail("set SOURCE_DATE_EPOCH: the time of every entry")
    date = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    fields, manifest, files = read_nuspec(nuspec, properties)
    nuspec_name = fields["id"] + ".nuspec"
    contents = [(nuspec_name, manifest)]
    for source, target in files:
        with open(source, "rb") as f:
            contents.append((target, f.read()))

    digest = hashlib.sha256()
    for name, data in contents:
        digest.update(name.encode() + b"\0" + hashlib.sha256(data).digest())
    core_name = "package/services/metadata/core-properties/%s.psmdcp" % digest.hexdigest()[:32]
    core = (
        '<?xml version="1.0" encoding="utf-8"?>'
        '<coreProperties xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
        'xmlns="http://schemas.openxmlformats.org/package/2006/metadata/core-properties">'
        "<dc:creator>%s</dc:creator><dc:description>%s</dc:description><dc:identifier>%s</dc:identifier>"
        "<version>%s</version><keywords>%s</keywords><lastModifiedBy>pack.py</lastModifiedBy>"
        "</coreProperties>"
        % tuple(xml_text(fields[k]) for k in ("authors", "description", "id", "version", "tags"))
    ).encode()
    rels = (
        '<?xml version="1.0" encoding="utf-8"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Type="%s" Target="/%s" Id="R0" />'
        '<Relationship Type="%s" Target="/%s" Id="R1" />'
        "</Relationships>" % (MANIFEST_RELATIONSHIP, nuspec_name, CORE_PROPERTIES_RELATIONSHIP, core_name)
    ).encode()
    extensions = sorted({name.rsplit(".", 1)[1].lower() for name, _ in contents if "." in name.rsplit("/", 1)[-1]})
    overrides = [name for name, _ in contents if "." not in name.rsplit("/", 1)[-1]]
    content_types = (
        '<?xml version="1.0" encoding="utf-8"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />'
        '<Default Extension="psmdcp" ContentType="application/vnd.openxmlformats-package.core-properties+xml" />'
        + "".join('<Default Extension="%s" ContentType="application/octet" />' % xml_text(e) for e in extensions)
        + "".join('<Override PartName="/%s" ContentType="application/octet" />' % xml_text(n) for n in overrides)
        + "</Types>"
    ).encode()

    entries = [("_rels/.rels", rels)] + contents + [(core_name, core), ("[Content_Types].xml", content_types)]
    os.makedirs(out_dir, exist_ok=True)
    output = os.path.join(out_dir, "%s.%s.nupkg" % (fields["id"], fields["version"]))
    with zipfile.ZipFile(output + ".partial", "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=date)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0
            info.external_attr = 0o644 << 16
            archive.writestr(info, data, compresslevel=9)
    os.replace(output + ".partial", output)
    return output


def main():
    parser = argparse.ArgumentParser(description="Packs a .nuspec into a .nupkg.")
    parser.add_argument("nuspec")
    parser.add_argument("out_dir")
    parser.add_argument("--property", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args()
    properties = dict(p.split("=", 1) for p in args.property)
    print(pack(args.nuspec, args.out_dir, properties))


if __name__ == "__main__":
    main()
