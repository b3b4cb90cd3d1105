#!/usr/bin/env python3
"""A stand-in Hue bridge for the tests: HTTPS with a certificate openssl made, answering
pairing (POST /api: error 101 until the file `pressed` is in the folder, then the keys),
GET /auth/v1 (the application id in its header), and the CLIP API v2's entertainment
areas (the folder's areas.json, read at every request) with their start and stop. Each
request goes to requests.jsonl as one line: method, path, application key, body.

    bridge.py FOLDER CERT KEY PORT    prints "listening PORT" once it serves
"""
import http.server
import json
import os
import ssl
import sys
import threading

APPLICATION_KEY = "hvtestapplicationkey0123456789abcdef"
CLIENT_KEY = "00112233445566778899AABBCCDDEEFF"
APPLICATION_ID = "0d8b0f8e-4a1c-4a5e-9d52-5b4c1e2f3a4b"

folder, cert, key, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
lock = threading.Lock()


def log(entry):
    with lock, open(os.path.join(folder, "requests.jsonl"), "a") as f:
        f.write(json.dumps(entry) + "\n")


def areas():
    try:
        with open(os.path.join(folder, "areas.json")) as f:
            return json.load(f)
    except FileNotFoundError:
        return []


class Bridge(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode() if length else ""
        given = self.headers.get("hue-application-key", "")
        log({"method": self.command, "path": self.path, "key": given, "body": body})
        if self.command == "POST" and self.path == "/api":
            if not os.path.exists(os.path.join(folder, "pressed")):
                self.answer(200, [{"error": {"type": 101, "address": "",
                                             "description": "link button not pressed"}}])
            else:
                self.answer(200, [{"success": {"username": APPLICATION_KEY,
                                               "clientkey": CLIENT_KEY}}])
            return
        if given != APPLICATION_KEY:
            self.answer(403, {"errors": [{"description": "unauthorized user"}], "data": []})
            return
        if self.command == "GET" and self.path == "/auth/v1":
            self.answer(200, {}, [("hue-application-id", APPLICATION_ID)])
            return
        base = "/clip/v2/resource/entertainment_configuration"
        if self.command == "GET" and self.path == base:
            self.answer(200, {"errors": [], "data": areas()})
            return
        if self.command == "PUT" and self.path.startswith(base + "/"):
            rid = self.path[len(base) + 1:]
            self.answer(200, {"errors": [], "data": [
                {"rid": rid, "rtype": "entertainment_configuration"}]})
            return
        self.answer(404, {"errors": [{"description": "no such resource"}], "data": []})

    do_GET = do_POST = do_PUT = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Bridge)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("listening", server.server_address[1], flush=True)
server.serve_forever()
