#!/usr/bin/python3
"""A local sandbox for the demo: a private MariaDB server, an FTP server and an HTTP server on 127.0.0.1.

Each server runs in a folder of the sandbox and ends with it. Used by tools/demo.py. With tls=True all three
speak TLS only, with a certificate for 127.0.0.1 signed by a CA made for the sandbox (Sandbox.ca): MariaDB with
require_secure_transport=ON, FTP with explicit TLS required on both channels, HTTPS.
"""
import os
import shutil
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUPPORT = os.path.join(ROOT, "tests", "support")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certificates(folder):
    """A CA and a server certificate for 127.0.0.1 and localhost, made with openssl: (ca, cert, key)."""
    os.makedirs(folder, exist_ok=True)
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    cert, key, csr = (os.path.join(folder, n) for n in ("srv.pem", "srv.key", "srv.csr"))
    ext = os.path.join(folder, "srv.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
                    "-days", "2", "-subj", "/CN=sandbox CA"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=127.0.0.1"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    return ca, cert, key


def wait_port(port, proc, what, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        if proc.poll() is not None:
            raise RuntimeError("%s ended early (status %s)" % (what, proc.returncode))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("%s did not open port %d" % (what, port))


class MariaDb:
    """A private mariadbd with a database `zarn` and a user for the programs."""

    def __init__(self, folder, user="zarn", password="zarn-demo", tls=None):
        self.folder = folder
        self.tls = tls  # (ca, cert, key): TLS only
        self.user, self.password = user, password
        self.datadir = os.path.join(folder, "data")
        self.socket = os.path.join(folder, "mysql.sock")
        self.port = free_port()
        self.proc = None

    def start(self):
        # Install and server each get a temporary folder of their own: runs that share /tmp collide.
        tmpdir = os.path.join(self.folder, "tmp")
        os.makedirs(tmpdir, exist_ok=True)
        if not os.path.isdir(os.path.join(self.datadir, "mysql")):
            os.makedirs(self.datadir, exist_ok=True)
            subprocess.run(["mariadb-install-db", "--no-defaults", "--datadir=" + self.datadir, "--tmpdir=" + tmpdir,
                            "--auth-root-authentication-method=socket", "--skip-test-db",
                            "--user=" + ("root" if os.geteuid() == 0 else os.environ.get("USER", ""))],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        args = ["mariadbd", "--no-defaults", "--datadir=" + self.datadir, "--tmpdir=" + tmpdir, "--socket=" + self.socket,
                "--port=%d" % self.port, "--bind-address=127.0.0.1", "--skip-name-resolve",
                "--log-error=" + os.path.join(self.folder, "mariadb.log"),
                "--pid-file=" + os.path.join(self.folder, "mariadb.pid"), "--innodb-buffer-pool-size=64M"]
        if os.geteuid() == 0:
            args.append("--user=root")
        if self.tls:
            ca, cert, key = self.tls
            args += ["--ssl-ca=" + ca, "--ssl-cert=" + cert, "--ssl-key=" + key, "--require-secure-transport=ON"]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(self.port, self.proc, "mariadbd")
        self.sql("CREATE DATABASE IF NOT EXISTS zarn CHARACTER SET utf8mb4;"
                 "CREATE USER IF NOT EXISTS '%s'@'%%' IDENTIFIED BY '%s';"
                 "GRANT ALL ON zarn.* TO '%s'@'%%';" % (self.user, self.password, self.user))

    def sql(self, text, database=""):
        """Runs SQL as root over the socket and returns the output (tab-separated rows)."""
        cmd = ["mariadb", "--no-defaults", "-uroot", "--socket=" + self.socket, "-N", "-B"]
        if database:
            cmd.append(database)
        return subprocess.run(cmd, input=text, capture_output=True, text=True, check=True).stdout

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class PyServer:
    """One of the python servers of tests/support, which print their port on their first line."""

    def __init__(self, script, folder, *args):
        self.script = script
        self.log = open(os.path.join(folder, os.path.basename(script) + ".log"), "w")
        self.args = list(args)
        self.proc = None
        self.port = None

    def start(self):
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, self.script)] + self.args,
                                     stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        if not line.strip():
            raise RuntimeError("%s did not start" % self.script)
        self.port = int(line)
        wait_port(self.port, self.proc, self.script)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.log.close()


class Sandbox:
    def __init__(self, folder, tls=False):
        self.folder = folder
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.tls = tls
        self.ca = None
        tls_args = []
        certificates = None
        if tls:
            certificates = make_certificates(os.path.join(folder, "tls"))
            self.ca = certificates[0]
            tls_args = ["--tls-cert", certificates[1], "--tls-key", certificates[2]]
        self.ftp_root = os.path.join(folder, "ftp")
        self.www_root = os.path.join(folder, "www")
        os.makedirs(os.path.join(self.ftp_root, "www", "ftpclientes"))
        os.makedirs(self.www_root)
        # The site's web folder is the FTP folder published under /www.
        self.db = MariaDb(os.path.join(folder, "mariadb"), tls=certificates)
        os.makedirs(self.db.folder)
        self.ftp = PyServer("ftp_server.py", folder, "--root", self.ftp_root, "--user", "zarn",
                            "--password", "ftp-demo", *tls_args)
        self.http = PyServer("http_server.py", folder, "--root", os.path.join(self.ftp_root, "www"), *tls_args)

    def __enter__(self):
        for s in (self.db, self.ftp, self.http):
            s.start()
        return self

    def __exit__(self, *exc):
        for s in (self.http, self.ftp, self.db):
            try:
                s.stop()
            except Exception as e:  # keep stopping the others
                print("sandbox: stopping failed: %s" % e, file=sys.stderr)
