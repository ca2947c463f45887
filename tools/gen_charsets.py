#!/usr/bin/env python3
"""Fills in the IANA aliases of the character-set records in common/charsets.cpp.

The IANA character-set registry comes from Debian's libi18n-charset-perl,
whose I18N/Charset.pm carries the registry's XML form. A record is matched by
its name: the registry's preferred MIME name, or its name cut to the length
the table keeps. Its aliases are the registry's aliases in registry order (the
record's own name left out), then the registry's name where the record goes by
the MIME name; upper case, each cut to 16 characters, at most 10.

Rows whose aliases the table already gives (the sets with a decoding class
of their own) are left exactly as they are. Usage:
    python3 tools/gen_charsets.py [path/to/I18N/Charset.pm]
"""
import re
import sys
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent / "common" / "charsets.cpp"
REGISTRY = Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/perl5/I18N/Charset.pm")
MAX_ALIASES = 10
ALIAS_LENGTH = 16
NAME_LENGTH = 23  # the longest name the table holds

# Sets the table lists with aliases of their own, or with none on purpose.
KEEP = {"ISO-8859-13", "UTF-16", "UTF-16BE", "UTF-16LE", "UTF-32", "UTF-32BE", "UTF-32LE", "UTF-8"}


def registry_records(text):
    for body in re.findall(r"<record[^>]*>(.*?)</record>", text, re.S):
        name = re.search(r"<name>(.*?)</name>", body)
        if not name:
            continue
        aliases = re.findall(r"<(alias|preferred_alias)>(.*?)</\1>", body)
        preferred = [a for kind, a in aliases if kind == "preferred_alias"]
        listed = [a for kind, a in aliases if kind == "alias"]
        for p in preferred:
            if p not in listed:
                listed.append(p)
        yield name.group(1).strip(), (preferred[0].strip() if preferred else None), [a.strip() for a in listed]


def aliases_of(setname, records):
    for name, preferred, listed in records:
        candidates = [n.upper() for n in (preferred, name) if n]
        if setname not in candidates and setname not in [c[:NAME_LENGTH] for c in candidates]:
            continue
        out = []
        for alias in listed + [name]:
            alias = alias.upper()
            if alias == setname or alias[:NAME_LENGTH] == setname:
                continue
            alias = alias[:ALIAS_LENGTH]
            if alias not in out:
                out.append(alias)
        return out[:MAX_ALIASES]
    return None


def main():
    text = REGISTRY.read_text(encoding="latin-1")  # the module is Latin-1; the names are ASCII
    records = list(registry_records(text))
    source = SOURCE.read_text(encoding="utf-8")
    row = re.compile(r'^    \{"([^"]+)", 0, \{([^}]*)\}\},$', re.M)
    missing = []

    def fill(m):
        setname, current = m.group(1), m.group(2)
        if current.strip() or setname in KEEP:
            return m.group(0)
        aliases = aliases_of(setname, records)
        if aliases is None:
            missing.append(setname)
            return m.group(0)
        return '    {"%s", 0, {%s}},' % (setname, ", ".join('"%s"' % a for a in aliases))

    SOURCE.write_text(row.sub(fill, source), encoding="utf-8")
    if missing:
        print("not in the registry:", ", ".join(missing))


if __name__ == "__main__":
    main()
