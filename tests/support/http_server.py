#!/usr/bin/python3
"""HTTP server for the tests and the demo: serves a folder on 127.0.0.1 (GET, HEAD with Content-Length, 404).

Prints the port it listens on as the first line of stdout; the log goes to stderr.
    http_server.py --root DIR [--port N] [--throttle BYTES_PER_SECOND] [--tls-cert PEM --tls-key PEM]
--port 0 (the default) picks a free port. --throttle slows every body down to about that rate.
--tls-cert/--tls-key: HTTPS with that certificate.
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

    def copyfile(self, source, outputfile):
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
    args = ap.parse_args()

    handler = type("RootHandler", (Handler,), {"throttle": args.throttle})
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
