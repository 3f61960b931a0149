#!/usr/bin/env python3
"""Times verdaks-batch against the machine's floors and the tools a user would
pick instead, on the corpora of make_corpus.py, and prints markdown tables.

Every figure is a ratio to a baseline timed in the same run: the programs of
one mode run in turn (the order rotates every round), on a working copy that
is laid anew from the corpus before every run that writes, and each ratio is
the median over the rounds of verdaks' time divided by the other program's
time in the same round.

Before timing, every program runs once under /usr/bin/time -v on a fresh
copy: that run gives the peak memory, and its files are compared with the
files verdaks-batch writes.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ADDRESS = "http://www.example.com/"
HEADER = "<html><head><title>Карта сайта</title></head><body>\n<h1>Карта сайта</h1>\n"
FOOTER = "</body></html>\n"
LINKS_PERL = (
    # Inside a tag (from "<" to a ">" that does not end a lowered run), lower
    # every run that starts at a link keyword, up to a blank or ">".
    r's{<(?:(?i:src|href|background|tppabs|action="http|value="http)[^ >\r\n]*[ >]?|[^>\r\n])*}'
    r'{$&=~s/(?i:src|href|background|tppabs|action="http|value="http)[^ >\r\n]*/\L$&/gr}ge'
)


def crlf(text: str) -> bytes:
    return text.replace("\n", "\r\n").encode("cp1251")


# ---------------------------------------------------------------- programs --


class Program:
    """One contestant of a mode: how to start it on a working folder."""

    def __init__(self, name, argv, shell_names=False, kind="peer"):
        self.name = name
        self.argv = argv  # function(work, names) -> list of arguments
        self.kind = kind  # "verdaks", "floor" or "peer"


def modes(text_find, text_delete, cyrillic, encoding="cp1251"):
    """The modes of one corpus: name, verdaks arguments, whether it writes,
    and the other programs."""
    tf = text_find
    ins_start = "<!-- checked by Verdaks -->\n"
    ins_end = "\n<!-- end of page -->"
    replacement = "administrator" if not cyrillic else "ИЗОБРАЖЕНИЕ"
    sed_env = {"LC_ALL": "C"}
    bre = lambda s: s.replace("\\", "\\\\").replace(".", "\\.").replace("*", "\\*").replace("[", "\\[") \
        .replace("^", "\\^").replace("$", "\\$").replace("|", "\\|")
    enc = lambda s: s.encode(encoding)
    return [
        dict(mode="find", writes=False, v=["--mode", "find", "--text2", tf],
             peers=[("grep -lF", lambda w, n: [b"grep", b"-lF", b"--", enc(tf)] + n),
                    # rg takes only UTF-8 patterns: Windows-1251 bytes go as escapes.
                    ("rg -lF", lambda w, n: [b"rg", b"-lF", b"--no-messages", b"-e", enc(tf), b"--"] + n)
                    if tf.isascii() or encoding == "utf-8" else
                    ("rg -l (?-u)\\xHH", lambda w, n: [b"rg", b"-l", b"--no-messages", b"-e",
                                                     b"(?-u)" + "".join(f"\\x{c:02X}" for c in enc(tf)).encode(),
                                                     b"--"] + n)],
             floors=["read", "read-look"]),
        dict(mode="replace", writes=True, v=["--mode", "replace", "--text1", tf, "--text2", replacement],
             peers=[("sed -i", lambda w, n: [b"sed", b"-i", b"s|" + enc(bre(tf)) + b"|" + enc(replacement) + b"|g"] + n),
                    ("perl -pi", lambda w, n: [b"perl", b"-pi", b"-e", b"s{\\Q" + enc(tf) + b"\\E}{" + enc(replacement) + b"}g"] + n)],
             floors=["read", "rewrite", "rewrite-look", "rewrite-journal-look"]),
        dict(mode="delete", writes=True, v=["--mode", "delete", "--text2", text_delete],
             peers=[("sed -i", lambda w, n: [b"sed", b"-i", b"s|" + enc(bre(text_delete)) + b"||g"] + n),
                    ("perl -pi", lambda w, n: [b"perl", b"-pi", b"-e", b"s{\\Q" + enc(text_delete) + b"\\E}{}g"] + n)],
             floors=["read", "rewrite", "rewrite-look", "rewrite-journal-look"]),
        dict(mode="insert-start", writes=True, v=["--mode", "insert-start", "--text2", ins_start],
             peers=[("sed -i", lambda w, n: [b"sed", b"-i", b"1s|^|<!-- checked by Verdaks -->\\r\\n|"] + n),
                    ("perl -pi", lambda w, n: [b"perl", b"-pi", b"-e",
                                               b'print "<!-- checked by Verdaks -->\\r\\n" if $. == 1; close ARGV if eof'] + n)],
             floors=["read", "rewrite", "rewrite-look", "rewrite-journal-look"]),
        dict(mode="insert-end", writes=True, v=["--mode", "insert-end", "--text2", ins_end],
             peers=[("sed -i", lambda w, n: [b"sed", b"-i", b"$s|\\r\\?$|\\r\\n<!-- end of page -->|"] + n),
                    ("perl -pi", lambda w, n: [b"perl", b"-pi", b"-e",
                                               b"s/\\r?\\n?\\z/\\r\\n<!-- end of page -->/ if eof"] + n)],
             floors=["read", "rewrite", "rewrite-look", "rewrite-journal-look"]),
        dict(mode="lower-links", writes=True, v=["--mode", "lower-links"],
             peers=[("perl -pi links", lambda w, n: [b"perl", b"-pi", b"-e", LINKS_PERL.encode()] + n)],
             floors=["read", "rewrite", "rewrite-look", "rewrite-journal-look"]),
        dict(mode="lower-names", writes=True, v=["--mode", "lower-names"],
             peers=[("rename y/A-Z/a-z/", lambda w, n: [b"rename", b"y/A-Z/a-z/"] + n)],
             floors=["rename", "rename-capitals", "rename-capitals-look"]),
        # The map is written into the site's own folder, as users do.
        dict(mode="sitemap", writes=True, v=["--mode", "sitemap"], encoding=encoding,
             peers=[("python title script", None)],
             floors=["read", "read-look"]),
    ]


def pattern_modes(cyrillic):
    """The modes with the ticks, on a UTF-8 corpus: a pattern find, a pattern
    replace, a find without regard to case; against the tools of the same
    kind, which see the same UTF-8 text."""
    utf8_env = {"LC_ALL": "C.UTF-8"}
    if cyrillic:
        find_re, word = r"[Ии]зображени[еяй]", "изображение"
        re_from, re_sed, re_to = r"(Изображени)е", r"(Изображени)е", "${1}я"
        sed_to, perl_to = r"\1я", "${1}я"
    else:
        find_re, word = r"super(user|visor)s?\b", "SUPERUSER"
        re_from, re_sed, re_to = r"([Ss]uper)user", r"([Ss]uper)user", "${1}-user"
        sed_to, perl_to = r"\1-user", "${1}-user"
    u = lambda s: s.encode("utf-8")
    return [
        dict(mode="find-regex", writes=False, v=["--mode", "find", "-E", "--text2", find_re],
             peers=[("rg -l", lambda w, n: [b"rg", b"-l", b"--no-messages", b"-e", u(find_re), b"--"] + n),
                    ("grep -lP", lambda w, n: [b"grep", b"-lP", b"-e", u(find_re), b"--"] + n)],
             peer_env=utf8_env, floors=["read"]),
        dict(mode="replace-regex", writes=True, v=["--mode", "replace", "-E", "--text1", re_from, "--text2", re_to],
             peers=[("sed -E -i", lambda w, n: [b"sed", b"-E", b"-i", u(f"s/{re_sed}/{sed_to}/g")] + n),
                    ("perl -pi", lambda w, n: [b"perl", b"-CSD", b"-Mutf8", b"-pi", b"-e",
                                               u(f"s/{re_from}/{perl_to}/g")] + n)],
             peer_env=utf8_env, floors=["read", "rewrite"]),
        dict(mode="find-icase", writes=False, v=["--mode", "find", "-i", "--text2", word],
             peers=[("grep -liF", lambda w, n: [b"grep", b"-liF", b"-e", u(word), b"--"] + n)],
             peer_env=utf8_env, floors=["read"]),
    ]


def tree_modes(text_find):
    """The modes timed on a tree (corpora g and t): find through the whole
    tree, against grep and rg going through it and the read floor over it."""
    tf = text_find.encode()
    return [dict(mode="find", writes=False, v=["--mode", "find", "-r", "--text2", text_find],
                 peers=[("grep -rlF", lambda w, n: [b"grep", b"-rlF", b"--", tf, b"."]),
                        ("rg -lF", lambda w, n: [b"rg", b"-lF", b"--no-messages", b"-e", tf, b"."])],
                 floors=["read-tree", "read-tree-look"])]


# ----------------------------------------------------------- working copies --


def listing(folder):
    """The visible files of folder and of its visible subfolders, as sorted
    relative paths (a flat corpus: its names)."""
    out = []
    for top, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        rel = os.path.relpath(top, folder)
        out += [n if rel == "." else os.path.join(rel, n) for n in files if not n.startswith(".")]
    return sorted(out)


def clear_journal(runner):
    """Every timed run starts with an empty undo journal: dropping the oldest
    of 20 kept runs is timed apart (see bench/README.md). The journaled
    floor's folder goes too."""
    shutil.rmtree(runner.journal, ignore_errors=True)
    shutil.rmtree(runner.floor_journal, ignore_errors=True)


def lay_copy(pristine, work):
    """A working copy of hard links: laying it costs no data copying, and
    every program here replaces a file by renaming a new one over it, so the
    corpus itself is never written."""
    if os.path.exists(work):
        shutil.rmtree(work)
    subprocess.run(["cp", "-al", pristine, work], check=True)
    settle(work)


def settle(folder):
    """Writes back what earlier runs left dirty, so that no run pays for
    another's writeback; on a tmpfs there is no writeback, and a sync would
    only wait for the other disks of a shared machine."""
    if not on_tmpfs(folder):
        os.sync()


def on_tmpfs(folder):
    return subprocess.run(["stat", "-f", "-c", "%T", folder], capture_output=True, text=True).stdout.strip() == "tmpfs"


def inodes(folder):
    return {n: os.stat(os.path.join(folder, n)).st_ino for n in listing(folder)}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def final_line_end_cut(data: bytes) -> bytes:
    """Both sides of a text comparison go through this: the last line end is
    dropped and a lone CR becomes CR LF. verdaks reads pages by its reading
    rule (no line end after the last line, lone CRs mended) while sed and perl
    keep whatever the file ended with, so that difference is by design."""
    if data.endswith(b"\r\n"):
        data = data[:-2]
    elif data.endswith(b"\n") or data.endswith(b"\r"):
        data = data[:-1]
    if b"\r" in data:
        data = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").replace(b"\n", b"\r\n")
    return data


# ------------------------------------------------------------------ running --


class Runner:
    def __init__(self, args):
        self.args = args
        self.verdaks = os.path.abspath(args.verdaks)
        self.baseline = os.path.abspath(args.baseline) if args.baseline else None
        self.floors = os.path.abspath(args.floors)
        self.out = os.path.abspath(args.out)
        os.makedirs(self.out, exist_ok=True)
        self.scratch = os.path.join(self.out, "scratch")
        os.makedirs(self.scratch, exist_ok=True)
        self.header = os.path.join(self.scratch, "header.html")
        self.footer = os.path.join(self.scratch, "footer.html")
        with open(self.header, "w", encoding="utf-8") as f:
            f.write(HEADER)
        with open(self.footer, "w", encoding="utf-8") as f:
            f.write(FOOTER)
        self.work = os.path.abspath(args.work)
        # The undo journal on the working folder's file system (hard links,
        # as for a site in the home folder), never in the user's data folder;
        # with --home, in a home folder of its own, on that folder's file
        # system (a site on one file system and the home on another).
        self.env = dict(os.environ, LC_ALL="C.UTF-8")
        if args.home:
            home = os.path.abspath(args.home)
            os.makedirs(home, exist_ok=True)
            self.journal = os.path.join(home, ".local", "share")
            self.env.update(HOME=home, XDG_DATA_HOME=self.journal)
        else:
            self.journal = os.path.join(self.work, "data")
            self.env["XDG_DATA_HOME"] = self.journal
        # The journaled floor keeps its links beside the working copies.
        self.floor_journal = os.path.join(self.work, "floor-journal")
        self.peer_env = dict(os.environ, LC_ALL="C")

    def command(self, prog, job, work, names, listfile):
        """argv, env and cwd of one program of a mode."""
        kind, arg = prog
        if kind in ("verdaks", "baseline", "nojournal"):
            argv = [self.baseline if kind == "baseline" else self.verdaks] + job["v"]
            if kind == "nojournal":
                argv.append("--no-undo")
            if job["mode"] == "sitemap":
                argv += ["--site-address", ADDRESS, "--header-file", self.header, "--footer-file", self.footer]
            return argv + [work], self.env, self.out
        if kind == "floor":
            if arg.startswith("rewrite-journal"):
                return [self.floors, arg, work, listfile, self.floor_journal], self.peer_env, self.out
            if arg.startswith("rewrite"):
                return [self.floors, arg, work, listfile], self.peer_env, self.out
            return [self.floors, arg, work], self.peer_env, self.out
        name, make = arg
        peer_env = dict(self.peer_env, **job.get("peer_env", {}))
        if make is None:  # the site-map script
            return ([sys.executable, os.path.join(HERE, "sitemap_peer.py"), work,
                     os.path.join(work, "sitemap.html"), ADDRESS, self.header, self.footer, job["encoding"]],
                    self.peer_env, self.out)
        return make(work, [n.encode() for n in names]), peer_env, work

    def run(self, argv, env, cwd, measure_memory=False):
        """Wall time and CPU time (user and system) in seconds, and the peak
        memory in KiB when asked."""
        rss = None
        if measure_memory:
            report = os.path.join(self.scratch, "time.txt")
            argv = ["/usr/bin/time", "-v", "-o", report] + argv
        errors = os.path.join(self.scratch, "stderr.txt")
        with open(errors, "wb") as err:
            start = time.perf_counter()
            p = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err)
            _, status, usage = os.wait4(p.pid, 0)
            elapsed = time.perf_counter() - start
        p.returncode = code = os.waitstatus_to_exitcode(status)
        # grep and rg answer 1 when no file holds the text; that is no failure.
        if code not in (0, 1):
            sys.exit(f"runner: {argv[0]!r} failed ({code}): {read(errors).decode(errors='replace')[:2000]}")
        if measure_memory:
            for line in read(report).decode(errors="replace").splitlines():
                if "Maximum resident set size" in line:
                    rss = int(line.split(":")[1])
        return elapsed, rss, usage.ru_utime + usage.ru_stime

    def programs(self, job):
        progs = [("verdaks", None)]
        # An earlier build may not know the ticks (-E, -i): not timed there.
        if self.baseline and not {"-E", "-i"} & set(job["v"]):
            progs.append(("baseline", None))
        if job["writes"]:
            progs.append(("nojournal", None))
        progs += [("floor", f) for f in job["floors"]]
        progs += [("peer", p) for p in job["peers"]]
        return progs

    @staticmethod
    def label(prog):
        kind, arg = prog
        if kind == "verdaks":
            return "verdaks-batch"
        if kind == "baseline":
            return "baseline verdaks-batch"
        if kind == "nojournal":
            return "verdaks-batch --no-undo"
        if kind == "floor":
            return {"read": "read floor", "rewrite": "safe-rewrite floor", "rename": "rename() loop",
                    "rename-capitals": "rename() of capitals only",
                    "read-look": "read floor + attribute look",
                    "rewrite-look": "safe-rewrite floor + attribute look",
                    "rewrite-journal-look": "journaled floor (+ look, + a link per page)",
                    "rename-capitals-look": "rename() of capitals + look + re-list",
                    "read-tree": "read floor", "read-tree-look": "read floor + attribute look"}[arg]
        return arg[0]

    # -- checking --

    def outcome(self, job, work, pristine_inodes):
        """What a run left behind: the written files (by inode) or the names."""
        if job["mode"] == "sitemap":
            return {"map": read(os.path.join(work, "sitemap.html"))}
        if job["mode"] == "lower-names":
            return {"names": listing(work)}
        now = inodes(work)
        written = sorted(n for n, i in now.items() if pristine_inodes.get(n) != i)
        return {"written": written}

    def compare(self, job, pristine, vwork, pwork, vout, pout, found_v=None, found_p=None):
        """Differences between verdaks' result and a peer's, as text."""
        mode = job["mode"]
        if mode.startswith("find"):
            if found_v == found_p:
                return f"same {len(found_v)} files"
            return f"DIFFERS: {len(set(found_v) ^ set(found_p))} files"
        if mode == "sitemap":
            return "same bytes" if vout["map"] == pout["map"] else "DIFFERS"
        if mode == "lower-names":
            return f"same {len(vout['names'])} names" if vout["names"] == pout["names"] else "DIFFERS"
        bad, cyrillic_case = [], []
        for n in listing(pristine):
            v = read(os.path.join(vwork, n))
            p = read(os.path.join(pwork, n))
            if n in vout["set"]:
                ok = final_line_end_cut(v) == final_line_end_cut(p)
            else:
                # Not written by verdaks: the peer must not have changed it
                # either (beyond the last line end).
                ok = final_line_end_cut(p) == final_line_end_cut(read(os.path.join(pristine, n)))
            if not ok and mode == "lower-links" and \
                    v.decode(job["encoding"], "replace").lower() == p.decode(job["encoding"], "replace").lower():
                # verdaks lowers Cyrillic letters too; perl's \L lowers ASCII only.
                cyrillic_case.append(n)
            elif not ok:
                bad.append(n)
        if not bad and not cyrillic_case:
            return f"same bytes ({len(vout['set'])} files written)"
        if not bad:
            return (f"same bytes but in {len(cyrillic_case)} files, where verdaks also lowers Cyrillic "
                    f"letters in links (perl lowers ASCII only)")
        return f"DIFFERS in {len(bad)} files, e.g. {bad[0]}"

    # -- one mode --

    def mode(self, corpus, pristine, job, rounds):
        cname = os.path.basename(pristine)
        names = listing(pristine)
        nbytes = sum(os.path.getsize(os.path.join(pristine, n)) for n in names)
        vwork = os.path.join(self.work, f"work-{cname}-v")
        pwork = os.path.join(self.work, f"work-{cname}-p")
        listfile = os.path.join(self.scratch, f"written-{cname}-{job['mode']}.txt")
        progs = self.programs(job)
        pristine_inodes = inodes(pristine)
        # The check runs: each program once, on a fresh copy, with memory.
        memory, checks = {}, {}
        if job["writes"]:
            lay_copy(pristine, vwork)
        work = vwork if job["writes"] else pristine
        report = os.path.join(self.scratch, "report.txt")
        argv, env, cwd = self.command(progs[0], job, work, names, listfile)
        if job["mode"].startswith("find"):
            argv = argv[:-1] + ["--report", report, argv[-1]]
        _, memory[0], _ = self.run(argv, env, cwd, measure_memory=True)
        vout = self.outcome(job, work, pristine_inodes)
        found_v = None
        if job["mode"].startswith("find"):
            found_v = sorted(read(report).decode("cp1251").split("\r\n")[1:-1])
        vset = set(vout.get("written", []))
        vout["set"] = vset
        with open(listfile, "w") as f:
            f.write("".join(n + "\n" for n in sorted(vset)))
        for k, prog in enumerate(progs[1:], start=1):
            if job["writes"]:
                lay_copy(pristine, pwork)
            pw = pwork if job["writes"] else pristine
            clear_journal(self)
            argv, env, cwd = self.command(prog, job, pw, names, listfile)
            found_p = None
            if job["mode"].startswith("find") and prog[0] == "peer":
                p = subprocess.run(argv, env=env, cwd=cwd, capture_output=True)
                found_p = sorted(x.decode("cp1251").removeprefix("./") for x in p.stdout.splitlines())
            _, memory[k], _ = self.run(argv, env, cwd, measure_memory=True)
            if prog[0] == "peer":
                pout = self.outcome(job, pw, pristine_inodes)
                checks[k] = self.compare(job, pristine, work, pw, vout, pout, found_v, found_p)
            if job["mode"] == "sitemap" and prog[0] == "peer":
                pass
        # The timed rounds.
        times = {k: [] for k in range(len(progs))}
        cpus = {k: [] for k in range(len(progs))}
        for r in range(rounds):
            order = list(range(len(progs)))
            order = order[r % len(order):] + order[: r % len(order)]
            for k in order:
                w = vwork
                if job["writes"]:
                    lay_copy(pristine, vwork)
                    clear_journal(self)
                else:
                    w = pristine
                    settle(w)
                argv, env, cwd = self.command(progs[k], job, w, names, listfile)
                t, _, c = self.run(argv, env, cwd)
                times[k].append(t)
                cpus[k].append(c)
        for d in (vwork, pwork):
            if os.path.exists(d):
                shutil.rmtree(d)
        rows = []
        # The same ratios of the run without its journal, shown beside.
        nu = next((k for k, p in enumerate(progs) if p[0] == "nojournal"), None)
        for k, prog in enumerate(progs):
            med = statistics.median(times[k])
            ratio = statistics.median(tv / t for tv, t in zip(times[0], times[k]))
            cpu_ratio = statistics.median(cv / c for cv, c in zip(cpus[0], cpus[k]) if c > 0)
            row = dict(mode=job["mode"], program=self.label(prog), median=med, cpu_ratio=cpu_ratio,
                       mbs=nbytes / 1e6 / med, fps=len(names) / med, ratio=ratio,
                       mem=memory.get(k), check=checks.get(k, ""),
                       written=len(vset) if job["writes"] else 0)
            if nu is not None and k != nu and prog[0] != "baseline":
                row["nu_ratio"] = statistics.median(a / b for a, b in zip(times[nu], times[k]))
                row["nu_cpu_ratio"] = statistics.median(a / b for a, b in zip(cpus[nu], cpus[k]) if b > 0)
            rows.append(row)
        return rows

    # -- whole corpora --

    def corpus(self, cname, pristine, cyrillic=False, only=None, encoding="cp1251", tree=False):
        text_find = "Изображение" if cyrillic else "superuser"
        text_delete = '<meta name="generator" content="DocBook XSL Stylesheets Vsnapshot" />'
        rows = []
        jobs = tree_modes(text_find) if tree else modes(text_find, text_delete, cyrillic, encoding)
        if not tree and encoding == "utf-8":
            jobs += pattern_modes(cyrillic)
        for job in jobs:
            job["encoding"] = encoding
            if only and job["mode"] not in only:
                continue
            t0 = time.time()
            rows += self.mode(cname, pristine, job, self.args.rounds)
            print(f"  {cname} {job['mode']}: {time.time() - t0:.0f} s", file=sys.stderr, flush=True)
        return rows


def table(title, pristine, rows):
    names = listing(pristine)
    nbytes = sum(os.path.getsize(os.path.join(pristine, n)) for n in names)
    out = [f"### {title}", "", f"{len(names)} files, {nbytes / 1e6:.1f} MB.", "",
           "| mode | program | median s | MB/s | files/s | verdaks ÷ this | (CPU time) | peak MiB | same result? |",
           "|---|---|---:|---:|---:|---:|---:|---:|---|"]
    for r in rows:
        mem = f"{r['mem'] / 1024:.1f}" if r["mem"] else ""
        ratio = "" if r["program"] == "verdaks-batch" else f"{r['ratio']:.2f}"
        cpu = "" if r["program"] == "verdaks-batch" else f"{r['cpu_ratio']:.2f}"
        mode = r["mode"] + (f" ({r['written']} written)" if r["program"] == "verdaks-batch" and r["written"] else "")
        out.append(f"| {mode if r['program'] == 'verdaks-batch' else ''} | {r['program']} | {r['median']:.3f} | "
                   f"{r['mbs']:.0f} | {r['fps']:.0f} | {ratio} | {cpu} | {mem} | {r['check']} |")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--corpus", required=True, help="folder that make_corpus.py built (with a b c d e)")
    ap.add_argument("--verdaks", required=True)
    ap.add_argument("--floors", required=True)
    ap.add_argument("--out", default=os.path.join(HERE, "out"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--work", default=f"/dev/shm/verdaks-bench-{os.getuid()}-{os.getpid()}",
                    help="where the corpora are copied and the programs run (default: a tmpfs)")
    ap.add_argument("--only", nargs="*", help="corpora to run (b a c d e f g t)")
    ap.add_argument("--listing", help="verdaks-bench-listing, timed against find on corpus t")
    ap.add_argument("--lists", help="verdaks-bench-lists, the window's lists timed on corpus t")
    ap.add_argument("--home", help="the home folder of the runs, where the undo journal lives (default: in the "
                    "working folder): on another file system than --work, a site apart from its home")
    ap.add_argument("--baseline", help="an earlier verdaks-batch timed beside this one")
    ap.add_argument("--modes", nargs="*", help="modes to run (dry-run: the table of dry runs against a find, on b)")
    args = ap.parse_args()
    if args.rounds < 5:
        print("runner: fewer than 5 rounds: medians are not to be quoted", file=sys.stderr)
    r = Runner(args)
    sections = []
    corpora = args.only or ["b", "a", "c", "d", "f", "e", "g", "t"]
    def fs(path):
        while not os.path.exists(path):
            path = os.path.dirname(path)
        return subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True).stdout.strip()

    home = (f"the home (the undo journal) apart, on {fs(os.path.abspath(args.home))}" if args.home else
            "the undo journal in the working folder")
    sections.append(f"Working folder on {fs(r.work)}, {home}; {args.rounds} rounds; "
                    f"{time.strftime('%Y-%m-%d %H:%M')}.\n")
    for c in corpora:
        # The programs work on a copy in the working folder, so that laying
        # a working copy of hard links stays on one file system.
        pristine = os.path.join(r.work, "corpus", c)
        if os.path.exists(pristine):
            shutil.rmtree(pristine)
        os.makedirs(os.path.dirname(pristine), exist_ok=True)
        subprocess.run(["cp", "-a", os.path.join(os.path.abspath(args.corpus), c), pristine], check=True)
        print(f"corpus {c}", file=sys.stderr, flush=True)
        if c == "c":
            rows = r.corpus(c, pristine, only=["find"])
            sections.append(table("Corpus c: small files of 100 bytes (per-file cost)", pristine, rows)
                            + per_file_note(r, pristine, rows))
        elif c == "e":
            sections.append(memory_table(r, pristine))
        elif c in "gt":
            title = {"g": "Corpus g: the pages of b in a tree four folders deep",
                     "t": "Corpus t: small pages in a tree of many folders (full: 200,000 in 5,000)"}[c]
            rows = r.corpus(c, pristine, only=args.modes, encoding="utf-8", tree=True)
            sections.append(table(title, pristine, rows) + tree_goals(rows)
                            + (listing_table(r, pristine) if c == "t" and args.listing else "")
                            + (lists_table(r, pristine) if c == "t" and args.lists else ""))
        else:
            title = {"a": "Corpus a: the PostgreSQL 15 manual, CR LF",
                     "b": "Corpus b: a large site made from a",
                     "d": "Corpus d: Russian GIMP help in Windows-1251",
                     "f": "Corpus f: Russian GIMP help as it is (UTF-8)"}[c]
            # a, b and f are UTF-8 pages declared so; d is Windows-1251.
            rows = r.corpus(c, pristine, cyrillic=c in "df", only=args.modes,
                            encoding="cp1251" if c == "d" else "utf-8")
            sections.append(table(title, pristine, rows) + (goals(rows) if c in "bf" else ""))
            if c == "b" and (not args.modes or "dry-run" in args.modes):
                sections.append(dry_run_table(r, pristine))
        shutil.rmtree(pristine)
    shutil.rmtree(r.work, ignore_errors=True)
    text = "\n".join(sections)
    path = os.path.join(r.out, "results.md")
    with open(path, "w") as f:
        f.write(text)
    print(text)
    print(f"(written to {path})", file=sys.stderr)


def dry_run_table(r, pristine):
    """--dry-run of each writing mode against a find on the same pages, and
    against the real run of the mode (on a fresh working copy each round):
    the whole run with its writes withheld, its changes listed on standard
    output."""
    ins = "<!-- checked by Verdaks -->\n"
    modes_ = [("replace", ["--mode", "replace", "--text1", "superuser", "--text2", "administrator"]),
              ("insert-start", ["--mode", "insert-start", "--text2", ins]),
              ("lower-links", ["--mode", "lower-links"]),
              ("lower-names", ["--mode", "lower-names"]),
              ("sitemap", ["--mode", "sitemap", "--site-address", ADDRESS, "--header-file", r.header,
                           "--footer-file", r.footer])]
    jobs = [("find", ["--mode", "find", "--text2", "superuser"], False)]
    for name, argv in modes_:
        jobs += [(name + " --dry-run", argv + ["--dry-run"], False), (name, argv, True)]
    work = os.path.join(r.work, "work-dry")
    times = {name: [] for name, _, _ in jobs}
    cpus = {name: [] for name, _, _ in jobs}
    for k in range(max(r.args.rounds, 1)):
        # The order rotates every round, as for the other tables.
        for name, argv, writes in jobs[k % len(jobs):] + jobs[:k % len(jobs)]:
            folder = pristine
            if writes:
                lay_copy(pristine, work)
                folder = work
            else:
                settle(folder)
            t, _, c = r.run([r.verdaks] + argv + [folder], r.env, r.out)
            times[name].append(t)
            cpus[name].append(c)
    if os.path.exists(work):
        shutil.rmtree(work)

    def ratio(a, b, table):
        return statistics.median(x / y for x, y in zip(table[a], table[b]) if y > 0)

    out = ["### Corpus b: a dry run against a find and against the real run", "",
           "A dry run reads the corpus itself; a real run works on a fresh copy of hard links.", "",
           "| run | median s | ÷ find (wall) | ÷ find (CPU time) | ÷ the real run (wall) | at most a find? |",
           "|---|---:|---:|---:|---:|---|"]
    out.append(f"| find | {statistics.median(times['find']):.3f} | 1.00 | 1.00 | | |")
    for name, _ in modes_:
        dry = name + " --dry-run"
        wall = ratio(dry, "find", times)
        out.append(f"| {dry} | {statistics.median(times[dry]):.3f} | {wall:.2f} | {ratio(dry, 'find', cpus):.2f} | "
                   f"{ratio(dry, name, times):.2f} | {'yes' if wall <= 1.0 else 'NO'} |")
    return "\n".join(out) + "\n"


def listing_table(r, pristine):
    """Listing the whole tree: the engine (verdaks-bench-listing, one listing
    a process) against `find DIR -type f`, alternating, median ratio."""
    listing_bin = os.path.abspath(r.args.listing)
    progs = [("engine listing", [listing_bin, pristine]), ("find -type f", ["find", pristine, "-type", "f"])]
    for argv in (p[1] for p in progs):  # warm the cache
        r.run(argv, r.env, r.out)
    times = {k: [] for k in range(len(progs))}
    for rnd in range(max(r.args.rounds, 7)):
        order = [0, 1] if rnd % 2 == 0 else [1, 0]
        for k in order:
            t, _, _ = r.run(progs[k][1], r.env, r.out)
            times[k].append(t)
    _, rss, _ = r.run(progs[0][1], r.env, r.out, measure_memory=True)
    inproc = subprocess.run([listing_bin, pristine, "5"], capture_output=True, text=True).stdout.strip()
    ratio = statistics.median(a / b for a, b in zip(times[0], times[1]))
    n = len(listing(pristine))
    return (f"\nListing the whole tree ({n} files, warm cache, median of {len(times[0])} alternating runs): "
            f"the engine {statistics.median(times[0]) * 1000:.0f} ms a process ({inproc}), "
            f"`find -type f` {statistics.median(times[1]) * 1000:.0f} ms; ratio {ratio:.2f} "
            f"(goal ≤ 1.2: {'yes' if ratio <= 1.2 else 'NO'}); peak memory of the listing "
            f"{rss / 1024:.1f} MiB.\n")


def lists_table(r, pristine):
    """The window's seventeen lists pointed at the tree with the tick
    "С подпапками" (verdaks-bench-lists --tree, median of its 5 rounds, the
    layouts and one paint included), against one plain Qt list of the same
    names; a copy of hard links is the second tree, so that each pointing
    reads anew."""
    other = os.path.join(r.work, "work-lists")
    lay_copy(pristine, other)
    env = dict(r.env, QT_QPA_PLATFORM="offscreen", HOME=r.scratch)
    out = subprocess.run([os.path.abspath(r.args.lists), "--tree", pristine, other], env=env,
                         capture_output=True, text=True, check=True).stdout
    shutil.rmtree(other)
    ms = {}
    for line in out.splitlines():
        for key, start in (("point", "point all lists"), ("refresh", "refresh"), ("plain", "plain QListWidget"),
                           ("listing", "the engine's listing")):
            if line.startswith(start):
                ms[key] = float(line[46:].split()[0])
    n = len(listing(pristine))
    text = (f"\nThe window's lists with the tick on the whole tree ({n} files; median of 5 rounds, layouts and "
            f"one paint included): pointing all lists at it {ms['point']:.0f} ms ({ms['point'] / ms['plain']:.2f} "
            f"× one plain QListWidget filled with the names, {ms['plain']:.0f} ms; goal ≤ 350 ms: "
            f"{'yes' if ms['point'] <= 350 else 'NO'}), refresh {ms['refresh']:.0f} ms, of which the engine's "
            f"listing {ms['listing']:.0f} ms.\n")
    return text


def tree_goals(rows):
    """A find run through a tree: the ratios corpus b has, and the memory."""
    lines = ["", "| find through the tree | wall | CPU time |", "|---|---:|---:|"]
    for x in rows:
        if x["program"] != "verdaks-batch":
            lines.append(f"| ÷ {x['program']} | {x['ratio']:.2f} | {x['cpu_ratio']:.2f} |")
    mems = [x["mem"] for x in rows if x["program"] == "verdaks-batch" and x["mem"]]
    if mems:
        lines.append(f"| peak memory ≤ 128 MiB | {max(mems) / 1024:.1f} MiB | "
                     f"{'yes' if max(mems) <= 128 * 1024 else 'NO'} |")
    return "\n".join(lines) + "\n"


def per_file_note(r, pristine, rows):
    """verdaks' time per file, less the time of a run over an empty folder
    (the start of the process)."""
    empty = os.path.join(r.scratch, "empty")
    os.makedirs(empty, exist_ok=True)
    ts = []
    for _ in range(r.args.rounds):
        t, _, _ = r.run([r.verdaks, "--mode", "find", "--text2", "superuser", empty], r.env, r.out)
        ts.append(t)
    start = statistics.median(ts)
    v = rows[0]["median"]
    n = len(listing(pristine))
    floor = next(x["median"] for x in rows if x["program"] == "read floor")
    return (f"\nverdaks-batch per file: {(v - start) / n * 1e6:.1f} µs (a run over an empty folder, "
            f"{start * 1000:.1f} ms, taken off); {v / n * 1e6:.1f} µs with the start included. "
            f"The read floor takes {floor / n * 1e6:.1f} µs per file. Goal: at most 15 µs.\n")


def memory_table(r, pristine):
    """Peak memory of each mode on one large file."""
    names = listing(pristine)
    size = sum(os.path.getsize(os.path.join(pristine, n)) for n in names)
    work = os.path.join(r.work, "work-e")
    out = ["### Corpus e: one file of the size of b (peak memory)", "",
           f"One file of {size / 2**20:.0f} MiB.", "",
           "| mode | peak MiB | ÷ file size |", "|---|---:|---:|"]
    for mode, extra in [("find", ["--text2", "superuser"]), ("replace", ["--text1", "superuser", "--text2", "administrator"]),
                        ("delete", ["--text2", "superuser"]), ("insert-start", ["--text2", "x\n"]),
                        ("insert-end", ["--text2", "\nx"]), ("lower-links", []),
                        ("sitemap", ["--output", r.scratch, "--header-file", r.header, "--footer-file", r.footer])]:
        lay_copy(pristine, work)
        _, rss, _ = r.run([r.verdaks, "--mode", mode] + extra + [work], r.env, r.out, measure_memory=True)
        out.append(f"| {mode} | {rss / 1024:.0f} | {rss * 1024 / size:.2f} |")
    out.append("")
    out.append("Goal: at most 3 × the file's size.")
    shutil.rmtree(work)
    return "\n".join(out) + "\n"


def goals(rows, per_file=None):
    """The goals on corpus b, met or not (judged on the wall-clock ratio of
    the run with its undo journal, the user's default; the same ratios of
    the run with --no-undo beside them)."""
    def row(mode, program):
        for x in rows:
            if x["mode"] == mode and x["program"] == program:
                return x
        return None

    lines = ["", "Goals (ratio = verdaks time ÷ the other's time, median of the rounds; verdaks with its undo "
             "journal, and beside it with --no-undo; met is judged on the wall time with the journal):",
             "", "| goal | wall | CPU time | --no-undo wall | --no-undo CPU | met |", "|---|---:|---:|---:|---:|---|"]

    def at_most(mode, program, bound, text):
        x = row(mode, program)
        if x is not None:
            nu = (f"{x['nu_ratio']:.2f} | {x['nu_cpu_ratio']:.2f}" if "nu_ratio" in x else " | ")
            lines.append(f"| {text} | {x['ratio']:.2f} | {x['cpu_ratio']:.2f} | {nu} | "
                         f"{'yes' if x['ratio'] <= bound else 'NO'} |")

    # The goals of the round that brought the journal (see bench/README.md).
    at_most("replace", "sed -i", 0.22, "replace ≤ 0.22 × sed -i")
    at_most("insert-start", "sed -i", 0.40, "insert at start ≤ 0.40 × sed -i")
    at_most("insert-end", "sed -i", 0.30, "insert at end ≤ 0.30 × sed -i")
    at_most("lower-names", "rename y/A-Z/a-z/", 1.0, "lower-case names ≤ rename y/A-Z/a-z/")
    at_most("find", "grep -lF", 0.75, "find ≤ 0.75 × grep -lF")
    # Every mode against its floor that does the work every run must do
    # besides, the journal's one link per written page included.
    for m, floor in (("find", "read floor + attribute look"), ("sitemap", "read floor + attribute look"),
                     ("replace", "journaled floor (+ look, + a link per page)"),
                     ("delete", "journaled floor (+ look, + a link per page)"),
                     ("insert-start", "journaled floor (+ look, + a link per page)"),
                     ("insert-end", "journaled floor (+ look, + a link per page)"),
                     ("lower-links", "journaled floor (+ look, + a link per page)"),
                     ("lower-names", "rename() of capitals + look + re-list")):
        at_most(m, floor, 1.25, f"{m} ≤ 1.25 × {floor}")
    # What the undo journal costs a writing run.
    for m in ("replace", "delete", "insert-start", "insert-end", "lower-links", "lower-names", "sitemap"):
        at_most(m, "verdaks-batch --no-undo", 1.05, f"{m}: journal on ÷ --no-undo ≤ 1.05")
    # The goals of the rounds before.
    at_most("find", "read floor", 1.3, "find ≤ 1.3 × read floor")
    for m in ("replace", "delete", "insert-start", "insert-end"):
        at_most(m, "safe-rewrite floor", 1.15, f"{m} ≤ 1.15 × safe-rewrite floor")
    at_most("delete", "sed -i", 0.5, "delete ≥ 2 × faster than sed -i")
    at_most("lower-links", "safe-rewrite floor", 1.3, "lower-links ≤ 1.3 × safe-rewrite floor")
    at_most("lower-links", "perl -pi links", 1 / 3, "lower-links ≥ 3 × faster than perl")
    at_most("lower-names", "rename() loop", 1.5, "lower-names ≤ 1.5 × rename() loop")
    at_most("sitemap", "read floor", 1.3, "sitemap ≤ 1.3 × read floor")
    at_most("sitemap", "python title script", 0.5, "sitemap ≥ 2 × faster than Python")
    # With the ticks (a pattern, no regard to case).
    at_most("find-regex", "rg -l", 1.0, "pattern find ≤ rg -l")
    at_most("replace-regex", "sed -E -i", 0.5, "pattern replace ≥ 2 × faster than sed -E -i")
    at_most("find-icase", "grep -liF", 0.8, "case-free find ≤ 0.8 × grep -liF")
    # Against an earlier build (--baseline).
    for m in ("find", "replace", "delete", "insert-start", "insert-end", "lower-links", "lower-names", "sitemap"):
        at_most(m, "baseline verdaks-batch", 1.05, f"{m} ≤ 1.05 × the baseline build")
    mems = [x["mem"] for x in rows if x["program"] == "verdaks-batch" and x["mem"]]
    if mems:
        lines.append(f"| peak memory ≤ 64 MiB | {max(mems) / 1024:.1f} MiB | | | | "
                     f"{'yes' if max(mems) <= 64 * 1024 else 'NO'} |")
    return "\n".join(lines) + "\n"

if __name__ == "__main__":
    main()
