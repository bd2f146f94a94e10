#!/usr/bin/python3
"""./run faults: the monitor killed at any moment loses nothing and blocks nothing.

On a local sandbox (private MariaDB, FTP and HTTP servers on 127.0.0.1) each job runs under `sartel` and is
killed (SIGKILL) at seeded moments spread over its run, and right after each of the renames that put its
files in place (a preloaded library, tests/support/kill_after_rename.c), then run again clean. After every
pair:
  - every file under a final name opens whole (retaguarda.db, retaguarda.db.old: PRAGMA integrity_check;
    the ERP's order files read by dbfread, pedidos.dbf never without the other two; stillCommit.xml parses;
    monitor.ini, which the export's date stamps rewrite, whole);
  - no sai.txt is left "AGUARDE";
  - after the clean run: the site's catalogue equals the mobile database, and the FTP copy equals
    retaguarda.db; every order has reached the ERP's files exactly once, with its items (the ERP is
    simulated: it takes the order files after every run); every invoice result is recorded once.
Jobs: export (FTP and site sync on), import in trigger mode, import in invoice mode, the invoice watcher.
Then the SIGTERM cases: a server that stops answering (SIGSTOP) during a job, in each way the monitor runs
(--headless --once, --headless, the window): the monitor ends within 10 s, the trigger is back or sai.txt
says "erro", and a clean run completes the job.

Prints, per job, the kill points tried and how many did not converge; exits 1 when any did not.
"""
import argparse
import hashlib
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sandbox  # noqa: E402
from demo import scramble  # noqa: E402

import dbfread  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CNPJ = "12345678"
ORDER_FILES = ("pedidos.dbf", "it_ped.dbf", "st_ped.dbf")


class Falha(Exception):
    pass


class Monitor:
    """The sandbox, the monitor's home and company 1's folders, and the simulated ERP."""

    def __init__(self, build, folder, sb):
        self.build, self.folder, self.sb = build, folder, sb
        self.sartel = os.path.join(build, "bin", "sartel")
        self.home = os.path.join(folder, "home")
        self.e1 = os.path.join(folder, "erp", "e1")
        self.i1 = os.path.join(folder, "erp", "i1")
        self.taken = {}  # (numero, rota) -> times the ERP took it
        self.items_taken = {}  # (numero, rota) -> items seen with it
        self.seeded = {}  # (numero, rota) -> number of items
        self.next_order = 1
        self.orders = 300  # new orders on the site before each import

    # --- set-up ---------------------------------------------------------------------------------------

    def reset(self, **config):
        for p in (self.home, self.e1, self.i1):
            shutil.rmtree(p, ignore_errors=True)
            os.makedirs(p)
        cfg = {"usaNotaFiscal": "0", "sistemaSiteZarn": "0", "usaFTP": "N", "tempoVerific": "1"}
        cfg.update(config)
        sb = self.sb
        lines = ["[DADOS]", "path_import=" + self.i1, "path_export=" + self.e1, "cnpj1=" + CNPJ,
                 "SERVER=127.0.0.1", "PORT=%d" % sb.db.port, "USER=" + sb.db.user,
                 "SENHA=" + scramble(self.sartel, sb.db.password), "[CONFIG]", "usar_2=N", "apenasUm=0",
                 "exibeMensagem=0", "pathFTP=127.0.0.1", "portaFTP=%d" % sb.ftp.port, "userFTP=zarn",
                 "senhaFTP=" + scramble(self.sartel, "ftp-demo"), "urlSite=http://127.0.0.1:%d" % sb.http.port]
        lines += ["%s=%s" % kv for kv in cfg.items()]
        with open(os.path.join(self.home, "monitor.ini"), "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        self.sb.db.sql("DROP DATABASE IF EXISTS zarn; CREATE DATABASE zarn CHARACTER SET utf8mb4;")
        subprocess.run([self.sartel, "--criar-tabelas", "1", "--home", self.home], check=True,
                       stdout=subprocess.DEVNULL)
        shutil.rmtree(os.path.join(self.sb.ftp_root, "www", "ftpclientes"), ignore_errors=True)
        os.makedirs(os.path.join(self.sb.ftp_root, "www", "ftpclientes"))
        self.taken, self.items_taken, self.seeded = {}, {}, {}
        self.next_order = 1

    def erp_tables(self, produtos, clientes):
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests", "support", "erp_tables.py"), self.e1,
                        "--produtos", str(produtos), "--clientes", str(clientes), "--writer", "raw"], check=True)
        work = os.path.join(self.e1, "tmp_retaguarda.db")
        if not os.path.exists(work):
            shutil.copy(os.path.join(self.build, "bin", "tmp_retaguarda.db"), work)

    def seed_orders(self, n):
        """n new orders on the site, with 1 to 3 items each; the same number on two routes now and then."""
        sql = []
        for _ in range(n):
            numero = self.next_order
            self.next_order += 1
            for rota in ("7",) if numero % 5 else ("7", "10"):
                k = 1 + numero % 3
                sql.append("INSERT INTO `%spedidos` (numero, codCliente, razao, total, identificacao, statusRetorno)"
                           " VALUES (%d, %d, 'Cliente %d', %d.5, '%s', -1);" % (CNPJ, numero, numero, numero, k, rota))
                for j in range(k):
                    sql.append("INSERT INTO `%sitens` (numPedido, codItem, descricao, quantidade, quantidade_f, valor,"
                               " subTotal, identificacao) VALUES (%d, %d, 'Item %d', 1, 1, 1.5, 1.5, '%s');"
                               % (CNPJ, numero, 100 + j, j, rota))
                self.seeded[(numero, rota)] = k
        self.sb.db.sql("\n".join(sql), "zarn")

    # --- runs -----------------------------------------------------------------------------------------

    def log_since_start(self):
        try:
            with open(os.path.join(self.home, "log.txt"), encoding="utf-8", errors="replace") as f:
                return f.read()[self.log_mark:]
        except OSError:
            return ""

    def shim_env(self, kill_after_rename=None, rename_log=None):
        """The environment that preloads the kill-after-rename library (tests/support/kill_after_rename.c)."""
        shim = os.path.join(self.build, "tests", "libzarn_kill_after_rename.so")
        if not os.path.exists(shim):
            raise Falha("%s is missing (build the tests)" % shim)
        env = {"LD_PRELOAD": shim,
               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
        if kill_after_rename is not None:
            env["ZARN_KILL_AFTER_RENAME"] = str(kill_after_rename)
        if rename_log:
            env["ZARN_RENAME_LOG"] = rename_log
        return env

    def start(self, args, env=None):
        try:
            self.log_mark = len(open(os.path.join(self.home, "log.txt"), encoding="utf-8", errors="replace").read())
        except OSError:
            self.log_mark = 0
        out = open(os.path.join(self.folder, "sartel.out"), "a")
        e = dict(os.environ, TMPDIR=self.folder, **(env or {}))
        return subprocess.Popen([self.sartel] + args + ["--home", self.home], stdout=out, stderr=out, env=e)

    def run_once(self, kill_after=None, timeout=120, env=None):
        p = self.start(["--headless", "--once"], env)
        if env and "ZARN_KILL_AFTER_RENAME" in env:
            p.wait(timeout)
            return
        if kill_after is None:
            try:
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                raise Falha("a clean --once run did not end within %d s" % timeout)
            if p.returncode != 0:
                raise Falha("a clean --once run ended with status %d" % p.returncode)
            return
        time.sleep(kill_after)
        p.send_signal(signal.SIGKILL)
        p.wait()

    def run_daemon_until(self, done, kill_after=None, timeout=30, env=None):
        p = self.start(["--headless"], env)
        if env and "ZARN_KILL_AFTER_RENAME" in env:
            try:
                p.wait(timeout)  # killed at its rename, or left running when the run has fewer renames
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            return
        if kill_after is not None:
            time.sleep(kill_after)
            p.send_signal(signal.SIGKILL)
            p.wait()
            return
        end = time.time() + timeout
        # A signal before the program has set its signals up would end it the default way.
        while time.time() < end and " Abertura do sistema." not in self.log_since_start():
            time.sleep(0.05)
        while time.time() < end and not done():
            time.sleep(0.1)
        p.send_signal(signal.SIGTERM)
        rc = p.wait(15)
        if not done():
            raise Falha("the watcher did not finish its files within %d s" % timeout)
        if rc != 0:
            raise Falha("sartel --headless ended with status %d after SIGTERM" % rc)

    # --- the ERP --------------------------------------------------------------------------------------

    def erp_takes_orders(self, trigger_mode):
        """The ERP takes a complete set of order files (pedidos.dbf is the last to appear)."""
        ped = os.path.join(self.i1, "pedidos.dbf")
        if not os.path.exists(ped):
            return
        items = {}
        for r in dbfread.DBF(os.path.join(self.i1, "it_ped.dbf"), load=True):
            key = (int(r["COD_PED"]), str(int(r["ROTA"])))
            items[key] = items.get(key, 0) + 1
        keys = []
        for r in dbfread.DBF(ped, load=True):
            key = (int(r["COD_PED"]), str(int(r["ROTA"])))
            keys.append(key)
            self.taken[key] = self.taken.get(key, 0) + 1
            self.items_taken[key] = items.get(key, 0)
        for name in ORDER_FILES:
            if os.path.exists(os.path.join(self.i1, name)):
                os.remove(os.path.join(self.i1, name))
        if trigger_mode and keys:
            # In trigger mode an order stops being new when the ERP returns its status (through an export).
            cond = " OR ".join("(numero=%d AND identificacao='%s')" % k for k in keys)
            self.sb.db.sql("UPDATE `%spedidos` SET statusRetorno=0 WHERE %s;" % (CNPJ, cond), "zarn")

    # --- checks ---------------------------------------------------------------------------------------

    def check_files_whole(self):
        for name in ("retaguarda.db", "retaguarda.db.old"):
            p = os.path.join(self.e1, name)
            if os.path.exists(p):
                con = sqlite3.connect("file:%s?mode=ro" % p, uri=True)
                try:
                    r = con.execute("PRAGMA integrity_check").fetchone()[0]
                except sqlite3.DatabaseError as e:
                    r = str(e)
                con.close()
                if r != "ok":
                    raise Falha("%s is damaged: %s" % (name, r))
        present = [n for n in ORDER_FILES if os.path.exists(os.path.join(self.i1, n))]
        for n in present:
            try:
                list(dbfread.DBF(os.path.join(self.i1, n), load=True))
            except Exception as e:
                raise Falha("%s cannot be read: %s" % (n, e))
        if "pedidos.dbf" in present and len(present) != 3:
            raise Falha("pedidos.dbf is there without %s" % ", ".join(sorted(set(ORDER_FILES) - set(present))))
        with open(os.path.join(self.home, "monitor.ini"), "rb") as f:
            ini = f.read()
        if b"[DADOS]" not in ini or b"path_export=" not in ini or not ini.endswith(b"\n"):
            raise Falha("monitor.ini is cut")
        sc = os.path.join(self.i1, "stillCommit.xml")
        if os.path.exists(sc):
            try:
                ET.parse(sc)
            except ET.ParseError as e:
                raise Falha("stillCommit.xml is cut: %s" % e)

    def check_sai(self, clean):
        p = os.path.join(self.e1, "sai.txt")
        if not os.path.exists(p):
            return
        with open(p, "rb") as f:
            text = f.read().decode("cp1252", "replace")
        if text.strip().upper() == "AGUARDE" and clean:
            raise Falha("sai.txt is left AGUARDE after a clean run")
        if clean and not text.startswith("ok"):
            raise Falha("the clean run ended with sai.txt %r" % text.strip())

    def check_site_equals_mobile(self):
        db = os.path.join(self.e1, "retaguarda.db")
        if not os.path.exists(db):
            raise Falha("no retaguarda.db after the clean run")
        con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
        for table, cols in (("produtos", "codigo, descricao"), ("clientes", "codigo, nome"), ("usuarios", "codigo")):
            local = sorted(tuple(str(v) for v in r) for r in con.execute("SELECT %s FROM %s" % (cols, table)))
            site = sorted(tuple(line.split("\t")) for line in
                          self.sb.db.sql("SELECT %s FROM `%s%s`" % (cols, CNPJ, table), "zarn").splitlines())
            if local != site:
                raise Falha("site table %s differs from retaguarda.db (%d rows against %d)"
                            % (table, len(site), len(local)))
        con.close()
        remote = os.path.join(self.sb.ftp_root, "www", "ftpclientes", CNPJ)
        with open(db, "rb") as f:
            md5 = hashlib.md5(f.read()).hexdigest().upper()
        try:
            with open(os.path.join(remote, "retaguarda.db"), "rb") as f:
                remote_md5 = hashlib.md5(f.read()).hexdigest().upper()
            with open(os.path.join(remote, "matriz.txt")) as f:
                matriz = f.read().strip()
        except OSError as e:
            raise Falha("FTP copy missing: %s" % e)
        if not (md5 == remote_md5 == matriz):
            raise Falha("FTP copy or matriz.txt differs from retaguarda.db")

    def check_orders(self):
        for key, n in self.seeded.items():
            times = self.taken.get(key, 0)
            if times != 1:
                raise Falha("order %d route %s reached the ERP %d times" % (key[0], key[1], times))
            if self.items_taken.get(key) != n:
                raise Falha("order %d route %s reached the ERP with %s of its %d items"
                            % (key[0], key[1], self.items_taken.get(key), n))

    def no_marks(self):
        left = [n for n in os.listdir(self.e1) + os.listdir(self.i1) if n.endswith(".emcurso")]
        if left:
            raise Falha("marks of consumed triggers left after a clean run: %s" % left)


# --- the jobs -------------------------------------------------------------------------------------------

class Job:
    name = ""
    kill_runs = 1

    def __init__(self, m):
        self.m = m

    def setup(self):
        pass

    def prepare(self, k):
        """The ERP's request of pair k."""

    def killed_run(self, t):
        self.m.run_once(kill_after=t)

    def one_run(self, env=None):
        """One run as the killed one would go, to the end."""
        self.m.run_once(env=env)

    def renamed_run(self, env):
        """The killed run, killed by the preloaded library at a rename."""
        self.m.run_once(env=env)

    def clean(self):
        self.m.run_once()

    def after_kill(self):
        self.m.check_files_whole()
        self.m.check_sai(clean=False)

    def after_clean(self):
        self.m.check_files_whole()
        self.m.check_sai(clean=True)
        self.m.no_marks()


class Export(Job):
    name = "export (FTP and site sync on)"

    def setup(self):
        self.m.reset(usaFTP="S", sistemaSiteZarn="1")

    def prepare(self, k):
        # The ERP's data grows a little each time, so every run has something to send.
        self.k = k
        self.m.erp_tables(produtos=300 + 7 * k, clientes=150 + 3 * k)
        with open(os.path.join(self.m.e1, "export.txt"), "w") as f:
            f.write("EXPORTAR DADOS\r\n")

    def clean(self):
        # The export consumes the ERP's tables only once a run has ended well: a run cut off anywhere is
        # served again with them at the next start, without the ERP asking again.
        self.m.run_once()
        try:
            with open(os.path.join(self.m.e1, "sai.txt"), "rb") as f:
                sai = f.read()
        except FileNotFoundError:
            sai = b""  # nothing was asked of this run
        if sai.startswith(b"erro"):
            raise Falha("the clean run after the kill said %r" % sai[:200])

    def after_clean(self):
        super().after_clean()
        self.m.check_site_equals_mobile()


class ImportTrigger(Job):
    name = "import, trigger mode"

    def setup(self):
        self.m.reset()

    def prepare(self, k):
        self.m.seed_orders(self.m.orders)
        open(os.path.join(self.m.i1, "import.txt"), "w").close()

    def after_kill(self):
        super().after_kill()
        self.m.erp_takes_orders(trigger_mode=True)

    def after_clean(self):
        self.m.erp_takes_orders(trigger_mode=True)
        super().after_clean()
        self.m.check_orders()


class ImportInvoice(Job):
    name = "import, invoice mode"

    def setup(self):
        self.m.reset(usaNotaFiscal="1")

    def prepare(self, k):
        # Enough orders that writing the files and the record of what was written takes a while.
        self.m.seed_orders(self.m.orders)

    def after_kill(self):
        super().after_kill()
        self.m.erp_takes_orders(trigger_mode=False)

    def clean(self):
        # A clean run replays what the ERP took and imports what is new; the ERP takes it; the next run
        # replays that in turn.
        for _ in range(2):
            self.m.run_once()
            self.m.check_files_whole()
            self.m.erp_takes_orders(trigger_mode=False)
        self.m.run_once()

    def after_clean(self):
        self.m.check_files_whole()
        self.m.check_sai(clean=True)
        self.m.check_orders()
        if os.path.exists(os.path.join(self.m.i1, "stillCommit.xml")):
            raise Falha("stillCommit.xml is still there after the ERP took every order")


class Watcher(Job):
    name = "invoice watcher"

    def setup(self):
        self.m.reset(usaNotaFiscal="1", tempoVerific="3600")
        self.files = {}

    def prepare(self, k):
        sql = []
        for i in range(20):
            numero = 9000 + 100 * k + i
            name = "NF%d-7-%s" % (numero, "ER.txt" if i % 4 == 0 else "OK.xml")
            body = (b"Rejeicao %d\r\n" % numero) if i % 4 == 0 else (b"<nfeProc><NFe Id='%d'/></nfeProc>" % numero)
            with open(os.path.join(self.m.e1, name), "wb") as f:
                f.write(body)
            self.files[numero] = "E" if i % 4 == 0 else "T"
            sql.append("INSERT INTO `%spedidos` (numero, identificacao, statusRetorno, stnf) VALUES (%d, '7', 0, 'P');"
                       % (CNPJ, numero))
        self.m.sb.db.sql("\n".join(sql), "zarn")

    def left(self):
        return [n for n in os.listdir(self.m.e1) if n.startswith("NF")]

    def killed_run(self, t):
        self.m.run_daemon_until(None, kill_after=t)

    def one_run(self, env=None):
        self.m.run_daemon_until(lambda: not self.left(), env=env)

    def renamed_run(self, env):
        self.m.run_daemon_until(None, env=env, timeout=10)

    def clean(self):
        self.m.run_daemon_until(lambda: not self.left())

    def after_clean(self):
        super().after_clean()
        rows = self.m.sb.db.sql("SELECT numero, stnf FROM `%spedidos` WHERE numero >= 9000" % CNPJ, "zarn")
        state = {int(a): b for a, b in (line.split("\t") for line in rows.splitlines())}
        docs = {}
        for line in self.m.sb.db.sql("SELECT numPedido, COUNT(*) FROM `%snotas` GROUP BY numPedido" % CNPJ,
                                     "zarn").splitlines():
            a, b = line.split("\t")
            docs[int(a)] = int(b)
        for numero, kind in self.files.items():
            if state.get(numero) != kind:
                raise Falha("invoice result of order %d not recorded (stnf %r)" % (numero, state.get(numero)))
            want = 1 if kind == "T" else 0
            if docs.get(numero, 0) != want:
                raise Falha("order %d has %d invoice documents on the site" % (numero, docs.get(numero, 0)))


JOBS = {"export": Export, "import": ImportTrigger, "import-nf": ImportInvoice, "watcher": Watcher}


def duration(job):
    """How long one run of the job takes here (the kill points are spread over it), and the files it puts
    in place by rename, in order."""
    job.prepare(0)
    log = os.path.join(job.m.folder, "renames.txt")
    if os.path.exists(log):
        os.remove(log)
    t0 = time.monotonic()
    job.one_run(env=job.m.shim_env(rename_log=log))
    d = time.monotonic() - t0
    with open(log) if os.path.exists(log) else open(os.devnull) as f:
        renames = [line.split(" ", 1)[1].strip() for line in f]
    job.after_kill()
    job.clean()
    job.after_clean()
    return d, renames


def sweep(m, job_cls, points, rng, verbose, renames_max):
    """Kills at `points` seeded moments of the run, then right after each of its renames (up to
    `renames_max` of them, seeded); returns the run's length, the kill points tried and those that failed."""
    job = job_cls(m)
    job.setup()
    d, renames = duration(job)
    kills = [("at %.3f s" % t, t, None) for t in (rng.uniform(0.05, max(0.2, d * 1.05)) for _ in range(points))]
    ks = list(range(1, len(renames) + 1))
    if len(ks) > renames_max:
        ks = sorted(rng.sample(ks, renames_max))
    kills += [("after rename %d (%s)" % (k, os.path.basename(renames[k - 1])), None, k) for k in ks]
    failed = []
    for i, (what, t, k) in enumerate(kills, 1):
        job.prepare(i)
        try:
            if k is None:
                job.killed_run(t)
            else:
                job.renamed_run(m.shim_env(kill_after_rename=k))
            job.after_kill()
            job.clean()
            job.after_clean()
        except Falha as e:
            failed.append((what, str(e)))
            if verbose:
                print("   kill %s: %s" % (what, e), flush=True)
            job.setup()  # the next point starts from a known state
            duration(job)
    return d, len(kills), failed


# --- SIGTERM with a server that stops answering -----------------------------------------------------------

def sigterm_case(m, way, verbose):
    """The FTP server stops answering during the export's upload; SIGTERM must end the monitor in 10 s."""
    m.reset(usaFTP="S")
    m.erp_tables(produtos=200, clientes=50)
    with open(os.path.join(m.e1, "export.txt"), "w") as f:
        f.write("EXPORTAR DADOS\r\n")
    args = {"once": ["--headless", "--once"], "headless": ["--headless"], "window": []}[way]
    env = {"QT_QPA_PLATFORM": "offscreen"} if way == "window" else None
    log = os.path.join(m.home, "log.txt")
    os.kill(m.sb.ftp.proc.pid, signal.SIGSTOP)
    try:
        p = m.start(args, env)
        end = time.time() + 60
        while time.time() < end:
            if os.path.exists(log) and " Enviando base de dados para o FTP" in open(log, encoding="utf-8",
                                                                                   errors="replace").read():
                break
            time.sleep(0.05)
        else:
            p.kill()
            raise Falha("the upload never started")
        time.sleep(0.5)
        t0 = time.monotonic()
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(15)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            raise Falha("did not end within 15 s of SIGTERM")
        took = time.monotonic() - t0
    finally:
        os.kill(m.sb.ftp.proc.pid, signal.SIGCONT)
    if took > 10:
        raise Falha("ended %.1f s after SIGTERM" % took)
    with open(os.path.join(m.e1, "sai.txt"), "rb") as f:
        sai = f.read().decode("cp1252", "replace")
    if not sai.startswith("erro"):
        raise Falha("sai.txt says %r after the abandoned job" % sai)
    if not os.path.exists(os.path.join(m.e1, "export.txt")):
        raise Falha("the consumed export.txt was not put back")
    m.run_once()
    m.check_files_whole()
    m.check_sai(clean=True)
    return took


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True)
    ap.add_argument("--points", type=int, default=30, help="kill points per job (default 30)")
    ap.add_argument("--renames", type=int, default=20,
                    help="kill points right after a rename, per job, besides the timed ones (default 20)")
    ap.add_argument("--timed-only", default="", help="comma-separated jobs that get no kill points at renames")
    ap.add_argument("--seed", type=int, default=22)
    ap.add_argument("--jobs", default=",".join(JOBS), help="comma-separated: " + ", ".join(JOBS))
    ap.add_argument("--orders", type=int, default=300, help="new orders before each import (default 300)")
    ap.add_argument("--no-sigterm", action="store_true", help="skip the SIGTERM cases")
    ap.add_argument("--folder", help="work folder (default: build/faults)")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    folder = os.path.abspath(args.folder or os.path.join(build, "faults"))
    rng = random.Random(args.seed)
    status = 0
    with sandbox.Sandbox(folder) as sb:
        m = Monitor(build, folder, sb)
        m.orders = args.orders
        for name in args.jobs.split(","):
            renames = 0 if name in args.timed_only.split(",") else args.renames
            d, tried, failed = sweep(m, JOBS[name], args.points, rng, args.verbose, renames)
            print("%-32s run %.2f s; kill points tried %d, did not converge %d"
                  % (JOBS[name].name, d, tried, len(failed)), flush=True)
            for what, why in failed[:5]:
                print("   kill %s: %s" % (what, why))
            status = status or (1 if failed else 0)
        if not args.no_sigterm:
            for way in ("once", "headless", "window"):
                try:
                    took = sigterm_case(m, way, args.verbose)
                    print("SIGTERM, FTP server stopped, %-9s ended %.1f s after the signal" % (way + ":", took))
                except Falha as e:
                    print("SIGTERM, FTP server stopped, %-9s FAILED: %s" % (way + ":", e))
                    status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
