#!/usr/bin/env python3
"""Fails when a message of src/support/messages.h has no English in
po/en.po, when an English text's printf conversions are not the
Japanese's (the same, in the same order), when it is not ASCII, when the
catalog holds an entry for no message, and when the build's table of
keys (made by cmake/message_keys.cmake) names another key than a
message's here."""

import os
import re
import sys

SOURCE_DIR = os.path.abspath(os.environ.get("ZEB_SOURCE_DIR") or os.path.join(
    os.path.dirname(__file__), ".."))
BIN_DIR = os.path.abspath(os.environ.get("ZEB_BIN_DIR") or os.path.join(SOURCE_DIR, "build", "bin"))

_CONSTANT = re.compile(
    r'inline constexpr char (k(?:Msg|Text|Html)\w+)\[\] =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);')
_LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
_ESCAPES = {"n": 10, "t": 9, "r": 13, "\\": 92, '"': 34, "'": 39, "0": 0, "a": 7, "b": 8}


def key_of(name):
    """BANNER for kMsgBanner, LAST_CHECK_LINE for kHtmlLastCheckLine."""
    bare = re.sub(r"^k(Msg|Text|Html)", "", name)
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", bare).upper()


def msgid_of(key, text):
    """The key as the catalog's msgid: with a line end before or after it
    where the text has one, as msgfmt wants of a msgid and its msgstr."""
    return ("\n" if text.startswith(b"\n") else "") + key + ("\n" if text.endswith(b"\n") else "")


def _decode(literal):
    out = bytearray()
    i = 0
    while i < len(literal):
        c = literal[i]
        if c != "\\":
            out += c.encode("ascii")
            i += 1
            continue
        e = literal[i + 1]
        if e == "x":
            j = i + 2
            while j < len(literal) and literal[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(literal[i + 2:j], 16) & 0xFF)
            i = j
        else:
            out.append(_ESCAPES[e])
            i += 2
    return bytes(out)


def messages(path):
    """[(name, key, bytes)] in the file's order."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = []
    for m in _CONSTANT.finditer(text):
        value = b"".join(_decode(part) for part in _LITERAL.findall(m.group(2)))
        found.append((m.group(1), key_of(m.group(1)), value))
    return found


_CONVERSION = re.compile(
    rb"%(?:%|[-+ #0]*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp])")
_PO_ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "r": "\r"}


def conversions(text):
    return [c for c in _CONVERSION.findall(text) if c != b"%%"]


def _unquote(line):
    body = line[line.index('"') + 1:line.rindex('"')]
    out = re.sub(r'\\(0[0-7]{0,2}|x[0-9a-fA-F]+|.)',
                 lambda m: (chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else
                            chr(int(m.group(1), 8)) if m.group(1)[0] == "0" else
                            _PO_ESCAPES[m.group(1)]), body)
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
    constants = messages(os.path.join(SOURCE_DIR, "src", "support", "messages.h"))
    catalog = read_po(os.path.join(SOURCE_DIR, "po", "en.po"))
    faults = []
    known = set()
    for name, key, japanese in constants:
        msgid = msgid_of(key, japanese)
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
    table = os.path.join(BIN_DIR, "..", "generated", "message_keys.inc")
    with open(table, encoding="utf-8") as f:
        built = re.findall(r'^\{(\w+), "(\w+)"\},$', f.read(), re.M)
    if built != [(name, key) for name, key, _ in constants]:
        faults.append("%s: the build's keys are not those of messages.h" % table)
    for fault in faults:
        print(fault)
    print("%d messages, %d faults" % (len(constants), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
