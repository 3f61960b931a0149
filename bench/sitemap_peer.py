#!/usr/bin/env python3
"""A short site-map script of the kind a user would write instead: the title
of every page of a folder, as an HTML list of links.

  sitemap_peer.py SOURCE_DIR OUTPUT_FILE ADDRESS HEADER_FILE FOOTER_FILE [ENCODING]

ENCODING is the pages' and the map's (default cp1251); a UTF-8 map says so
after the header's <head>.
"""
import os
import re
import sys

src, out, address, header, footer = sys.argv[1:6]
encoding = sys.argv[6] if len(sys.argv) > 6 else "cp1251"
title = re.compile(rb"<title>(.*?)</title>", re.I | re.S)
page = re.compile(r".*\.htm.?$", re.I)
lines = []
for name in sorted((n for n in os.listdir(src) if page.match(n) and not n.startswith(".")),
                   key=lambda n: (n.lower(), n)):
    with open(os.path.join(src, name), "rb") as f:
        text = f.read()
    if text in (b"", b"\r\n", b"\r"):
        continue
    m = title.search(text.replace(b"\r\n", b""))
    link = name.encode(encoding)
    lines.append(b'<p><a href="%s%s">%s</a></p>\r\n'
                 % (address.encode(), link, (m.group(1) if m and m.group(1) else link)))
# Header and footer are UTF-8 text; the map is a page in the pages' encoding.
with open(header, encoding="utf-8") as f:
    head = f.read().replace("\n", "\r\n").encode(encoding, errors="replace")
with open(footer, encoding="utf-8") as f:
    foot = f.read().replace("\n", "\r\n").encode(encoding, errors="replace")
if encoding == "utf-8":
    head = head.replace(b"<head>", b'<head><meta charset="utf-8">', 1)
with open(out, "wb") as f:
    f.write(head + b"".join(lines) + foot)
