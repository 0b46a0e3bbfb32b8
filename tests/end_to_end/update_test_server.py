"""The local HTTPS update server of the updater's desktop tests: update.json, its signature and
archives from memory, over TLS with a certificate for 127.0.0.1 made when the server starts. Only
the tests trust it: the tray's test variant through TOVIK_TEST_EXTRA_CA_FILE on Linux, Wine
through its prefix's store. The manifest is signed with a key made here by the maker's own tool
(tools/update-signing/sign-update.py); the test variant takes its public half from
TOVIK_TEST_UPDATE_PUBLIC_KEY (`environment()`)."""
import http.server
import io
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import zipfile

SIGN_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "update-signing",
                         "sign-update.py")

# Where the archives the tests offer keep the installer, as a release's archive does.
INSTALLER = "tovik-ai-sayvo-3.4.0/Install Tovik AI Sayvo"


def archive(files, executable=(), stored=()):
    """An update archive's bytes: `files` ({name: text or bytes}) deflated, in order; the names in
    `stored` kept as they are (padding that makes a download last), those in `executable` with
    Unix mode 0755 (the Linux installer)."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as zipped:
        for name, content in files.items():
            info = zipfile.ZipInfo(name, date_time=time.localtime()[:6])
            info.compress_type = zipfile.ZIP_STORED if name in stored else zipfile.ZIP_DEFLATED
            if name in executable:
                info.external_attr = 0o100755 << 16
            else:
                info.external_attr = 0o600 << 16
            zipped.writestr(info, content)
    return data.getvalue()


class UpdateServer:
    def __init__(self, folder):
        self.certificate = os.path.join(folder, "test-ca.pem")
        key = os.path.join(folder, "test-key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                        self.certificate, "-days", "1", "-subj", "/CN=127.0.0.1",
                        # Wine's name check reads only the DNS names: the address as one too.
                        "-addext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1",
                        "-addext", "basicConstraints=critical,CA:TRUE"], check=True, capture_output=True)
        self.folder = folder
        self.signing_key = os.path.join(folder, "update-signing-key.pem")
        self.public_key = subprocess.run([sys.executable, SIGN_TOOL, "new-key", self.signing_key], check=True,
                                         capture_output=True, text=True).stdout.strip()
        self.files = {}
        self.requests = []  # (path, User-Agent)
        # Paths served slowly, in bytes per second: a download that lasts long enough to be seen.
        self.throttle = {}
        self.sent = {}  # path -> bytes of its last answer's body sent so far
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append((self.path, self.headers.get("User-Agent")))
                body = server.files.get(self.path.split("?")[0])
                if body is None:
                    self.send_error(404)
                    return
                path = self.path.split("?")[0]
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                rate = server.throttle.get(path)
                if rate is None:
                    self.wfile.write(body)
                    return
                server.sent[path] = 0
                piece = 16 * 1024
                try:
                    for at in range(0, len(body), piece):
                        self.wfile.write(body[at:at + piece])
                        self.wfile.flush()
                        server.sent[path] = at + len(body[at:at + piece])
                        time.sleep(piece / rate)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass  # the client stopped the download

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.certificate, key)
        # Wine's TLS (schannel over GnuTLS) is reliable up to TLS 1.2.
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return "https://127.0.0.1:%d%s" % (self.httpd.server_address[1], path)

    def environment(self):
        """What the tray's test variant reads: the server's certificate authority and the update key."""
        return {"TOVIK_TEST_EXTRA_CA_FILE": self.certificate, "TOVIK_TEST_UPDATE_PUBLIC_KEY": self.public_key}

    def sign(self, body):
        """update.json.sig for these bytes, written by the maker's tool."""
        manifest = os.path.join(self.folder, "update.json")
        with open(manifest, "wb") as f:
            f.write(body)
        subprocess.run([sys.executable, SIGN_TOOL, "sign", self.signing_key, manifest], check=True,
                       capture_output=True)
        with open(manifest + ".sig", "rb") as f:
            return f.read()

    def manifest(self, signed=True, **members):
        """update.json with these members; signed unless told otherwise (no update.json.sig then)."""
        body = json.dumps(members).encode()
        self.files["/update.json"] = body
        if signed:
            self.files["/update.json.sig"] = self.sign(body)
        else:
            self.files.pop("/update.json.sig", None)

    def tamper(self):
        """One byte of the signed manifest changed after signing, as a compromised host might."""
        body = bytearray(self.files["/update.json"])
        at = body.index(b"3400")
        body[at] = ord("4")
        self.files["/update.json"] = bytes(body)

    def offer(self, platform, digest, archive="/archive.zip"):
        """Build 3400, version 3.4.0, this platform's archive ("windows" or "linux")."""
        self.manifest(schema=1, version="3.4.0", build=3400, **{platform: {"url": self.url(archive),
                                                                          "sha256": digest}})

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
