#!/usr/bin/env python3
"""capture/Mervak.wprp, the recording profile the release ships, as Windows
Performance Recorder reads it: XML whose root is WindowsPerformanceRecorder,
profiles named Name.DetailLevel.LoggingMode under one name, a file and a
memory version, every collector and provider they name defined, each
collector with its BufferSize and Buffers, and the provider named by the
header's GUID at level 4 or above, so that all five log types are recorded.
Each fault planted in a copy must be reported.

    wprp_test.py SOURCE_DIR
"""

import os
import re
import sys
import unittest
import xml.etree.ElementTree as ET

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
PROFILE = os.path.join(SOURCE, "capture", "Mervak.wprp")


def provider_guid():
    with open(os.path.join(SOURCE, "include", "MervakLogLib.h"), encoding="utf-8") as f:
        return re.search(r"GUID \{([0-9A-F-]{36})\}", f.read()).group(1)


def problems(text, guid):
    """What WPR would refuse or record wrongly; empty when the profile is sound.
    The elements and rules: https://learn.microsoft.com/windows-hardware/test/wpt/elements,
    https://learn.microsoft.com/windows-hardware/test/wpt/3-profile-definitions,
    https://learn.microsoft.com/windows-hardware/test/wpt/logging-mode"""
    try:
        root = ET.fromstring(text)
    except ET.ParseError as error:
        return ["not XML: %s" % error]
    if root.tag != "WindowsPerformanceRecorder":
        return ["the root is <%s>, not <WindowsPerformanceRecorder>" % root.tag]
    found = []
    profiles_element = root.find("Profiles")
    if profiles_element is None:
        return ["no <Profiles>"]
    collectors = {c.get("Id"): c for c in profiles_element.findall("EventCollector")}
    providers = {p.get("Id"): p for p in profiles_element.findall("EventProvider")}
    for id, collector in collectors.items():
        for child in ("BufferSize", "Buffers"):
            value = collector.find(child)
            if value is None or not (value.get("Value") or "").isdigit() or int(value.get("Value")) == 0:
                found.append("collector %s: no <%s Value=\"N\">" % (id, child))
        if not collector.get("Name"):
            found.append("collector %s: no Name (the session's)" % id)
    for id, provider in providers.items():
        if (provider.get("Name") or "").strip("{}").upper() != guid:
            found.append("provider %s: named %r, not by the GUID %s" % (id, provider.get("Name"), guid))
        if not (provider.get("Level") or "").isdigit() or int(provider.get("Level")) < 4:
            found.append("provider %s: level %r admits fewer than all five log types" % (id, provider.get("Level")))
    profiles = profiles_element.findall("Profile")
    names = {p.get("Name") for p in profiles}
    if len(names) != 1:
        found.append("the profiles have %d names, not one: %s" % (len(names), sorted(map(str, names))))
    modes = set()
    ids = {p.get("Id") for p in profiles}
    for profile in profiles:
        id, mode = profile.get("Id"), profile.get("LoggingMode")
        modes.add(mode)
        expected = "%s.%s.%s" % (profile.get("Name"), profile.get("DetailLevel"), mode)
        if id != expected:
            found.append("profile %s: its Id is not Name.DetailLevel.LoggingMode, %s" % (id, expected))
        if profile.get("Base") and profile.get("Base") not in ids:
            found.append("profile %s: its Base %s is no profile of the file" % (id, profile.get("Base")))
        for reference in profile.iter("EventCollectorId"):
            if reference.get("Value") not in collectors:
                found.append("profile %s: collector %s is not defined" % (id, reference.get("Value")))
        for reference in profile.iter("EventProviderId"):
            if reference.get("Value") not in providers:
                found.append("profile %s: provider %s is not defined" % (id, reference.get("Value")))
    if modes != {"File", "Memory"}:
        found.append("the logging modes are %s, not a File and a Memory version" % sorted(map(str, modes)))
    return found


class Profile(unittest.TestCase):
    def setUp(self):
        with open(PROFILE, encoding="utf-8") as f:
            self.text = f.read()
        self.guid = provider_guid()

    def test_the_shipped_profile_is_sound(self):
        self.assertEqual(problems(self.text, self.guid), [])

    def test_each_fault_is_reported(self):
        cases = [
            # (what, a regex on the profile, its replacement, the start of the report)
            ("not XML", r"</WindowsPerformanceRecorder>", "", "not XML"),
            ("the provider by name", r'Name="5E2B7C91-[^"]*"', 'Name="Mervak"', "provider EventProvider_Mervak: named"),
            ("a level that leaves out Debug", r'Level="4"', 'Level="3"', "provider EventProvider_Mervak: level '3'"),
            ("no buffer size", r"<BufferSize [^>]*/>", "", "collector EventCollector_Mervak: no <BufferSize"),
            ("no number of buffers", r"<Buffers [^>]*/>", "", "collector EventCollector_Mervak: no <Buffers"),
            ("a profile Id out of form", r'Id="Mervak.Verbose.File"', 'Id="Mervak.File"', "profile Mervak.File: its Id"),
            ("no memory version", r"<Profile Id=\"Mervak.Verbose.Memory\"[^>]*/>", "",
             "the logging modes are ['File']"),
            ("a collector not defined", r'<EventCollectorId Value="EventCollector_Mervak"',
             '<EventCollectorId Value="Other"', "profile Mervak.Verbose.File: collector Other"),
            ("a provider not defined", r'<EventProviderId Value="EventProvider_Mervak"',
             '<EventProviderId Value="Other"', "profile Mervak.Verbose.File: provider Other"),
        ]
        for what, pattern, replacement, expected in cases:
            with self.subTest(what):
                changed, count = re.subn(pattern, replacement, self.text, count=1)
                self.assertEqual(count, 1, "the profile has changed: update this case")
                found = problems(changed, self.guid)
                self.assertTrue(any(p.startswith(expected) for p in found), found)


if __name__ == "__main__":
    unittest.main(verbosity=2)
