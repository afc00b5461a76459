#!/usr/bin/env python3
"""The messages of src/support/messages.h: each constant's name, its key
(the name without kMsg, kText or kHtml, in upper snake case) and its bytes.

  scripts/message_keys.py MESSAGES_H OUTPUT   writes the table that maps
                                              each constant to its msgid
"""

import re
import sys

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


def main():
    source, output = sys.argv[1], sys.argv[2]
    lines = ['{%s, "%s"},\n' % (name, msgid_of(key, text).replace("\n", "\\n"))
             for name, key, text in messages(source)]
    text = "// Made from messages.h by scripts/message_keys.py.\n" + "".join(lines)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
