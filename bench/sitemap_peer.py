#!/usr/bin/env python3
"""A short site-map script of the kind a user would write instead: the title
of every page of a folder, as an HTML list of links.

  sitemap_peer.py SOURCE_DIR OUTPUT_FILE ADDRESS HEADER_FILE FOOTER_FILE
"""
import os
import re
import sys

src, out, address, header, footer = sys.argv[1:6]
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
    link = name.encode("cp1251")
    lines.append(b'<p><a href="%s%s">%s</a></p>\r\n'
                 % (address.encode(), link, (m.group(1) if m and m.group(1) else link)))
# Header and footer are UTF-8 text; the map is a Windows-1251 page.
with open(header, encoding="utf-8") as f:
    head = f.read().replace("\n", "\r\n").encode("cp1251", errors="replace")
with open(footer, encoding="utf-8") as f:
    foot = f.read().replace("\n", "\r\n").encode("cp1251", errors="replace")
with open(out, "wb") as f:
    f.write(head + b"".join(lines) + foot)
