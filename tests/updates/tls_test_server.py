#!/usr/bin/env python3
"""Loopback HTTPS server for the update request tests.

Makes its certificate authorities and server certificates in FOLDER with the openssl command, then serves on
three ports of 127.0.0.1, all chosen by the system:
  good        a certificate for IP 127.0.0.1 from FOLDER/authority.pem
  wrong-host  a certificate for another host name from the same authority
  unknown     a certificate for IP 127.0.0.1 from an authority nobody is given
and prints "ports GOOD WRONG_HOST UNKNOWN" on one line. FOLDER/foreign-authority.pem is a further authority
that signed nothing served here. The server exits when its standard input closes, so it never outlives the
test process that started it.

Paths (GET):
  /feed[?version=V]                   200 with a small JSON feed announcing version V (1.2.0)
  /echo                               200 with the request's method and headers as JSON, and a cookie
  /status?code=N[&retry=TEXT]         status N with a short JSON body, "Retry-After: TEXT" when given
  /redirect?code=N                    status N with a Location naming another address
  /sized?bytes=N&mode=length|chunked|close
                                      200 with N pattern bytes (byte i is (i * 31 + 7) mod 256), announced,
                                      chunked, or ended by closing the connection
  /silent                             reads the request and never answers
  /trickle                            announces 100 bytes and sends one every 0.2 s
With ?mark=NAME, /silent and /trickle make the empty file FOLDER/NAME.mark once they have read the request
(/trickle: and sent its first byte), so a test can see that a request is waiting in that phase.
"""

import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

FEED = b'{"ombrithal":{"version":"1.2.0","page":"/ombrithal"}}'


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_authority(folder, name):
    key, pem = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".pem")
    openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", key, "-out", pem, "-days", "2", "-subj", "/CN=Ombrithal test " + name,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return pem, key


def make_leaf(folder, name, authority, alt_name, serial):
    key, csr, pem = (os.path.join(folder, name + suffix) for suffix in (".key", ".csr", ".pem"))
    extensions = os.path.join(folder, name + ".ext")
    with open(extensions, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n" % alt_name)
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", key, "-out", csr, "-subj", "/CN=Ombrithal test server")
    openssl("x509", "-req", "-in", csr, "-CA", authority[0], "-CAkey", authority[1], "-set_serial", str(serial),
            "-days", "2", "-out", pem, "-extfile", extensions)
    return pem, key


def pattern(count):
    return bytes((i * 31 + 7) & 0xFF for i in range(count))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        # The handshake runs here, on the connection's own thread, so a silent client blocks nobody else.
        self.request.settimeout(30)
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.request = self.server.context.wrap_socket(self.request, server_side=True)
        super().setup()

    def finish(self):
        try:
            super().finish()
        finally:
            self.request.close()

    def log_message(self, *args):
        pass

    def mark(self, query):
        if "mark" in query:
            open(os.path.join(self.server.folder, os.path.basename(query["mark"]) + ".mark"), "w").close()

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if code not in (204, 304):
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if code not in (204, 304):
            self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        try:
            getattr(self, "route_" + url.path.strip("/"), self.route_missing)(query)
        except (OSError, ssl.SSLError):
            self.close_connection = True

    def route_missing(self, query):
        self.answer(404, b'{"error":"no such path"}')

    def route_feed(self, query):
        version = query.get("version", "1.2.0")
        self.answer(200, json.dumps({"ombrithal": {"version": version, "page": "/ombrithal"}},
                                    separators=(",", ":")).encode())

    def route_echo(self, query):
        seen = {"method": self.command}
        for name in ("Accept", "Cookie", "Content-Length", "Transfer-Encoding", "User-Agent"):
            if name in self.headers:
                seen[name.lower()] = self.headers[name]
        self.answer(200, json.dumps(seen).encode(), [("Set-Cookie", "session=1; Path=/")])

    def route_status(self, query):
        code = int(query["code"])
        headers = [("Retry-After", query["retry"])] if "retry" in query else []
        self.answer(code, b'{"error":%d}' % code, headers)

    def route_redirect(self, query):
        elsewhere = "https://127.0.0.1:%d/feed" % self.server.server_address[1]
        self.answer(int(query["code"]), FEED, [("Location", elsewhere)])

    def route_sized(self, query):
        body, mode = pattern(int(query["bytes"])), query["mode"]
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        if mode == "length":
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif mode == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for at in range(0, len(body), 4096):
                piece = body[at:at + 4096]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True

    def route_trickle(self, query):
        self.send_response(200)
        self.send_header("Content-Length", "100")
        self.end_headers()
        for i in range(100):
            self.wfile.write(b" ")
            self.wfile.flush()
            if i == 0:
                self.mark(query)
            time.sleep(0.2)

    def route_silent(self, query):
        self.mark(query)
        time.sleep(120)
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, leaf, folder):
        super().__init__(("127.0.0.1", 0), Handler)
        self.folder = folder
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(*leaf)

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped clients are what several tests are about


def main():
    folder = sys.argv[1]
    authority = make_authority(folder, "authority")
    stranger = make_authority(folder, "stranger-authority")
    make_authority(folder, "foreign-authority")
    leaves = [make_leaf(folder, "good", authority, "IP:127.0.0.1", 1),
              make_leaf(folder, "wrong-host", authority, "DNS:elsewhere.invalid", 2),
              make_leaf(folder, "unknown", stranger, "IP:127.0.0.1", 3)]
    servers = [Server(leaf, folder) for leaf in leaves]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ports " + " ".join(str(s.server_address[1]) for s in servers), flush=True)
    sys.stdin.buffer.read()  # until the test process closes the pipe or ends
    os._exit(0)


if __name__ == "__main__":
    main()
