#!/usr/bin/env python3
"""A local RFC 3161 time-stamp server for the signing tests:
    time_stamp_authority.py DIR ANSWERS

Makes an authority certificate (DIR/tsa-cert.pem, the file a verifier trusts) and listens on
127.0.0.1. Each POST body is a time-stamp request; openssl's own authority (openssl ts -reply)
answers it. After ANSWERS requests the server closes its socket and ends, so that the next
signing finds nobody there: a server that answers and then is gone. It writes its port to
DIR/port once it listens, logs each request's Content-Type to DIR/requests.log, and ends
after 120 s whatever happens.
"""
import http.server
import os
import subprocess
import sys
import threading

directory, answers = sys.argv[1], int(sys.argv[2])
key, cert = os.path.join(directory, "tsa-key.pem"), os.path.join(directory, "tsa-cert.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-sha256",
                "-subj", "/CN=Sellos de tiempo de prueba",
                "-addext", "keyUsage=critical,digitalSignature",
                "-addext", "extendedKeyUsage=critical,timeStamping",
                "-keyout", key, "-out", cert], check=True, capture_output=True)
config = os.path.join(directory, "tsa.cnf")
with open(config, "w") as out:
    out.write(f"""[ tsa ]
default_tsa = authority
[ authority ]
serial = {os.path.join(directory, "serial")}
signer_cert = {cert}
signer_key = {key}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
""")
with open(os.path.join(directory, "serial"), "w") as out:
    out.write("01\n")


class Authority(http.server.BaseHTTPRequestHandler):
    answered = 0

    def do_POST(self):
        Authority.answered += 1
        request = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(os.path.join(directory, "requests.log"), "a") as log:
            log.write(self.headers.get("Content-Type", "") + "\n")
        query, reply = os.path.join(directory, "q.tsq"), os.path.join(directory, "r.tsr")
        with open(query, "wb") as out:
            out.write(request)
        done = subprocess.run(["openssl", "ts", "-reply", "-config", config,
                               "-queryfile", query, "-out", reply], capture_output=True)
        body = open(reply, "rb").read() if done.returncode == 0 else b""
        self.send_response(200 if body else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
server.timeout = 1
with open(os.path.join(directory, "port.new"), "w") as out:
    out.write(str(server.server_address[1]))
os.rename(os.path.join(directory, "port.new"), os.path.join(directory, "port"))
threading.Timer(120, os._exit, [0]).start()
# handle_request also returns when its timeout passes without a request.
while Authority.answered < answers:
    server.handle_request()
server.server_close()
os._exit(0)
