#!/usr/bin/env bash
# Checks installer/sign-file.sh on a copy of a Windows program:
#   - a signature states the signing time it is given, and one certificate signs one program
#     to the same bytes twice;
#   - with a time-stamp server, osslsigncode asks that server (RFC 3161, over HTTP) and the
#     signature carries its time stamp. The server is local: openssl's own time-stamp
#     authority (openssl ts -reply) behind a small HTTP listener on 127.0.0.1; one that
#     cannot be reached fails the signing.
#   sign_file_test.sh SOURCE_DIR PROGRAM.exe
set -uo pipefail
source=$1 program=$2
sign=$source/installer/sign-file.sh
scratch=$(mktemp -d)
server_pid=
cleanup() { [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null; rm -rf "$scratch"; }
trap cleanup EXIT
failures=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }

openssl req -x509 -newkey rsa:2048 -nodes -days 30 -sha256 -subj "/CN=Firma de prueba" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$scratch/key.pem" -out "$scratch/cert.pem" >/dev/null 2>&1
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -sha256 -subj "/CN=Sellos de tiempo de prueba" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=critical,timeStamping" \
  -keyout "$scratch/tsa-key.pem" -out "$scratch/tsa-cert.pem" >/dev/null 2>&1

# The time of a signature as osslsigncode verify reports it.
signing_time() {
  osslsigncode verify -CAfile "$scratch/cert.pem" -in "$1" 2>&1 | sed -n 's/^[[:space:]]*Signing time: //p' | head -n 1
}
time=1700000000
cp "$program" "$scratch/one.exe"
cp "$program" "$scratch/two.exe"
"$sign" "$scratch/cert.pem" "$scratch/key.pem" "$time" "$scratch/one.exe"
sleep 1   # a signing time taken from the clock would differ now
"$sign" "$scratch/cert.pem" "$scratch/key.pem" "$time" "$scratch/two.exe"
got=$(signing_time "$scratch/one.exe")
[ "$got" = "Nov 14 22:13:20 2023 GMT" ] && pass "the signature states the given signing time" ||
  fail "signing time '$got', not Nov 14 22:13:20 2023 GMT"
cmp -s "$scratch/one.exe" "$scratch/two.exe" && pass "two signings give the same bytes" ||
  fail "two signings of one program differ"
osslsigncode verify -CAfile "$scratch/cert.pem" -in "$scratch/one.exe" 2>&1 | grep 'Timestamp is not available' >/dev/null &&
  pass "without a server the signature carries no time stamp" || fail "a time stamp without a server"

# The time-stamp authority: each POST body is a request; openssl answers it with a reply
# signed by the authority's certificate. The listener ends after 20 requests or 120 s.
cat >"$scratch/tsa.cnf" <<CNF
[ tsa ]
default_tsa = authority
[ authority ]
serial = $scratch/serial
signer_cert = $scratch/tsa-cert.pem
signer_key = $scratch/tsa-key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
CNF
echo 01 >"$scratch/serial"
python3 - "$scratch" <<'PY' &
import http.server, subprocess, sys, threading, os
scratch = sys.argv[1]
class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        request = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(os.path.join(scratch, "requests.log"), "a") as log:
            log.write(self.headers.get("Content-Type", "") + "\n")
        query, reply = os.path.join(scratch, "q.tsq"), os.path.join(scratch, "r.tsr")
        open(query, "wb").write(request)
        done = subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(scratch, "tsa.cnf"),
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
open(os.path.join(scratch, "port.new"), "w").write(str(server.server_address[1]))
os.rename(os.path.join(scratch, "port.new"), os.path.join(scratch, "port"))
threading.Timer(120, os._exit, [0]).start()
for _ in range(20):
    server.handle_request()
os._exit(0)
PY
server_pid=$!
for _ in $(seq 1 100); do [ -f "$scratch/port" ] && break; sleep 0.1; done
port=$(cat "$scratch/port" 2>/dev/null || true)
if [ -z "$port" ]; then
  fail "the local time-stamp authority did not start"
else
  cp "$program" "$scratch/stamped.exe"
  "$sign" "$scratch/cert.pem" "$scratch/key.pem" "$time" "http://127.0.0.1:$port/" "$scratch/stamped.exe" ||
    fail "signing with the time-stamp server failed"
  grep -x 'application/timestamp-query' "$scratch/requests.log" >/dev/null 2>&1 &&
    pass "signing asked the time-stamp server (RFC 3161 request)" || fail "the time-stamp server got no RFC 3161 request"
  verified=$(osslsigncode verify -CAfile "$scratch/cert.pem" -TSA-CAfile "$scratch/tsa-cert.pem" \
    -in "$scratch/stamped.exe" 2>&1)
  # osslsigncode 2.9 says "Timestamp time: ...", Debian 12's own 2.5 "The signature is timestamped: ...".
  grep -E 'Timestamp time:|The signature is timestamped:' >/dev/null <<<"$verified" &&
    pass "the signature carries the server's time stamp" ||
    fail "the signature carries no time stamp: $verified"
  grep 'Signature verification: ok' >/dev/null <<<"$verified" && pass "the time-stamped signature verifies" ||
    fail "the time-stamped signature does not verify: $verified"
fi

# A release whose server cannot be reached is not made without its time stamps.
cp "$program" "$scratch/unreached.exe"
if "$sign" "$scratch/cert.pem" "$scratch/key.pem" "$time" "http://127.0.0.1:9/" "$scratch/unreached.exe" 2>/dev/null; then
  fail "signing succeeded with an unreachable time-stamp server"
else
  pass "an unreachable time-stamp server fails the signing"
fi

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
