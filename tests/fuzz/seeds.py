#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small inputs that reach
each branch the targets care about. Run from anywhere; the fuzzers add
their own finds next to them."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crlf(text):
    return text.encode("cp932").replace(b"\n", b"\r\n")


TYPICAL = crlf("""; watched pages
SAVE_DIR = C:\\PAGES
BACKUP = 1
@News
URL = http://127.0.0.1/news.htm
SAVE_FILE = news.htm
INTERVAL = 7
!LAST_CHECK = 36b4ee80
;!LAST_CHECK = 36b39d00
!LAST_MODIFIED = Mon, 01 Feb 1999 00:00:00 GMT
@表示
URL = http://127.0.0.1/b.htm
SAVE_FILE = \\sub\\表\\b.htm
# comment
@C
url=http://127.0.0.1/c.htm
save_file  ==  c.htm
.
@after the terminator
""")

LIMITS = crlf("SAVE_DIR = C:\\" + "D" * 77 + "\n@" + "N" * 80 + "\nURL = u\nSAVE_FILE = "
              + "F" * 80 + "\n!LAST_MODIFIED = " + "M" * 127 + "\nINTERVAL = 24855\n"
              + "@" + "N" * 81 + "\nURL = u\nSAVE_FILE = f\n")

OVER = {
    "save_file_81": crlf("SAVE_DIR=C:\\P\n@A\nURL=u\nSAVE_FILE=" + "F" * 81 + "\n"),
    "last_modified_128": crlf("SAVE_DIR=C:\\P\n@A\nURL=u\nSAVE_FILE=f\n!LAST_MODIFIED="
                              + "M" * 128 + "\n"),
    "interval_24856": crlf("SAVE_DIR=C:\\P\n@A\nURL=u\nSAVE_FILE=f\nINTERVAL=24856\n"),
    "interval_negative": crlf("SAVE_DIR=C:\\P\n@A\nURL=u\nSAVE_FILE=f\nINTERVAL=-1\n"),
    "save_dir_81": crlf("SAVE_DIR=C:\\" + "D" * 78 + "\n@A\nURL=u\nSAVE_FILE=f\n"),
    "long_line": crlf("SAVE_DIR=C:\\P\n@A\nURL=" + "u" * 300 + "\nSAVE_FILE=f\n"),
    "drive_in_save_file": crlf("SAVE_DIR=C:\\P\n@A\nURL=u\nSAVE_FILE=C:\\f\n"),
    "dotdot_save_file": crlf("SAVE_DIR=C:\\P\n@A\nURL=u\nSAVE_FILE=..\\..\\f\n"),
    "no_save_dir": crlf("@A\nURL=u\nSAVE_FILE=f\n"),
    "at_alone": crlf("SAVE_DIR=C:\\P\n@A\nURL=u\nSAVE_FILE=f\n@\n"),
    "unknown_item": crlf("SAVE_DIR=C:\\P\n@A\nURL=u\n URL=v\nSAVE_FILE=f\n"),
    "missing_url": crlf("SAVE_DIR=C:\\P\n@A\nSAVE_FILE=f\n"),
    "lf_nul_ctrlz": b"SAVE_DIR=C:\\P\n@A\x00B\nURL=u\n\x00\nSAVE_FILE=f\n\x1a@B\nURL=v\n",
    "empty": b"",
}

SETTINGS = dict(OVER, typical=TYPICAL, limits=LIMITS)

# The settings update: flags, Last-modified, [offset, name,] file.
DATE = b"Tue, 02 Feb 1999 00:00:00 GMT"


def walk(flags, file, date=DATE):
    return bytes([flags & 0xFE, len(date)]) + date + file


def raw(flags, offset, name, file, date=DATE):
    return (bytes([flags | 1, len(date)]) + date + struct.pack(">i", offset)
            + bytes([len(name)]) + name + file)


SHIFTED = crlf("SAVE_DIR=C:\\P\n@A\n!LAST_CHECK = 1\n;!LAST_CHECK = 0\nURL=u\nSAVE_FILE=f\n"
               "@B\nURL=v\nSAVE_FILE=g\n")
TWINS = crlf("SAVE_DIR=C:\\P\n@A\nURL=u\nSAVE_FILE=f\n@a\nURL=v\nSAVE_FILE=g\n")
NEWS_END = TYPICAL.index(b"INTERVAL = 7\r\n") + len(b"INTERVAL = 7\r\n")
UPDATE = {
    "walk_all_updated": walk(0xFE, TYPICAL),
    "walk_none_updated": walk(0x00, TYPICAL),
    "walk_shifted": walk(0xAA, SHIFTED),
    "walk_twins": walk(0xFE, TWINS),
    "walk_no_line_end": walk(0xFE, b"SAVE_DIR=C:\\P\r\n@A\r\nURL=u\r\nSAVE_FILE=f"),
    "raw_news": raw(2, NEWS_END, b"news", TYPICAL),
    "raw_not_updated": raw(0, NEWS_END, b"News", TYPICAL),
    "raw_other_name": raw(2, NEWS_END, b"C", TYPICAL),
    "raw_past_the_end": raw(2, 1 << 20, b"C", TYPICAL),
    "raw_negative": raw(2, -5, b"News", TYPICAL),
    "raw_block_at_end": raw(2, 30, b"Z", b"SAVE_DIR=C:\\P\r\n@Z"),
    # The last line before a Ctrl-Z has no line end: the next read starts
    # at the Ctrl-Z and must find nothing after it.
    "walk_ctrl_z": walk(0xFE, b"SAVE_DIR=C:\\P\r\n@A\r\nURL=u\r\nSAVE_FILE=f\x1a@B\r\nURL=v\r\n"
                             b"SAVE_FILE=g\r\n"),
    # A date with bytes that are no text of the file's kind, recorded
    # before the first line of the user's beyond ASCII.
    "walk_sjis_date_in_utf8": walk(0xFE, "SAVE_DIR=C:\\P\n@A\nURL=u\nSAVE_FILE=f\n@\u65e5\u8a18\n"
                                         "URL=v\nSAVE_FILE=g\n".encode("utf-8"),
                                   "\u65e5 02 Feb 1999".encode("cp932")),
    "walk_latin1_date_in_sjis": walk(0xFE, crlf("SAVE_DIR=C:\\P\n@A\nURL=u\nSAVE_FILE=f\n@\u65e5\u8a18\n"
                                              "URL=v\nSAVE_FILE=g\n"),
                                     "Mi\u00e9 02 Feb 1999".encode("latin-1")),
}

# The response header reader: header file bytes.
HEADERS = {
    "typical": b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
               b"Last-Modified: Mon, 01 Feb 1999 00:00:00 GMT\r\n\r\n",
    "lower_case_tab": b"last-modified:\tMon, 01 Feb 1999\r\n",
    "two_lines": b"LAST-MODIFIED: first\r\nLast-modified: second\r\n",
    "not_at_line_start": b"X-Last-modified: no\r\n Last-modified: no\r\n",
    "long_line_before": b"X: " + b"x" * 300 + b"Last-modified: inside\r\nLast-modified: yes\r\n",
    "value_127": b"Last-modified: " + b"v" * 127 + b"\r\n",
    "value_128": b"Last-modified: " + b"v" * 128 + b"\r\n",
    "long_value_split": b"Last-modified:" + b" " * 250 + b"value\r\n",
    "nul_in_lines": b"X: a\x00b\nLast-modified: c\x00d\nY: e\n",
    "ctrl_z": b"X: a\r\n\x1aLast-modified: after\r\n",
    "no_line_end": b"Last-modified: end",
    "empty_value": b"Last-modified:\r\n",
    "controls": b"Last-modified: a\x1b[2J\xc2\x9b\x9b[\x9b\x40\xe3\x80\x81\x80\r\n",
}

# The Shift_JIS helpers: a choice byte, then the text.
TEXTS = {
    "table": b"A\x95\x5cB",
    "path": b"C:\\\x95\x5c\\PAGE.HTM",
    "lead_then_7f": b"\x81\x7f\\",
    "lead_then_blank": b"\x81\x20\x5c",
    "two_leads": b"\x81\x81\\\xb1\\",
    "dots": b"A.B.C",
    "trailing_lead": b"ab\\\x95",
    "separators": b"SAVE_DIR\t= C:\\PAGES\n\n",
    "high_bytes": bytes(range(0x7E, 0x100)),
    "controls": b"\x1b[2J\x07\x1b]0;t\x07\xc2\x9b\x9b\x9b[\x80\x7f\x88\x9f\xe3\x80\x81",
}

# A page's text: a charset choice byte (UTF-8, Shift_JIS, EUC-JP,
# Latin-1), then the page.
PAGES = {
    "full": b"\x00<!DOCTYPE html><html><head><title>T</title></head><body><p>a</p></body></html>",
    "omitted": b"\x00<!DOCTYPE html><title>T</title><p>one<p>two",
    "head_body": b"\x00<head><title>T</title></head><body><p>text</p></body>",
    "comment_first": b"\x00<!-- c --><p>text</p><p>more</p>",
    "fragment": b"\x00<p>one</p><p>two</p>",
    "text_first": b"\x00text<p>then</p>",
    "after_html": b"\x00<html><body>in</body></html>after",
    "pre_script": b"\x00<pre>a\n  b</pre><script>x</script><style>y</style><br>z",
    "controls": b"\x00<p>a\x1b[2J\x07\xc2\x9bb\x7f</p><a href=\"/x\x1b]0;t\x07\xc2\x85\">l</a>",
    "latin1": b"\x03<meta charset=iso-8859-1><p>\x9b2J\x85caf\xe9</p>",
    "sjis": b"\x01<meta charset=Shift_JIS><p>\x93\xfa\x8bL\x80\xa0</p>",
    "euc": b"\x02<p>\xc6\xfc\xb5\xad</p>",
    "broken_utf8": b"\x00<p>\xe6\x97\xc2\x9b\xff</p>",
}

# SELECT values and a page: a kind byte (HTML, feed, XML), the values a
# line each up to a NUL, then the page.
SELECTS = {
    "css": b"\x00div.box > p, #a li:nth-child(2n+1), [href^=http]\n*\x00"
           b"<div class=box><p>a <b>b</b></p></div><ul id=a><li>1<li>2<li>3</ul>"
           b"<a href=http://x/>x</a>",
    "xpath": b"\x00//p/text()\n(concat(//p, count(//p)))\n//a/@href\n/\x00"
             b"<p>one</p><p>two<a href='/x'>x</a></p>",
    "bad": b"\x00div >\na[href\n//p[\n$.a..b\n\n(nosuch(1))\x00<p>x</p>",
    "rss": b"\x01\x00<?xml version='1.0'?><rss><channel><item><title>T</title>"
           b"<link>http://s/1</link><pubDate>d</pubDate>"
           b"<description><![CDATA[<p>x</p><p>y</p>]]></description></item></channel></rss>",
    "atom": b"\x01entry > title\n//*[local-name()='link']/@href\x00"
            b"<feed xmlns='http://www.w3.org/2005/Atom'><entry><title type='html'>"
            b"a &lt;b&gt;b&lt;/b&gt;</title><link href='h'/>"
            b"<content type='xhtml'><div xmlns='http://www.w3.org/1999/xhtml'><p>c</p></div>"
            b"</content></entry></feed>",
    "xml": b"\x02v\n//v/@a\x00<c><n>z</n><v a='1'>1 <b>2</b></v></c>",
    "broken_xml": b"\x02\x00<c><n>z</n",
    # Not UTF-8: a C1 control's bytes end up in two texts of the tree.
    "broken_utf8_feed": b"\x01\x00<?xml versio0=n.1''?><rss><channel><item><title>Tti<no![>C"
                        b"DATA[<p>x</\x90\xc2<\xf0>\x83</p>]]></description></item></cs>",
# A path byte, then the page: watch_lines picks "", "$", "$.a",
# "$.items[0]", "$['k'][1].v" or "$[2]" by the byte's remainder of 6.
JSON_PAGES = {
    "whole": b"\x00" + '{"a":1,"items":[{"p":"x","q":[true,null]},2.5,[]],"名前":"値"}'.encode(),
    "key": b"\x02" + b'{"a":{"b":"c d  "},"e":{}}',
    "index": b"\x03" + b'{"items":[{"t":"2027-01-01T04:00:00Z"}]}',
    "quoted": b"\x04" + b'{"k":[0,{"v":"\\u0000\\n\\""}]}',
    "missing": b"\x05" + b'{"a":1}',
    "scalar": b"\x01" + b'"only"',
    "keys": b"\x00" + b'{"":1,"a: b":2,"[0]":3," x":4}',
    "not_json": b"\x02" + b"{oops\r\n  a 12 \r\rb\n",
    "broken_utf8": b"\x00" + b'{"a":"\xe6\x97"}',
    "deep": b"\x00" + b"[" * 40 + b"]" * 40,
}


def write(target, name, data):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "seed-" + name), "wb") as f:
        f.write(data)


def main():
    for name, data in SETTINGS.items():
        write("settings_reader", name, data)
    for name, data in UPDATE.items():
        write("settings_update", name, data)
    for name, data in HEADERS.items():
        write("response_header", name, data)
    for i, (name, data) in enumerate(TEXTS.items()):
        write("sjis", name, bytes([i * 37 % 256]) + data)
    for name, data in PAGES.items():
        write("html_text", name, data)
    for name, data in SELECTS.items():
        write("selector", name, data)
    for name, data in JSON_PAGES.items():
        write("watch_lines", name, data)


if __name__ == "__main__":
    main()
