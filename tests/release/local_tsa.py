#!/usr/bin/env python3
"""An RFC 3161 time-stamp server on the loopback interface, for the signing
test: each POSTed query is answered by `openssl ts -reply` with the given
configuration. It writes the port it listens on to PORT_FILE and stops by
itself after LIFETIME seconds.

    local_tsa.py OPENSSL_TS_CONFIG PORT_FILE LIFETIME
"""
import http.server
import os
import subprocess
import sys
import tempfile
import time

# A query is a hash and a few fields: anything much larger is not one.
MAX_QUERY = 64 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    config = None

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        if not 0 < length <= MAX_QUERY:
            self.send_error(400, "bad query length")
            return
        query = self.rfile.read(length)
        with tempfile.TemporaryDirectory() as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            made = subprocess.run(
                ["openssl", "ts", "-reply", "-config", self.config,
                 "-queryfile", query_file, "-out", reply_file],
                capture_output=True, check=False)
            if made.returncode != 0:
                sys.stderr.write(made.stderr.decode(errors="replace"))
                self.send_error(500, "openssl ts -reply failed")
                return
            with open(reply_file, "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, format, *args):
        sys.stderr.write("local_tsa: " + format % args + "\n")


def main():
    config, port_file, lifetime = sys.argv[1], sys.argv[2], float(sys.argv[3])
    Handler.config = config
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    server.timeout = 0.5
    # Written whole, then renamed: the reader never sees half a number.
    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".part", port_file)
    deadline = time.monotonic() + lifetime
    while time.monotonic() < deadline:
        server.handle_request()
    server.server_close()


if __name__ == "__main__":
    main()
