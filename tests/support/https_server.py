#!/usr/bin/env python3
"""HTTPS test server for the download tests and the download benchmark.

Listens on 127.0.0.1 only, on ephemeral ports, and stops by itself after --lifetime seconds.
Writes "trusted=PORT" and "untrusted=PORT" lines to --port-file once it listens; the untrusted
port presents a certificate from a CA the client does not trust. Every request line is
appended to --request-log. Paths:

  /files/NAME          a file of --root, with Content-Length
  /nolength/NAME       the same file without Content-Length (the body ends when the connection closes)
  /pub/Varnik/Patchline/Patch/NAME   a file of --root (the patch server's folder), NAME percent-decoded
  /echo...             the request's path and query as the body, with Content-Length
  /status/CODE         an answer with that status (401 and 407 ask for credentials), empty body
  /short               announces 1000 bytes, sends 500, closes cleanly
  /drop                announces 100000 bytes, sends 30000, resets the connection 1.5 s later
  /negative            announces a negative length, sends 2000 bytes
  /endless             no Content-Length and a body that does not end (bounded by --endless-limit)
  /slow                announces 200 KiB, sends 1 KiB every 20 ms
  /trickle             announces 100 bytes, sends one a second
  /stall               announces 100000 bytes, sends 10000, then nothing for --stall seconds, then closes
  /deny-endless        401 asking for credentials, with a body that does not end (bounded by --endless-limit)
  /early/NAME          a file of --root with ETag and Last-Modified; a request without Range gets the first
                       half, then a reset; a Range request whose If-Range matches gets the rest (206)
"""
import argparse
import email.utils
import http.server
import os
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "KelvoTestServer"

    def log_message(self, fmt, *args):
        pass

    def record(self):
        with self.server.log_lock:
            with open(self.server.options.request_log, "a", encoding="utf-8") as log:
                agent = self.headers.get("User-Agent", "")
                ranged = f" | range={self.headers.get('Range', '')} if-range={self.headers.get('If-Range', '')}"
                log.write(f"{self.server.name} {self.requestline} | {agent}{ranged}\n")

    def do_GET(self):
        self.record()
        path = self.path
        try:
            for prefix, route in ROUTES:
                if path.startswith(prefix):
                    route(self, path[len(prefix):])
                    return
            self.send_plain(404, b"")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass

    def send_plain(self, code, body, length=None, extra=()):
        self.send_response(code)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def file_path(self, name):
        name = name.split("?", 1)[0]
        if not name or "/" in name or "\\" in name or name.startswith("."):
            return None
        full = os.path.join(self.server.options.root, name)
        return full if os.path.isfile(full) else None

    def send_file(self, name, with_length):
        full = self.file_path(name)
        if not full:
            self.send_plain(404, b"")
            return
        self.send_response(200)
        if with_length:
            self.send_header("Content-Length", str(os.path.getsize(full)))
        self.end_headers()
        with open(full, "rb") as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                self.wfile.write(block)

    def route_files(self, rest):
        self.send_file(rest, True)

    def route_patch(self, rest):
        self.send_file(urllib.parse.unquote(rest.split("?", 1)[0]), True)

    def route_nolength(self, rest):
        self.send_file(rest, False)

    def route_echo(self, rest):
        self.send_plain(200, self.path.encode("utf-8"))

    def route_status(self, rest):
        code = int(rest) if rest.isdigit() else 500
        extra = []
        if code == 401:
            extra.append(("WWW-Authenticate", 'Basic realm="kelvo test"'))
        if code == 407:
            extra.append(("Proxy-Authenticate", 'Basic realm="kelvo test"'))
        self.send_plain(code, b"", extra=extra)

    def route_short(self, rest):
        self.send_plain(200, b"s" * 500, length=1000)
        self.close_connection = True

    def route_drop(self, rest):
        self.send_plain(200, b"d" * 30000, length=100000)
        self.wfile.flush()
        # A reset discards what the client has not read yet, headers included; give it time to
        # take the response first, so the reset lands mid-body every time.
        time.sleep(1.5)
        # A reset instead of an orderly close: linger on, timeout 0.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()

    def route_negative(self, rest):
        self.send_plain(200, b"n" * 2000, length=-5)

    def route_endless(self, rest):
        self.send_response(200)
        self.end_headers()
        block = b"e" * 65536
        sent = 0
        while sent < self.server.options.endless_limit:
            self.wfile.write(block)
            sent += len(block)
        with self.server.log_lock:
            self.server.endless_sent = sent

    def route_slow(self, rest):
        total = 200 * 1024
        self.send_response(200)
        self.send_header("Content-Length", str(total))
        self.end_headers()
        deadline = time.monotonic() + 30
        sent = 0
        while sent < total and time.monotonic() < deadline:
            self.wfile.write(b"w" * 1024)
            self.wfile.flush()
            sent += 1024
            time.sleep(0.02)


    def route_trickle(self, rest):
        self.send_response(200)
        self.send_header("Content-Length", "100")
        self.end_headers()
        for _ in range(100):
            self.wfile.write(b"t")
            self.wfile.flush()
            time.sleep(1)

    def route_stall(self, rest):
        self.send_plain(200, b"z" * 10000, length=100000)
        self.wfile.flush()
        time.sleep(self.server.options.stall)
        self.close_connection = True

    def route_deny_endless(self, rest):
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="kelvo test"')
        self.end_headers()
        block = b"x" * 65536
        sent = 0
        try:
            while sent < self.server.options.endless_limit:
                self.wfile.write(block)
                sent += len(block)
        finally:
            # How much went out before the client dropped the connection.
            with self.server.log_lock:
                with open(self.server.options.request_log, "a", encoding="utf-8") as log:
                    log.write(f"deny-endless dropped after {sent}\n")

    def route_early(self, rest):
        full = self.file_path(rest)
        if not full:
            self.send_plain(404, b"")
            return
        with open(full, "rb") as f:
            data = f.read()
        stat = os.stat(full)
        etag = '"%x-%x"' % (int(stat.st_mtime), len(data))
        modified = email.utils.formatdate(stat.st_mtime, usegmt=True)
        validators = (("ETag", etag), ("Last-Modified", modified))
        wanted = self.headers.get("Range", "")
        if_range = self.headers.get("If-Range")
        if wanted.startswith("bytes=") and wanted.endswith("-") and if_range in (etag, modified):
            start = int(wanted[6:-1])
            if start >= len(data):
                self.send_plain(416, b"", extra=(("Content-Range", "bytes */%d" % len(data)),))
                return
            extra = validators + (("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data))),)
            self.send_plain(206, data[start:], extra=extra)
            return
        self.send_response(200)
        for name, value in validators:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        time.sleep(1.5)  # as for /drop: the client takes the headers before the reset
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()


ROUTES = [
    ("/files/", Handler.route_files),
    ("/nolength/", Handler.route_nolength),
    ("/pub/Varnik/Patchline/Patch/", Handler.route_patch),
    ("/echo", Handler.route_echo),
    ("/status/", Handler.route_status),
    ("/short", Handler.route_short),
    ("/drop", Handler.route_drop),
    ("/negative", Handler.route_negative),
    ("/endless", Handler.route_endless),
    ("/slow", Handler.route_slow),
    ("/trickle", Handler.route_trickle),
    ("/stall", Handler.route_stall),
    ("/deny-endless", Handler.route_deny_endless),
    ("/early/", Handler.route_early),
]


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def __init__(self, name, options, cert, key):
        super().__init__(("127.0.0.1", 0), Handler)
        self.name = name
        self.options = options
        self.log_lock = threading.Lock()
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        if options.ciphers:
            # TLS 1.2, where the cipher list applies: to compare clients on one cipher.
            self.context.maximum_version = ssl.TLSVersion.TLSv1_2
            self.context.set_ciphers(options.ciphers)

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a client that refuses the
        # certificate or stalls holds up nobody else.
        request.settimeout(60)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(tls, client_address)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--untrusted-cert")
    parser.add_argument("--untrusted-key")
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--request-log", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--endless-limit", type=int, default=64 << 20)
    parser.add_argument("--stall", type=float, default=75)
    parser.add_argument("--ciphers", help="OpenSSL cipher list; limits the server to TLS 1.2")
    options = parser.parse_args()

    servers = [("trusted", Server("trusted", options, options.cert, options.key))]
    if options.untrusted_cert:
        servers.append(("untrusted", Server("untrusted", options, options.untrusted_cert, options.untrusted_key)))
    for _, server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    tmp = options.port_file + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        for name, server in servers:
            f.write(f"{name}={server.server_address[1]}\n")
    os.replace(tmp, options.port_file)
    try:
        time.sleep(options.lifetime)
    except KeyboardInterrupt:
        pass
    for _, server in servers:
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
