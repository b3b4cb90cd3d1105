"""A real halovaned with its web view, a light client that speaks the line protocol,
and readers of the event stream and of the frame stream: what the web view's tests share. Every wait is bounded and
every server started is stopped (SIGTERM, then SIGKILL) when its test ends."""

import gzip
import http.client
import json
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HALOVANED = os.environ.get("HALOVANED", "")
# What runs a server built for another machine here (qemu-mipsel -L ...); empty for none.
EMULATOR = os.environ.get("HALOVANED_EMULATOR", "").split()

THREE_LIGHTS = (
    "light left 0 0 0.25 1\n"
    "light top 0.25 0 0.75 0.2\n"
    "light right 0.75 0 1 1\n"
)


def write_private(path, text, mode=0o600):
    """Writes a file for a secret, with `mode` whatever the umask says."""
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode), "w") as f:
        f.write(text)
    os.chmod(path, mode)


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def split_address(text):
    """'127.0.0.1:80' or '[::1]:80' as (host, port)."""
    host, _, port = text.rpartition(":")
    return host.strip("[]"), int(port)


class Server:
    """halovaned on a loopback port of its own, its web view where `http` says."""

    def __init__(self, config=THREE_LIGHTS, http="127.0.0.1:0", extra=(), prefix=(), env=None):
        """`prefix`: a command that runs the server's, such as one that changes its user;
        `env`: what its environment has besides the test's."""
        self.dir = tempfile.TemporaryDirectory(prefix="halovane-web-")
        self.config = os.path.join(self.dir.name, "lights.conf")
        with open(self.config, "w") as f:
            f.write(config)
        if prefix:  # a server of another user reads its file, and may not write its folder
            os.chmod(self.dir.name, 0o755)
        self.log_path = os.path.join(self.dir.name, "stderr")
        args = list(prefix) + EMULATOR + [HALOVANED, "--config", self.config, "--listen",
                                          "127.0.0.1:0"]
        if http is not None:
            args += ["--http", http]
        args += list(extra)
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=self.log, env=dict(os.environ, **(env or {})))
        self.out = ""
        self.port = None
        self.web = None
        self.status = None

    def start(self, want_web=True, timeout=20):
        """Waits for the banner; False when the server ended first."""
        def complete(prefix):
            at = self.out.find(prefix)
            return at >= 0 and "\n" in self.out[at:]

        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if complete("halovaned listening on ") and (
                    not want_web or complete("halovaned web view on ")):
                break
            ready, _, _ = select.select([self.process.stdout], [], [], 0.1)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096).decode()
                if not chunk:
                    return False
                self.out += chunk
        else:
            return False
        for line in self.out.splitlines():
            if line.startswith("halovaned listening on "):
                self.port = split_address(line.split()[-1])[1]
            if line.startswith("halovaned web view on "):
                url = line.split()[-1]
                self.web = split_address(url[len("http://"):].rstrip("/"))
        return self.port is not None and (self.web is not None or not want_web)

    def wait_exit(self, timeout=20):
        try:
            self.status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            pass
        return self.status

    def stop(self):
        """Ends the server with SIGTERM; its exit status (SIGKILL after 20 s: -9)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.status = self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.status = self.process.wait()
        else:
            self.status = self.process.returncode
        self.log.close()
        self.process.stdout.close()
        return self.status

    def stderr(self):
        with open(self.log_path) as f:
            return f.read()

    def wait_log(self, text, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.stderr():
                return True
            time.sleep(0.05)
        return text in self.stderr()

    def http(self, timeout=10, source=None):
        """A connection to the web view, from the loopback address `source` if given."""
        return http.client.HTTPConnection(self.web[0], self.web[1], timeout=timeout,
                                          source_address=(source, 0) if source else None)

    def get(self, path, method="GET", headers=None):
        """(status, headers as a dict of lower-case names, body), asked for as a browser
        asks, taking gzip; a gzipped body comes back unpacked."""
        c = self.http()
        try:
            c.request(method, path, headers=dict({"Accept-Encoding": "gzip, deflate"},
                                                 **(headers or {})))
            r = c.getresponse()
            body = r.read()
            got = {k.lower(): v for k, v in r.getheaders()}
            if body and got.get("content-encoding") == "gzip":
                body = gzip.decompress(body)
            return r.status, got, body
        finally:
            c.close()

    def state(self):
        status, _, body = self.get("/api/state")
        assert status == 200, status
        return json.loads(body)

    def cleanup(self):
        self.dir.cleanup()


def post(server, command, headers=None):
    """POST /api/command with JSON as the page sends it: (status, the answer parsed)."""
    c = server.http()
    try:
        c.request("POST", "/api/command", body=json.dumps(command).encode(),
                  headers=dict({"Content-Type": "application/json",
                                "Origin": "http://%s:%d" % server.web}, **(headers or {})))
        r = c.getresponse()
        return r.status, json.loads(r.read())
    finally:
        c.close()


def exchange(server, method, path, body=b"", headers=None):
    """(status, headers of lower-case names, body) of one request sent as given: a Host
    among `headers` stands in for the one http.client would send."""
    c = server.http()
    try:
        c.putrequest(method, path, skip_host="Host" in (headers or {}), skip_accept_encoding=True)
        for k, v in (headers or {}).items():
            c.putheader(k, v)
        if body or method in ("POST", "PUT"):
            c.putheader("Content-Length", str(len(body)))
        c.endheaders(body)
        r = c.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        c.close()


def bounded(what, predicate, timeout=20, step=0.05):
    """Waits until predicate(what()) holds; that value, or fails with the last one."""
    deadline = time.monotonic() + timeout
    value = None
    while time.monotonic() < deadline:
        value = what()
        if predicate(value):
            return value
        time.sleep(step)
    raise AssertionError("gave up waiting; last seen: %r" % (value,))


class LightClient:
    """A client of the light protocol: greets, sets its priority, sends frames."""

    def __init__(self, port, priority=None, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.file = self.sock.makefile("rb")
        self.send("HVL 2")
        assert self.line() == "HVL 2"
        count = int(self.line().split()[1])
        self.lights = [self.line().split()[1] for _ in range(count)]
        if priority is not None:
            self.send("PRIORITY %d" % priority)
            assert self.line() == "OK"

    def address(self):
        host, port = self.sock.getsockname()[:2]
        return "%s:%d" % (host, port)

    def send(self, line):
        self.sock.sendall(line.encode() + b"\n")

    def line(self):
        return self.file.readline().decode().rstrip("\n")

    def frame(self, colours, sync=True):
        """Sends one colour (r, g, b) per light; True when this client drives."""
        self.send("FRAME %d %s" % (1 if sync else 0,
                                    " ".join("%02x%02x%02x" % tuple(c) for c in colours)))
        reply = self.line()
        assert reply in ("OK 0", "OK 1"), reply
        return reply == "OK 1"

    def ping(self):
        """The round trip of one PING, in seconds."""
        start = time.monotonic()
        self.send("PING")
        assert self.line() == "OK"
        return time.monotonic() - start

    def close(self):
        self.file.close()
        self.sock.close()


class EventStream:
    """GET /api/events, read as a browser reads it."""

    def __init__(self, server, timeout=10, source=None):
        self.conn = server.http(timeout=timeout, source=source)
        self.conn.request("GET", "/api/events", headers={"Accept": "text/event-stream"})
        self.response = self.conn.getresponse()
        self.status = self.response.status
        self.headers = {k.lower(): v for k, v in self.response.getheaders()}

    def next(self, timeout=10):
        """The next event as (name, data as parsed JSON); None at the end of the stream."""
        self.conn.sock.settimeout(timeout)
        name, data = "message", []
        while True:
            raw = self.response.readline()
            if not raw:
                return None
            line = raw.decode().rstrip("\r\n")
            if line == "":
                if data:
                    return name, json.loads("\n".join(data))
                name = "message"
                continue
            if line.startswith(":"):
                continue
            field, _, value = line.partition(":")
            value = value[1:] if value.startswith(" ") else value
            if field == "event":
                name = value
            elif field == "data":
                data.append(value)

    def until(self, predicate, timeout):
        """Reads events until predicate(name, data) holds; that event, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            event = self.next(timeout=max(0.1, deadline - time.monotonic()))
            if event is None:
                return None
            if predicate(*event):
                return event
        return None

    def close(self):
        self.conn.close()


class FrameStream(EventStream):
    """GET /api/frames, read as the page reads it: records of an 8-byte head (lights,
    priority, a zero byte, milliseconds) and three bytes a light."""

    def __init__(self, server, timeout=10):
        self.conn = server.http(timeout=timeout)
        self.conn.request("GET", "/api/frames")
        self.response = self.conn.getresponse()
        self.status = self.response.status
        self.headers = {k.lower(): v for k, v in self.response.getheaders()}

    def next(self, timeout=10):
        """The next frame as ("frame", {"t", "priority", "colours": [[r, g, b], ...]});
        None at the end of the stream."""
        self.conn.sock.settimeout(timeout)
        head = self.response.read(8)
        if len(head) < 8:
            return None
        assert head[3] == 0, head
        count = head[0] | head[1] << 8
        body = self.response.read(3 * count)
        if len(body) < 3 * count:
            return None
        return "frame", {"t": int.from_bytes(head[4:8], "little") / 1000, "priority": head[2],
                         "colours": [list(body[i:i + 3]) for i in range(0, len(body), 3)]}


def main(module):
    """A test script's main: `--list` prints its cases one a line (for CTest), else they
    run, the server binary named by HALOVANED."""
    if sys.argv[1:] == ["--list"]:
        for suite in unittest.defaultTestLoader.loadTestsFromModule(module):
            for case in suite:
                print(case.id().split(".", 1)[1])
        sys.exit(0)
    if not os.access(os.environ.get("HALOVANED", ""), os.X_OK):
        sys.exit("HALOVANED must name the halovaned binary")
    unittest.main(module=module, verbosity=2)
