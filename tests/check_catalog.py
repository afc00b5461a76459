#!/usr/bin/env python3
"""Fails when a message of src/support/messages.h has no English in
po/en.po, when an English text's printf conversions are not the
Japanese's (the same, in the same order), when it is not ASCII, and when
the catalog holds an entry for no message."""

import os
import re
import sys

SOURCE_DIR = os.path.abspath(os.environ.get("ZEB_SOURCE_DIR") or os.path.join(
    os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts"))
import message_keys  # noqa: E402

_CONVERSION = re.compile(rb"%(?:%|[-+ #0]*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp])")
_ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "r": "\r"}


def conversions(text):
    return [c for c in _CONVERSION.findall(text) if c != b"%%"]


def _unquote(line):
    body = line[line.index('"') + 1:line.rindex('"')]
    out = re.sub(r'\\(0[0-7]{0,2}|x[0-9a-fA-F]+|.)',
                 lambda m: (chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else
                            chr(int(m.group(1), 8)) if m.group(1)[0] == "0" else
                            _ESCAPES[m.group(1)]), body)
    return out


def read_po(path):
    """{msgid: [msgstr, ...]} (one msgstr, or each plural form)."""
    entries = {}
    msgid = None
    field = None
    values = {}

    def close():
        if msgid is not None:
            entries[values.get("msgid", "")] = [v for k, v in sorted(values.items())
                                                if k.startswith("msgstr")]

    with open(path, encoding="latin-1") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith('"'):
                values[field] += _unquote(line)
                continue
            keyword = line.split(" ", 1)[0]
            if keyword == "msgid":
                close()
                msgid, values = True, {}
            field = keyword
            values[field] = _unquote(line)
    close()
    entries.pop("", None)
    return entries


def main():
    messages = message_keys.messages(os.path.join(SOURCE_DIR, "src", "support", "messages.h"))
    catalog = read_po(os.path.join(SOURCE_DIR, "po", "en.po"))
    faults = []
    known = set()
    for name, key, japanese in messages:
        msgid = message_keys.msgid_of(key, japanese)
        known.add(msgid)
        forms = catalog.get(msgid)
        if not forms or any(form == "" for form in forms):
            faults.append("%s: no English for %r in po/en.po" % (name, msgid))
            continue
        for form in forms:
            english = form.encode("latin-1")
            if conversions(english) != conversions(japanese):
                faults.append("%s: the English %r converts %s, the Japanese %s" % (
                    name, form, [c.decode() for c in conversions(english)],
                    [c.decode() for c in conversions(japanese)]))
            if any(b >= 0x80 for b in english):
                faults.append("%s: the English %r is not ASCII" % (name, form))
    for msgid in sorted(set(catalog) - known):
        faults.append("po/en.po: %r is the key of no message" % msgid)
    for fault in faults:
        print(fault)
    print("%d messages, %d faults" % (len(messages), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
