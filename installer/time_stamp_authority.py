#!/usr/bin/env python3
"""A local RFC 3161 time-stamp server for the signing tests:
    time_stamp_authority.py DIR ANSWERS [THEN]

Makes a certificate authority of its own (DIR/tsa-ca.pem, the file a verifier trusts) and a
time-stamping certificate it issues (DIR/tsa-cert.pem), and listens on 127.0.0.1. Each POST
body is a time-stamp request; openssl's own authority (openssl ts -reply) answers the first
ANSWERS of them. What it does after that is THEN:
    gone     closes its socket and ends, so that the next signing finds nobody there (default)
    error    answers every request with HTTP 500 and no body
    garbage  answers every request with HTTP 200 and bytes that are no time-stamp reply
    silent   accepts every request, reads it, and never answers
    replay   answers every request with its first reply again (a token for another digest
             and with another nonce)
    other    answers every request with a fresh, validly signed reply for another digest
It writes its port to DIR/port once it listens, logs each request's Content-Type to
DIR/requests.log (before it answers), and ends after 120 s whatever happens.
"""
import hashlib
import http.server
import os
import subprocess
import sys
import threading
import time

directory, answers = sys.argv[1], int(sys.argv[2])
then = sys.argv[3] if len(sys.argv) > 3 else "gone"
if then not in ("gone", "error", "garbage", "silent", "replay", "other"):
    sys.exit(f"time_stamp_authority.py: unknown behaviour {then!r}")


def path(name):
    return os.path.join(directory, name)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


# The authority's own root, and the time-stamping certificate it issues: a verifier trusts the
# root, as it trusts a real authority's.
openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-sha256",
        "-subj", "/CN=Autoridad de sellos de prueba",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        "-keyout", path("tsa-ca-key.pem"), "-out", path("tsa-ca.pem"))
openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Sellos de tiempo de prueba",
        "-keyout", path("tsa-key.pem"), "-out", path("tsa.csr"))
with open(path("tsa-ext.cnf"), "w") as out:
    out.write("basicConstraints=critical,CA:FALSE\n"
              "keyUsage=critical,digitalSignature\n"
              "extendedKeyUsage=critical,timeStamping\n")
openssl("x509", "-req", "-in", path("tsa.csr"), "-CA", path("tsa-ca.pem"), "-CAkey", path("tsa-ca-key.pem"),
        "-CAcreateserial", "-days", "30", "-sha256", "-extfile", path("tsa-ext.cnf"), "-out", path("tsa-cert.pem"))
with open(path("tsa-chain.pem"), "w") as out:
    out.write(open(path("tsa-cert.pem")).read() + open(path("tsa-ca.pem")).read())
with open(path("tsa.cnf"), "w") as out:
    out.write(f"""[ tsa ]
default_tsa = authority
[ authority ]
serial = {path("serial")}
signer_cert = {path("tsa-cert.pem")}
certs = {path("tsa-chain.pem")}
signer_key = {path("tsa-key.pem")}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
""")
with open(path("serial"), "w") as out:
    out.write("01\n")


def reply_to(query_der):
    """The authority's reply to one request, or b"" when openssl refuses it."""
    query, reply = path("q.tsq"), path("r.tsr")
    with open(query, "wb") as out:
        out.write(query_der)
    done = subprocess.run(["openssl", "ts", "-reply", "-config", path("tsa.cnf"),
                           "-queryfile", query, "-out", reply], capture_output=True)
    return open(reply, "rb").read() if done.returncode == 0 else b""


def reply_for_another_digest():
    """A validly signed reply whose message imprint is the digest of other bytes."""
    other = path("other.tsq")
    with open(path("other.bin"), "wb") as out:
        out.write(b"not the signature this server was asked about\n")
    subprocess.run(["openssl", "ts", "-query", "-data", path("other.bin"), "-sha256", "-cert",
                    "-out", other], check=True, capture_output=True)
    return reply_to(open(other, "rb").read())


class Authority(http.server.BaseHTTPRequestHandler):
    answered = 0
    first_reply = b""

    def do_POST(self):
        request = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(path("requests.log"), "a") as log:
            log.write(self.headers.get("Content-Type", "") + "\n")
        Authority.answered += 1
        status, body = 200, b""
        if Authority.answered <= answers:
            body = reply_to(request)
            Authority.first_reply = Authority.first_reply or body
        elif then == "error":
            status = 500
        elif then == "garbage":
            body = b"\x30\x03\x02\x01\x07 this is no time-stamp reply"
        elif then == "silent":
            time.sleep(200)   # the 120 s end comes first
        elif then == "replay":
            body = Authority.first_reply
        elif then == "other":
            body = reply_for_another_digest()
        if status == 200 and not body:
            status = 500
        self.send_response(status)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
server.timeout = 1
with open(path("port.new"), "w") as out:
    out.write(str(server.server_address[1]))
os.rename(path("port.new"), path("port"))
threading.Timer(120, os._exit, [0]).start()
# handle_request also returns when its timeout passes without a request.
while then != "gone" or Authority.answered < answers:
    server.handle_request()
server.server_close()
os._exit(0)
