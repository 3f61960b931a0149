#!/usr/bin/env python3
"""Builds the benchmark corpora from Debian's documentation packages.

Deterministic: the same packages give the same bytes, file names and dates on
every run (a fixed seed, sorted inputs, fixed modification times). Prints one
digest per corpus so two builds can be compared.

  a  the HTML pages of postgresql-doc-15, flat, with CR LF line ends
  b  a large site made from a: renamed copies, some names and link targets in
     capitals, some <A HREF, background= and src= attributes, some pages
     without a title
  c  small files of 100 bytes (the per-file cost)
  d  the Russian GIMP help pages in Windows-1251, CR LF line ends
  e  one file as large as b (the memory bound on one big file)
  g  the pages of b in a tree four folders deep (hard links to b's files)
  t  200,000 small pages in 5,000 folders (listing a large tree)
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import sys

PG_HTML = "/usr/share/doc/postgresql-doc-15/html"
GIMP_RU = "/usr/share/gimp/2.0/help/ru"
MTIME = 1_262_304_000  # 2010-01-01, so dates never differ between builds
FORMAT = "3"  # bump when the output of this script changes

FULL = {"b_pages": 20_000, "b_bytes": 380_000_000, "c_files": 20_000, "t_tops": 50}
QUICK = {"b_pages": 2_000, "b_bytes": 38_000_000, "c_files": 2_000, "t_tops": 5}
TREES = "gt"  # the corpora that are trees, not one folder


def crlf(data: bytes) -> bytes:
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (MTIME, MTIME))


def tree_files(folder):
    """Every file of the tree, as sorted paths relative to folder."""
    out = []
    for top, dirs, files in os.walk(folder):
        rel = os.path.relpath(top, folder)
        out += [n if rel == "." else os.path.join(rel, n) for n in files]
    return sorted(out)


def digest(folder):
    h = hashlib.sha256()
    total = 0
    names = tree_files(folder)
    for n in names:
        with open(os.path.join(folder, n), "rb") as f:
            data = f.read()
        total += len(data)
        h.update(n.encode() + b"\0" + hashlib.sha256(data).digest())
    return h.hexdigest()[:16], len(names), total


def pg_pages():
    names = sorted(n for n in os.listdir(PG_HTML) if n.endswith(".html"))
    pages = []
    for n in names:
        with open(os.path.join(PG_HTML, n), "rb") as f:
            pages.append((n, crlf(f.read())))
    return pages


def build_a(out, pages):
    for n, data in pages:
        write(out, n, data)


def build_b(out, pages, b_pages, b_bytes):
    rng = random.Random(20091)
    stems = [n[: -len(".html")] for n, _ in pages]
    # One page in five is named in capitals on the site, as a camera or an old
    # Windows editor names files; the links to it are written the same way.
    capital = {s: rng.random() < 0.2 for s in stems}
    copies = (b_pages + len(pages) - 1) // len(pages)

    def target(stem, k):
        name = f"{stem}-{k}.html"
        if capital[stem]:
            name = name.upper() if rng_names.random() < 0.5 else name[:1].upper() + name[1:-5] + ".HTM"
        return name

    # Name of every page of every copy, fixed before the pages are written so
    # that links can name their targets.
    rng_names = random.Random(20092)
    names = {}
    for k in range(copies):
        for s in stems:
            names[(s, k)] = target(s, k)
    link = re.compile(rb'href="([a-z0-9_.-]+)\.html(#[^"]*)?"')
    body_of = re.compile(rb"<body[^>]*>(.*)</body>", re.S)
    plan = []
    for i in range(b_pages):
        k, j = divmod(i, len(pages))
        plan.append((k, j))
    base_total = sum(len(pages[j][1]) for _, j in plan)
    bodies = [m.group(1) if (m := body_of.search(d)) else b"" for _, d in pages]
    # Pages grow by another page's body until the site has its size.
    extra = {}
    grow = random.Random(20093)
    total = base_total
    order = list(range(b_pages))
    grow.shuffle(order)
    for i in order:
        if total >= b_bytes:
            break
        add = bodies[grow.randrange(len(bodies))]
        extra[i] = add
        total += len(add)
    rng_page = random.Random(20094)
    for i, (k, j) in enumerate(plan):
        stem = stems[j]
        data = pages[j][1]
        if i in extra:
            data = data.replace(b"</body>", extra[i] + b"</body>", 1)

        def relink(m, k=k):
            s = m.group(1).decode()
            if (s, k) not in names:
                return m.group(0)
            return b'href="' + names[(s, k)].encode() + (m.group(2) or b"") + b'"'

        data = link.sub(relink, data)
        r = rng_page.random()
        if r < 0.10:
            data = data.replace(b"<a href=", b"<A HREF=")
        r = rng_page.random()
        if r < 0.15:
            data = data.replace(b"<body", b'<body background="Images/Paper-Tile.GIF"', 1)
        r = rng_page.random()
        if r < 0.25:
            data = data.replace(
                b"</body>", b'<p><img src="Pictures/Logo-PG.PNG" alt="PostgreSQL" /></p></body>', 1
            )
        r = rng_page.random()
        if r < 0.03:
            data = re.sub(rb"<title>.*?</title>", b"", data, count=1, flags=re.S)
        write(out, names[(stem, k)], data)


def build_c(out, n):
    for i in range(n):
        head = f"<html><head><title>Note {i:05d}</title></head><body><p>".encode()
        tail = b"</p></body></html>\r\n"
        fill = (b"small page text " * 8)[: 100 - len(head) - len(tail)]
        write(out, f"note{i:05d}.htm", head + fill + tail)


def build_d(out):
    names = sorted(n for n in os.listdir(GIMP_RU) if n.endswith(".html"))
    for n in names:
        with open(os.path.join(GIMP_RU, n), "rb") as f:
            text = f.read().decode("utf-8")
        text = re.sub(r"charset=utf-8", "charset=windows-1251", text, flags=re.I)
        text = text.replace('encoding="UTF-8"', 'encoding="windows-1251"')
        write(out, n, crlf(text.encode("cp1251", errors="replace")))


def build_f(out):
    # The pages as Debian ships them: UTF-8, declared so, LF line ends.
    for n in sorted(n for n in os.listdir(GIMP_RU) if n.endswith(".html")):
        with open(os.path.join(GIMP_RU, n), "rb") as f:
            write(out, n, f.read())


def build_e(out, b_folder):
    # The pages of b end to end, in name order, as one file.
    path = os.path.join(out, "whole-site.html")
    with open(path, "wb") as f:
        for n in sorted(os.listdir(b_folder)):
            with open(os.path.join(b_folder, n), "rb") as g:
                f.write(g.read())
            f.write(b"\r\n")
    os.utime(path, (MTIME, MTIME))


def build_g(out, b_folder):
    # b's pages spread over a tree four folders deep: four folders at each
    # level, named in mixed case, one page in sixteen higher up (the tree's
    # own index pages). Hard links: the pages are b's bytes.
    level = ["Part", "chapter", "Sect", "page"]
    for i, n in enumerate(sorted(os.listdir(b_folder))):
        depth = 4 if i % 16 else (i // 16) % 4
        parts = [f"{level[k]}{(i >> (2 * k)) % 4}" for k in range(depth)]
        folder = os.path.join(out, *parts)
        os.makedirs(folder, exist_ok=True)
        os.link(os.path.join(b_folder, n), os.path.join(folder, n))


def build_t(out, tops):
    # tops folders of 99 subfolders each, 40 pages in every folder (with
    # tops = 50: 200,000 pages in 5,000 folders); one page in ten holds the
    # word the find looks for, one name in seven is in capitals.
    for s in range(tops):
        for d in range(100):
            folder = os.path.join(out, f"s{s:02d}") if d == 0 else os.path.join(out, f"s{s:02d}", f"D{d:02d}")
            os.makedirs(folder)
            for k in range(40):
                i = (s * 100 + d) * 40 + k
                word = b"superuser" if i % 10 == 0 else b"someone"
                page = b"<html><head><title>Page %d</title></head><body><p>%s</p></body></html>\r\n" % (i, word)
                write(folder, f"Page{k:02d}.HTM" if k % 7 == 0 else f"page{k:02d}.htm", page)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="a tenth of b, c and e")
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus"))
    ap.add_argument("--force", action="store_true", help="build again even if the stamp matches")
    args = ap.parse_args()
    size = QUICK if args.quick else FULL
    root = os.path.join(args.root, "quick" if args.quick else "full")
    for src in (PG_HTML, GIMP_RU):
        if not os.path.isdir(src):
            sys.exit(f"make_corpus: {src} is missing (bench/setup.sh installs it)")
    stamp_text = f"{FORMAT} {size}\n"
    stamp = os.path.join(root, "stamp")
    if not args.force and os.path.exists(stamp) and open(stamp).read() == stamp_text:
        print(f"corpus up to date in {root}")
    else:
        shutil.rmtree(root, ignore_errors=True)
        folders = {c: os.path.join(root, c) for c in "abcdefgt"}
        for f in folders.values():
            os.makedirs(f)
        pages = pg_pages()
        build_a(folders["a"], pages)
        build_b(folders["b"], pages, size["b_pages"], size["b_bytes"])
        build_c(folders["c"], size["c_files"])
        build_d(folders["d"])
        build_e(folders["e"], folders["b"])
        build_f(folders["f"])
        build_g(folders["g"], folders["b"])
        build_t(folders["t"], size["t_tops"])
        with open(stamp, "w") as f:
            f.write(stamp_text)
    for c in "abcdefgt":
        d, n, total = digest(os.path.join(root, c))
        print(f"corpus {c}: {n} files, {total / 1e6:.1f} MB, digest {d}")


if __name__ == "__main__":
    main()
