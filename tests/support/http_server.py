#!/usr/bin/python3
"""HTTP server for the tests and the demo: serves a folder on 127.0.0.1 (GET, HEAD with Content-Length, 404).

Prints the port it listens on as the first line of stdout; the log goes to stderr.
    http_server.py --root DIR [--port N] [--throttle BYTES_PER_SECOND] [--tls-cert PEM --tls-key PEM]
                   [--redirect PATH LOCATION]... [--huge PATH BYTES]... [--endless PATH]...
                   [--trickle PATH BYTES_PER_SECOND]...
--port 0 (the default) picks a free port. --throttle slows every body down to about that rate.
--tls-cert/--tls-key: HTTPS with that certificate.
The servers a client must not trust, each for one PATH (the request's path without its query):
--redirect answers 302 with that Location (absolute, or a path on this server).
--huge announces a Content-Length of BYTES and sends that many bytes (GET), at full speed.
--endless answers HEAD with a Content-Length of 1 MB, and GET with a body without a length that never ends.
--trickle sends the file's headers at once and its body at that rate (a fraction of a byte a second too).
"""
import argparse
import functools
import http.server
import ssl
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    throttle = 0
    protocol_version = "HTTP/1.1"
    redirects = {}
    huge = {}
    endless = set()
    trickle = {}

    def _special(self, head):
        path = self.path.split("?", 1)[0]
        if path in self.redirects:
            self.send_response(302)
            self.send_header("Location", self.redirects[path])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        if path in self.huge:
            total = self.huge[path]
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(total))
            self.end_headers()
            if not head:
                self._send_zeros(total)
            return True
        if path in self.endless:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if head:
                self.send_header("Content-Length", str(1 << 20))
                self.end_headers()
                return True
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            self._send_zeros(None)
            return True
        return False

    def _send_zeros(self, total):
        bloco = b"\0" * (1 << 20)
        enviados = 0
        try:
            while total is None or enviados < total:
                n = len(bloco) if total is None else min(len(bloco), total - enviados)
                self.wfile.write(bloco[:n])
                enviados += n
        except (BrokenPipeError, ConnectionResetError, OSError):
            self.close_connection = True

    def do_GET(self):
        if not self._special(False):
            super().do_GET()

    def do_HEAD(self):
        if not self._special(True):
            super().do_HEAD()

    def _trickle_rate(self):
        return self.trickle.get(self.path.split("?", 1)[0], 0)

    def copyfile(self, source, outputfile):
        rate = self._trickle_rate()
        if rate > 0:
            try:
                while True:
                    dados = source.read(1)
                    if not dados:
                        break
                    outputfile.write(dados)
                    outputfile.flush()
                    time.sleep(1 / rate)
            except (BrokenPipeError, ConnectionResetError, OSError):
                self.close_connection = True
            return
        if self.throttle <= 0:
            return super().copyfile(source, outputfile)
        bloco = max(1, self.throttle // 10)
        while True:
            dados = source.read(bloco)
            if not dados:
                break
            outputfile.write(dados)
            outputfile.flush()
            time.sleep(len(dados) / self.throttle)

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.log_date_time_string(), fmt % args))
        sys.stderr.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--root", required=True)
    ap.add_argument("--throttle", type=int, default=0, help="bytes per second for each body (0: none)")
    ap.add_argument("--tls-cert", default="")
    ap.add_argument("--tls-key", default="")
    ap.add_argument("--redirect", nargs=2, action="append", default=[], metavar=("PATH", "LOCATION"))
    ap.add_argument("--huge", nargs=2, action="append", default=[], metavar=("PATH", "BYTES"))
    ap.add_argument("--endless", action="append", default=[], metavar="PATH")
    ap.add_argument("--trickle", nargs=2, action="append", default=[], metavar=("PATH", "BYTES_PER_SECOND"))
    args = ap.parse_args()

    handler = type("RootHandler", (Handler,), {
        "throttle": args.throttle,
        "redirects": dict(args.redirect),
        "huge": {p: int(n) for p, n in args.huge},
        "endless": set(args.endless),
        "trickle": {p: float(r) for p, r in args.trickle},
    })
    server = http.server.ThreadingHTTPServer((args.host, args.port),
                                             functools.partial(handler, directory=args.root))
    server.daemon_threads = True
    if args.tls_cert:
        contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        contexto.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = contexto.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
