#!/usr/bin/python3
"""./run faults --power: a power cut at any moment of a job loses nothing and blocks nothing.

A kill (./run faults) leaves the page cache to the kernel, so it never shows what a power cut loses: bytes
written but not yet flushed, and creates, renames and removals whose folder was not yet flushed. Here each
job runs under `sartel` with a preloaded library (tests/support/fs_record.c) that records every file-system
operation under the monitor's home and company 1's ERP folders (creates, writes with their bytes, cuts,
fsync of a file or a folder, hard links, renames, removals, new folders) and cuts the run (SIGKILL) at a chosen one:
right before a flush, right after a rename, or at a seeded line of the record. From a snapshot of the
folders taken before the run, the record is replayed to the cut, keeping apart what was made durable:
  - a file's bytes are durable once the file is flushed (fsync or fdatasync of it);
  - a create, hard link, rename, removal or new folder is durable once its folder is flushed;
and the folders are rewritten as a power cut may leave them: the durable state plus a part of what was
not yet durable. Per cut, seeded states: "lost" (nothing that was not durable), "kept" (all of it, as a
kill leaves it), "prefix" (what was not durable, in order, up to a seeded point: a file system that writes
in order) and "mix" (the folder operations up to a seeded point; of each file's unflushed writes a seeded
prefix, or seeded whole pages). Then the next run is clean, with the kill sweep's checks (tools/faults.py):
every file under a final name whole, every order in the ERP's files exactly once with its items, the site
equal to the mobile database and the FTP copy equal to retaguarda.db, every invoice result recorded once.

The servers (site database, FTP) are not cut: they keep what the monitor sent them before the cut.
A file the record does not explain (written through stdio, say, or by a call the recorder does not follow)
is left as the cut found it, and named: the sweep then did not try what a cut may lose of it, and fails.

Prints, per job, the states tried and how many did not converge, with what was lost in each that did not;
exits 1 when any did not, or when the record did not explain a file.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faults  # noqa: E402
import sandbox  # noqa: E402
from faults import Falha, Monitor, JOBS  # noqa: E402

PAGE = 4096
DIR = "dir"
KINDS = ("lost", "kept", "prefix", "mix")


class Node:
    """A file's bytes: as a reader sees them now, and as they were at its last flush."""

    def __init__(self, data=b"", name=None):
        self.data = bytearray(data)
        self.durable = bytes(data)
        self.name = name
        self.known = True


def apply_data(buf, op):
    if op[0] == "trunc":
        n = op[1]
        if n < len(buf):
            del buf[n:]
        else:
            buf.extend(b"\0" * (n - len(buf)))
    else:
        _, off, data = op
        if off > len(buf):
            buf.extend(b"\0" * (off - len(buf)))
        buf[off:off + len(data)] = data


def apply_ns(ns, op):
    """A folder operation on a name space (path -> Node or DIR); one whose source is not there is lost."""
    kind = op[0]
    if kind == "create":
        if op[1] not in ns:
            ns[op[1]] = op[2]
    elif kind == "rename":
        if op[1] in ns:
            ns[op[2]] = ns.pop(op[1])
    elif kind == "link":
        if op[1] in ns:
            ns[op[2]] = ns[op[1]]
    elif kind in ("unlink", "rmdir"):
        ns.pop(op[1], None)
    elif kind == "mkdir":
        ns.setdefault(op[1], DIR)


def folders_of(op):
    return {os.path.dirname(p) for p in (op[1:3] if op[0] in ("rename", "link") else op[1:2])}


class Replay:
    """The record replayed over the snapshot: the name space and bytes now, those durable, what is pending."""

    def __init__(self, snapshot):
        self.ns, self.by_ino = {}, {}
        for path, entry in snapshot.items():
            if entry == DIR:
                self.ns[path] = DIR
            else:
                # Names of one file (a hard link) share its node.
                node = self.by_ino.get(entry[0]) or Node(entry[1], path)
                self.ns[path] = node
                self.by_ino[entry[0]] = node
        self.dns = dict(self.ns)
        self.pending = []  # ("data", node, op) and ("ns", op), in the order they were made
        self.unknown = set()

    def node(self, ino):
        n = self.by_ino.get(ino)
        if n is None:
            n = self.by_ino[ino] = Node()
            n.known = False
        return n

    def run(self, lines, blob):
        for line in lines:
            f = line.rstrip("\n").split("\t")
            k = f[0]
            if k == "create":
                n = self.by_ino[int(f[1])] = Node(name=f[2])
                self.ns[f[2]] = n
                self.pending.append(("ns", ("create", f[2], n)))
            elif k in ("write", "trunc"):
                n = self.node(int(f[1]))
                if k == "write":
                    off, ln, pos = int(f[2]), int(f[3]), int(f[4])
                    op = ("write", off, blob[pos:pos + ln])
                else:
                    op = ("trunc", int(f[2]))
                apply_data(n.data, op)
                self.pending.append(("data", n, op))
            elif k == "fsync":
                n = self.node(int(f[1]))
                n.durable = bytes(n.data)
                self.pending = [p for p in self.pending if not (p[0] == "data" and p[1] is n)]
            elif k == "fsyncdir":
                keep = []
                for p in self.pending:
                    if p[0] == "ns" and f[1] in folders_of(p[1]):
                        apply_ns(self.dns, p[1])
                    else:
                        keep.append(p)
                self.pending = keep
            elif k in ("rename", "link", "unlink", "rmdir", "mkdir"):
                op = (k,) + tuple(f[1:3] if k in ("rename", "link") else f[1:2])
                if k == "rename" and isinstance(self.ns.get(f[1]), Node):
                    self.ns[f[1]].name = f[2]
                apply_ns(self.ns, op)
                self.pending.append(("ns", op))
            else:
                raise Falha("unknown line in the record: %r" % line)

    def state(self, kind, rng):
        """The name space and bytes a power cut of `kind` leaves, and what it lost."""
        ns = dict(self.dns)
        pages = {}
        data = {}
        if kind == "kept":
            keep = [True] * len(self.pending)
        elif kind == "lost":
            keep = [False] * len(self.pending)
        elif kind == "prefix":
            cut = rng.randint(0, len(self.pending))
            keep = [i < cut for i in range(len(self.pending))]
        else:
            nsops = [i for i, p in enumerate(self.pending) if p[0] == "ns"]
            last = rng.randint(0, len(nsops))
            kept_ns = set(nsops[:last])
            per_file = {}
            for i, p in enumerate(self.pending):
                if p[0] == "data":
                    per_file.setdefault(id(p[1]), []).append(i)
            keep = [i in kept_ns for i in range(len(self.pending))]

            for idxs in per_file.values():
                if rng.random() < 0.5:
                    for i in idxs[:rng.randint(0, len(idxs))]:
                        keep[i] = True
                else:
                    for i in idxs:
                        pages[i] = rng
        lost = []
        for i, p in enumerate(self.pending):
            if p[0] == "ns":
                if keep[i]:
                    apply_ns(ns, p[1])
                else:
                    lost.append("%s %s" % (p[1][0], " -> ".join(os.path.basename(x) for x in p[1][1:3]
                                                                 if isinstance(x, str))))
                continue
            n, op = p[1], p[2]
            buf = data.setdefault(id(n), bytearray(n.durable))
            if keep[i]:
                apply_data(buf, op)
            elif i in pages and op[0] == "write":
                # Whole pages of the write, each kept or lost.
                _, off, b = op
                kept_any = False
                start = off
                while start < off + len(b):
                    end = min(off + len(b), (start // PAGE + 1) * PAGE)
                    if rng.random() < 0.5:
                        apply_data(buf, ("write", start, b[start - off:end - off]))
                        kept_any = True
                    start = end
                lost.append("%s of write %s@%d+%d" % ("pages" if kept_any else "all",
                                                      os.path.basename(n.name or "?"), off, len(b)))
            else:
                lost.append("%s %s%s" % (op[0], os.path.basename(n.name or "?"),
                                         "@%d+%d" % (op[1], len(op[2])) if op[0] == "write" else " to %d" % op[1]))
        files = {}
        for path, entry in ns.items():
            if entry == DIR:
                files[path] = DIR
            else:
                files[path] = (entry, bytes(data.get(id(entry), entry.durable)))
        return files, lost


def read_tree(folders):
    """Every folder and regular file (no link) under `folders`: a folder as DIR, a file as (stat, bytes)."""
    tree = {}
    for top in folders:
        tree[top] = DIR
        for dirpath, dirs, names in os.walk(top):
            for d in dirs:
                tree[os.path.join(dirpath, d)] = DIR
            for name in names:
                p = os.path.join(dirpath, name)
                if os.path.islink(p) or not os.path.isfile(p):
                    continue
                with open(p, "rb") as f:
                    tree[p] = (os.stat(p), f.read())
    return tree


def snapshot(folders):
    return {p: v if v is DIR else (v[0].st_ino, v[1]) for p, v in read_tree(folders).items()}


def on_disk(folders):
    return {p: v for p, v in read_tree(folders).items() if p not in folders}


def unexplained(replay, disk, folders):
    """Files whose state at the cut the record does not explain: they are left as the cut found them."""
    now = {p: (DIR if e == DIR else bytes(e.data)) for p, e in replay.ns.items()}
    odd = set()
    for p in (set(now) | set(disk)) - set(folders):
        a = now.get(p)
        b = disk.get(p)
        b = DIR if b == DIR else (None if b is None else b[1])
        if a != b:
            odd.add(p)
    return odd


def write_state(files, disk, odd, folders):
    """The folders made to hold `files` (those in `odd` stay as they are); a file left alike keeps its times."""
    for p in sorted(disk, reverse=True):
        if p in odd or p in files or p in folders:
            continue
        if disk[p] == DIR:
            shutil.rmtree(p, ignore_errors=True)
        elif os.path.lexists(p):
            os.remove(p)
    for p in sorted(files):
        if p in odd:
            continue
        if files[p] == DIR:
            os.makedirs(p, exist_ok=True)
            continue
        data = files[p][1]
        old = disk.get(p)
        if old not in (None, DIR) and old[1] == data:
            continue
        os.makedirs(os.path.dirname(p), exist_ok=True)
        if old not in (None, DIR) and old[0].st_nlink > 1:
            os.remove(p)  # another name holds the same file: written anew, never through it
        with open(p, "wb") as f:
            f.write(data)
        if old not in (None, DIR):
            os.chmod(p, old[0].st_mode & 0o7777)
            os.utime(p, ns=(old[0].st_atime_ns, old[0].st_mtime_ns))


class Sweep:
    def __init__(self, m, rng, verbose):
        self.m, self.rng, self.verbose = m, rng, verbose
        self.folders = [m.home, m.e1, m.i1]
        self.log = os.path.join(m.folder, "fsrec.txt")

    def env(self, cut=None):
        shim = os.path.join(self.m.build, "tests", "libzarn_fs_record.so")
        if not os.path.exists(shim):
            raise Falha("%s is missing (build the tests)" % shim)
        for p in (self.log, self.log + ".data"):
            if os.path.exists(p):
                os.remove(p)
        e = {"LD_PRELOAD": shim, "ZARN_FSREC_LOG": self.log, "ZARN_FSREC_WATCH": ":".join(self.folders),
             "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
        if cut:
            e["ZARN_FSREC_CUT"] = cut
        return e

    def record(self):
        with open(self.log) if os.path.exists(self.log) else open(os.devnull) as f:
            lines = f.readlines()
        blob = b""
        if os.path.exists(self.log + ".data"):
            with open(self.log + ".data", "rb") as f:
                blob = f.read()
        return lines, blob

    def cut_run(self, job, env):
        daemon = isinstance(job, faults.Watcher)
        p = self.m.start(["--headless"] if daemon else ["--headless", "--once"], env)
        try:
            p.wait(10 if daemon else 120)
        except subprocess.TimeoutExpired:
            p.kill()  # a cut past the end of a watcher's work: the watcher is cut where it waits
            p.wait()

    def trial(self, job):
        """One run recorded to its end: the cut points to try are taken from it."""
        job.prepare(0)
        job.one_run(env=self.env())
        lines, _ = self.record()
        shutil.copy(self.log, self.log + ".trial")  # kept to be read: the whole run's record
        job.after_kill()
        job.clean()
        job.after_clean()
        fs = sum(1 for x in lines if x.startswith("fsync"))
        rs = sum(1 for x in lines if x.startswith("rename"))
        return lines, fs, rs

    def job(self, job_cls, cuts, kinds):
        job = job_cls(self.m)
        job.setup()
        lines, fs, rs = self.trial(job)
        counts = {}
        for x in lines:
            counts[x.split("\t", 1)[0]] = counts.get(x.split("\t", 1)[0], 0) + 1
        points = ["fsync:%d" % i for i in range(1, fs + 1)] + ["rename:%d" % i for i in range(1, rs + 1)]
        rng = self.rng
        if len(points) > cuts:
            points = rng.sample(points, cuts)
        # Seeded moments besides: a quarter as many, or enough to make up `cuts` for a job that flushes little.
        seeded = max(1, cuts // 4, cuts - len(points))
        points += ["%d" % rng.randint(1, max(1, len(lines))) for _ in range(seeded)]
        tried, failed, odd_names = 0, [], set()
        for k, point in enumerate(points, 1):
            for kind in kinds:
                tried += 1
                job.prepare(k * 10 + tried)
                snap = snapshot(self.folders)
                what, lost = "cut %s, state %s" % (point, kind), []
                try:
                    self.cut_run(job, self.env(point))
                    lines_cut, blob = self.record()
                    replay = Replay(snap)
                    replay.run(lines_cut, blob)
                    disk = on_disk(self.folders)
                    odd = unexplained(replay, disk, self.folders)
                    odd_names |= {os.path.basename(p) for p in odd}
                    files, lost = replay.state(kind, rng)
                    write_state(files, disk, odd, self.folders)
                    if lines_cut:
                        last = lines_cut[-1].rstrip("\n").split("\t")
                        what = "cut %s (after %s %s), state %s" % (point, last[0], os.path.basename(last[-1]), kind)
                    job.after_kill()
                    job.clean()
                    job.after_clean()
                except Falha as e:
                    failed.append((what, str(e), lost))
                    if self.verbose:
                        print("   %s: %s\n      lost: %s" % (what, e, "; ".join(lost[:12]) or "nothing"),
                              flush=True)
                    job.setup()
                    self.trial(job)
        return counts, tried, failed, odd_names


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True)
    ap.add_argument("--cuts", type=int, default=12, help="cut points per job, at flushes and renames (default 12),"
                    " and a quarter as many (at least enough to make up CUTS) at seeded lines of the record")
    ap.add_argument("--states", default=",".join(KINDS), help="comma-separated states per cut: " + ", ".join(KINDS))
    ap.add_argument("--seed", type=int, default=23)
    ap.add_argument("--jobs", default=",".join(JOBS), help="comma-separated: " + ", ".join(JOBS))
    ap.add_argument("--orders", type=int, default=300, help="new orders before each import (default 300)")
    ap.add_argument("--folder", help="work folder (default: build/powercut)")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    folder = os.path.abspath(args.folder or os.path.join(build, "powercut"))
    rng = random.Random(args.seed)
    kinds = args.states.split(",")
    status = 0
    with sandbox.Sandbox(folder) as sb:
        m = Monitor(build, folder, sb)
        m.orders = args.orders
        s = Sweep(m, rng, args.verbose)
        for name in args.jobs.split(","):
            counts, tried, failed, odd = s.job(JOBS[name], args.cuts, kinds)
            print("%-32s record %s; states tried %d, did not converge %d"
                  % (JOBS[name].name, ", ".join("%s %d" % kv for kv in sorted(counts.items())), tried, len(failed)),
                  flush=True)
            if odd:
                print("   files the record does not explain (left as the cut found them): %s" % ", ".join(sorted(odd)))
            for what, why, lost in failed[:5]:
                print("   %s: %s\n      lost: %s" % (what, why, "; ".join(lost[:12]) or "nothing"))
            status = status or (1 if failed or odd else 0)
    return status


if __name__ == "__main__":
    sys.exit(main())
