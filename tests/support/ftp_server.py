#!/usr/bin/python3
"""FTP server for the tests and the demo: one user with a password and a root folder, on 127.0.0.1.

Prints the port it listens on as the first line of stdout; the log goes to stderr.
    ftp_server.py --root DIR --user U --password P [--port N] [--throttle BYTES_PER_SECOND]
                  [--tls-cert PEM --tls-key PEM] [--fault cut|size|rename]
--port 0 (the default) picks a free port. --throttle slows every data transfer down to about that rate.
--tls-cert/--tls-key: explicit TLS (AUTH TLS), required on the control and the data channel.
--fault injects what some servers do: "cut" keeps only the first half of every stored file and still
answers 226; "size" answers SIZE with one byte more than the file holds; "rename" refuses RNTO onto an
existing file (550).
"""
import argparse
import logging
import os
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, PassiveDTP, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--throttle", type=int, default=0, help="bytes per second for each data transfer (0: none)")
    ap.add_argument("--tls-cert", default="")
    ap.add_argument("--tls-key", default="")
    ap.add_argument("--fault", choices=["cut", "size", "rename"], default=None)
    args = ap.parse_args()

    logging.basicConfig(stream=sys.stderr, level=logging.DEBUG,
                        format="%(asctime)s %(levelname)s %(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, os.path.abspath(args.root), perm="elradfmwMT")

    base = FTPHandler
    if args.tls_cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler  # needs python3-openssl
        base = TLS_FTPHandler

        class HandshakeFirstDTP(TLS_DTPHandler):
            # libcurl opens the data channel's TLS session as soon as it connects, before the transfer
            # command; pyftpdlib takes early input on a data channel for a hang-up unless told otherwise.
            def readable(self):
                if self._ssl_accepting or self._ssl_want_read:
                    return True
                return super().readable()

            # pyftpdlib reads one TLS record per readiness of the socket. Records that OpenSSL has already
            # taken from the socket are not seen by select(), so the client's close_notify could end the
            # upload without them, acknowledged whole: they are read at once.
            def handle_read_event(self):
                super().handle_read_event()
                while (self._ssl_established and not self._closed and self.receive and
                       self.socket.pending() > 0):
                    super().handle_read_event()
    handler = type("ZarnFTPHandler", (base,), {})
    if args.fault == "cut":
        def on_file_received(self, file):
            with open(file, "r+b") as f:
                f.truncate(os.path.getsize(file) // 2)
        handler.on_file_received = on_file_received
    elif args.fault == "size":
        def ftp_SIZE(self, path):
            try:
                self.respond("213 %s" % (os.path.getsize(path) + 1))
            except OSError as err:
                self.respond("550 %s." % err.strerror)
        handler.ftp_SIZE = ftp_SIZE
    elif args.fault == "rename":
        def ftp_RNTO(self, path):
            if os.path.exists(path):
                self._rnfr = None
                self.respond("550 Destination exists.")
                return
            return base.ftp_RNTO(self, path)
        handler.ftp_RNTO = ftp_RNTO
    if args.tls_cert:
        handler.dtp_handler = HandshakeFirstDTP
        handler.certfile = args.tls_cert
        handler.keyfile = args.tls_key
        handler.tls_control_required = True
        handler.tls_data_required = True
        # Clients resume the control channel's TLS session on the data channel (as servers that demand it
        # expect); OpenSSL serves a resumption only with a session id context set.
        handler.get_ssl_context().set_session_id(b"zarn-ftp")
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.permit_foreign_addresses = False
    handler.auth_failed_timeout = 0.1  # a refused login answers at once
    if args.throttle > 0:
        class Throttled(ThrottledDTPHandler):
            read_limit = args.throttle
            write_limit = args.throttle

        class SmallWindowPassiveDTP(PassiveDTP):
            # Loopback's huge segments let the client push a whole file into its socket buffers at
            # once. Ethernet-sized segments and a small window, set before listening, bring that down
            # (the client's count of bytes sent still runs up to about 1 MB ahead of what was read).
            def bind(self, addr):
                self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1400)
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
                return super().bind(addr)

        handler.dtp_handler = Throttled
        handler.passive_dtp = SmallWindowPassiveDTP
    elif not args.tls_cert:
        handler.dtp_handler = DTPHandler

    server = FTPServer((args.host, args.port), handler)
    port = server.socket.getsockname()[1]
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
