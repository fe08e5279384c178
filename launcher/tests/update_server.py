"""A loopback HTTPS server for the launcher's self-update tests, and the certificates it needs.

make_certificates(folder) writes, with openssl, the tests' certificate authority (ca.pem, ca.der),
a certificate for localhost signed by it, one for another name signed by it, and a localhost
certificate of a second authority that is never trusted. Server(port, certificate, key) answers
on 127.0.0.1 (and ::1 where the machine has it) from a table of scripted replies by path, and
records every request it gets (method, path, user agent)."""
import http.server
import os
import socket
import ssl
import subprocess
import threading


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def make_certificates(folder):
    os.makedirs(folder, exist_ok=True)

    def authority(name, subject):
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
                 "-days", "30", "-subj", "/CN=" + subject, "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
        _openssl("x509", "-in", name + ".pem", "-outform", "DER", "-out", name + ".der", cwd=folder)

    def server(name, ca, dns):
        ext = os.path.join(folder, name + ".ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature,keyEncipherment\n" % dns)
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                 "-subj", "/CN=" + dns, cwd=folder)
        _openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                 "-CAcreateserial", "-out", name + ".pem", "-days", "30", "-extfile", ext, cwd=folder)

    authority("ca", "Lanthorn tests authority")
    authority("rogue", "Lanthorn tests untrusted authority")
    server("localhost", "ca", "localhost")
    server("othername", "ca", "other.invalid")
    server("roguelocal", "rogue", "localhost")
    return {name: (os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
            for name in ("localhost", "othername", "roguelocal")}


class Reply:
    """status, headers, body; length: None for Content-Length = len(body), False for none (the
    body ends with the connection), or a number announced whatever the body holds."""

    def __init__(self, status=200, body=b"", headers=(), length=None):
        self.status, self.body, self.headers, self.length = status, body, list(headers), length


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _answer(self, with_body):
        srv = self.server.owner
        with srv.lock:
            srv.requests.append((self.command, self.path, self.headers.get("User-Agent", "")))
            reply = srv.routes.get(self.path, Reply(404, b"not here"))
        self.send_response(reply.status)
        for k, v in reply.headers:
            self.send_header(k, v)
        if reply.length is False:
            self.send_header("Connection", "close")
            self.close_connection = True
        elif reply.length is None:
            self.send_header("Content-Length", str(len(reply.body)))
        else:
            self.send_header("Content-Length", str(reply.length))
            if reply.length != len(reply.body):
                self.send_header("Connection", "close")
                self.close_connection = True
        self.end_headers()
        if with_body:
            try:
                self.wfile.write(reply.body)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

    def do_GET(self):
        self._answer(True)

    def do_HEAD(self):
        self._answer(False)


class _Listener(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes are part of the tests


class _Listener6(_Listener):
    address_family = socket.AF_INET6


class Server:
    def __init__(self, port, certificate, key):
        self.lock = threading.Lock()
        self.requests = []
        self.routes = {}
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.listeners = []
        for cls, host in ((_Listener, "127.0.0.1"), (_Listener6, "::1")):
            try:
                listener = cls((host, port), _Handler)
            except OSError:
                if host == "127.0.0.1":
                    raise
                continue
            listener.socket = context.wrap_socket(listener.socket, server_side=True)
            listener.owner = self
            threading.Thread(target=listener.serve_forever, daemon=True).start()
            self.listeners.append(listener)

    def script(self, routes):
        with self.lock:
            self.routes = dict(routes)

    def taken(self):
        """The requests recorded since the last call."""
        with self.lock:
            out, self.requests = self.requests, []
        return out

    def close(self):
        for listener in self.listeners:
            listener.shutdown()
            listener.server_close()
