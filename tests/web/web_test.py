"""halovaned's web view through a real HTTP client (Python's http.client): the page and
its files, /api/state, the event stream, the errors, the allow list, and hostile
browsers while light clients go on being served.

    HALOVANED=build/halovaned /usr/bin/python3 tests/web/web_test.py [Class[.test]]
"""

import json
import os
import re
import socket
import statistics
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webtest import (EventStream, FrameStream, LightClient, Server,  # noqa: E402
                     THREE_LIGHTS, exchange, free_port, post, write_private)

POLICY = "default-src 'self'"


class ServerCase(unittest.TestCase):
    """One server per test, stopped at its end; a clean stop is part of passing."""

    config = THREE_LIGHTS
    http = "127.0.0.1:0"

    server_extra = ()

    def setUp(self):
        self.server = Server(self.config, self.http, extra=self.server_extra)
        self.addCleanup(self.server.cleanup)
        self.clients = []
        started = self.server.start()
        if not started:
            self.server.stop()
            self.fail("the server did not start:\n" + self.server.stderr())

    def tearDown(self):
        for c in self.clients:
            c.close()
        status = self.server.stop()
        self.assertEqual(status, 0, "exit status; its log:\n" + self.server.stderr())

    def client(self, priority=None):
        c = LightClient(self.server.port, priority)
        self.clients.append(c)
        return c

    def assertSecured(self, headers, what):
        self.assertIn(POLICY, headers.get("content-security-policy", ""), what)
        self.assertNotIn("'unsafe-inline'", headers.get("content-security-policy", ""), what)
        self.assertEqual(headers.get("x-content-type-options"), "nosniff", what)
        self.assertNotIn("access-control-allow-origin", headers, what)


def raw_exchange(address, data, timeout=15, source=None):
    """Sends raw bytes (from the address `source`) and reads until the server closes or
    the time runs out: (reply, closed)."""
    s = socket.create_connection(address, timeout=timeout,
                                 source_address=(source, 0) if source else None)
    try:
        try:
            s.sendall(data)
            s.shutdown(socket.SHUT_WR)
        except OSError:
            pass  # closed before all of it went: what came back says the rest
        got = b""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            s.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                return got, False
            except (ConnectionResetError, OSError):
                return got, True
            if not chunk:
                return got, True
            got += chunk
        return got, False
    finally:
        s.close()


def answers(reply):
    """The HTTP answers in raw bytes, in order: (status, [(name lower-case, value)], body).
    Bodies are taken by their Content-Length; what cannot be parsed ends the list."""
    found = []
    while reply:
        head, sep, rest = reply.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        first = lines[0].split()
        if not sep or len(first) < 2 or not first[0].startswith("HTTP/"):
            break
        headers = [(k.strip().lower(), v.strip()) for k, _, v in
                   (line.partition(":") for line in lines[1:])]
        length = int(dict(headers).get("content-length", "0"))
        found.append((int(first[1]), headers, rest[:length]))
        reply = rest[length:]
    return found


SECURITY_HEADERS = ("content-security-policy", "x-content-type-options", "referrer-policy")


def status_of(reply):
    first = reply.split(b"\r\n", 1)[0].split()
    return int(first[1]) if len(first) >= 2 and first[0].startswith(b"HTTP/") else None


class StateTest(ServerCase):
    def setUp(self):
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.addCleanup(self.udp.close)
        self.config = THREE_LIGHTS + (
            "device strip ddp 127.0.0.1:%d\n"
            "device gone opc 127.0.0.1:%d\n" % (self.udp.getsockname()[1], free_port()))
        super().setUp()

    def test_lights_clients_and_devices(self):
        driver = self.client(priority=50)
        waiting = self.client(priority=200)
        red, green = [(255, 0, 0), (0, 255, 0), (0, 0, 255)], [(1, 2, 3)] * 3

        # Until the once-a-second look has seen both clients sending.
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            self.assertTrue(driver.frame(red))
            self.assertFalse(waiting.frame(green))
            state = self.server.state()
            if len(state["clients"]) == 2 and all(f > 0 for f in state["web"]["clientFps"]):
                break
            time.sleep(0.05)

        self.assertEqual([(l["name"], l["region"], l["colour"]) for l in state["lights"]],
                         [("left", [0, 0, 0.25, 1], [255, 0, 0]),
                          ("top", [0.25, 0, 0.75, 0.2], [0, 255, 0]),
                          ("right", [0.75, 0, 1, 1], [0, 0, 255])])
        clients = {c["address"]: dict(c, fps=f)
                   for c, f in zip(state["clients"], state["web"]["clientFps"])}
        self.assertEqual(set(clients), {driver.address(), waiting.address()})
        self.assertEqual((clients[driver.address()]["priority"], clients[driver.address()]["driving"]),
                         (50, True))
        self.assertEqual((clients[waiting.address()]["priority"],
                          clients[waiting.address()]["driving"]), (200, False))
        self.assertGreater(clients[driver.address()]["fps"], 0)
        self.assertEqual(state["server"]["address"], "127.0.0.1:%d" % self.server.port)
        self.assertGreater(state["web"]["fps"], 0)

        devices = {d["name"]: d for d in state["devices"]}
        self.assertEqual((devices["strip"]["type"], devices["strip"]["failing"]), ("ddp", False))
        self.assertTrue(devices["strip"]["state"].startswith("sending to 127.0.0.1:"),
                        devices["strip"])
        # Nothing listens where the OPC device connects: refused, retried, kept as the error.
        deadline = time.monotonic() + 15
        while not devices["gone"]["failing"] and time.monotonic() < deadline:
            time.sleep(0.1)
            devices = {d["name"]: d for d in self.server.state()["devices"]}
        self.assertTrue(devices["gone"]["failing"], devices["gone"])
        self.assertIn("cannot connect to 127.0.0.1:", devices["gone"]["state"])
        self.assertEqual(devices["gone"]["lastError"], devices["gone"]["state"])

    def test_without_a_driver_the_colours_are_null_and_the_state_is_read_only(self):
        state = self.server.state()
        self.assertEqual([l["colour"] for l in state["lights"]], [None] * 3)
        self.assertEqual(state["clients"], [])
        status, headers, _ = self.server.get("/api/state")
        self.assertEqual(headers.get("content-type"), "application/json")
        self.assertEqual(headers.get("cache-control"), "no-store")
        self.assertSecured(headers, "/api/state")
        status, headers, _ = self.server.get("/api/state", method="POST")
        self.assertEqual((status, headers.get("allow")), (405, "GET, HEAD"))


class PageTest(ServerCase):
    ASSETS = {"/": "text/html", "/app.css": "text/css", "/app.js": "text/javascript"}

    def test_page_and_its_files_are_served_from_the_binary_alone(self):
        bodies = {}
        for path, type_ in self.ASSETS.items():
            status, headers, body = self.server.get(path)
            self.assertEqual(status, 200, path)
            self.assertTrue(headers["content-type"].startswith(type_), headers)
            self.assertSecured(headers, path)
            bodies[path] = body.decode()
            # Nothing from elsewhere: the page works on a LAN without the internet.
            self.assertNotRegex(bodies[path], r"(?i)(https?:)?//[a-z0-9.-]+\.[a-z]{2,}/", path)
            # Kept compressed: sent so to whoever takes gzip, refused to whoever does not.
            self.assertEqual(headers["content-encoding"], "gzip", path)
            self.assertEqual(headers["vary"], "Accept-Encoding", path)
            status, headers, body = self.server.get(path, method="HEAD")
            self.assertEqual((status, body), (200, b""), path)
            self.assertSecured(headers, "HEAD " + path)
            for refusing in ("identity", "gzip;q=0, deflate"):
                status, headers, body = self.server.get(path, headers={
                    "Accept-Encoding": refusing})
                self.assertEqual(status, 406, (path, refusing))
                self.assertIn(b"gzip-compressed", body)
                self.assertSecured(headers, refusing + " " + path)
        page = bodies["/"]
        self.assertIn('<script src="/app.js" defer></script>', page)
        self.assertIn('href="/app.css"', page)
        # The policy allows no inline script: every script of the page is a file.
        self.assertEqual(page.count("<script"), page.count("<script src="))
        self.assertIn("/api/events", bodies["/app.js"])

    def test_bad_requests_get_4xx_with_the_same_headers(self):
        cases = [("GET", "/nope", 404), ("GET", "/index.html", 404), ("GET", "/api", 404),
                 ("GET", "/api/state/x", 404), ("GET", "/../etc/passwd", 404),
                 ("POST", "/", 405), ("PUT", "/api/state", 405), ("DELETE", "/", 405),
                 ("OPTIONS", "/", 405), ("PATCH", "/api/events", 405), ("BREW", "/", 405)]
        for method, path, want in cases:
            with self.subTest(method=method, path=path):
                status, headers, _ = self.server.get(path, method=method)
                self.assertEqual(status, want)
                self.assertSecured(headers, method + " " + path)
                if want == 405:
                    self.assertEqual(headers.get("allow"), "GET, HEAD")

    def test_malformed_requests_are_refused_and_nothing_stays_open(self):
        web = self.server.web
        refused = [
            b"GET / HTTP/1.1\r\n\r\n",  # no Host
            b"GET / HTTP/1.1\r\nNoColonHere\r\n\r\n",
            b"GET /\r\n\r\n",
            b"GET / HTTP/1.1 extra\r\nHost: 127.0.0.1\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -5\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
            b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n",
            b"GET / HTTP/1.1\r\nhost: 127.0.0.1\r\nHOST: 127.0.0.1\r\n\r\n",
        ]
        for data in refused:
            with self.subTest(request=data):
                reply, closed = raw_exchange(web, data)
                self.assertEqual(status_of(reply), 400, reply[:200])
                self.assertTrue(closed)
        # What is no HTTP request line at all the library closes at once, unanswered, or
        # at the latest when the connection times out.
        for data in [b"GARBAGE\r\n\r\n", b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03",
                     b"\x00\x01\x02 \xff\r\n\r\n",
                     b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"]:
            with self.subTest(request=data):
                reply, closed = raw_exchange(web, data, timeout=30)
                self.assertTrue(closed)
                self.assertIn(status_of(reply), (None, 400), reply[:200])
        status, _, _ = self.server.get("/")
        self.assertEqual(status, 200)

    def test_every_request_gets_one_answer_with_the_headers_once(self):
        """The library's own refusals too, and a GET with a body, which is read and
        answered; the connection then serves the next request."""
        host = b"Host: 127.0.0.1\r\n"
        cases = [
            (b"GET / HTTP/1.1\r\n\r\n", 400),  # no Host: the library's answer
            (b"GET / HTTP/1.1\r\n" + host + b"Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400),
            (b"GET / HTTP/1.1\r\n" + host + b"X-Big: " + b"a" * 40000 + b"\r\n\r\n", 431),
            (b"GET / HTTP/2.0\r\n" + host + b"\r\n", 505),
            (b"GET /api/state HTTP/1.1\r\n" + host + b"Content-Length: 5\r\n\r\nhello", 200),
            (b"GET / HTTP/1.1\r\n" + host + b"Transfer-Encoding: chunked\r\n\r\n"
             b"3\r\nabc\r\n0\r\n\r\n", 200),
            (b"POST / HTTP/1.1\r\n" + host + b"Content-Length: 3\r\n\r\nabc", 405),
            (b"PUT /api/state HTTP/1.1\r\n" + host + b"Content-Length: 3\r\n\r\nabc", 405),
        ]
        self.check_one_answer_each(cases)

    @unittest.expectedFailure
    def test_a_malformed_length_is_answered_twice_by_the_library(self):
        """libmicrohttpd 0.9.75 writes the head of its answer to a malformed or too
        large Content-Length twice: a fault of the library, kept here so that it shows."""
        host = b"Host: 127.0.0.1\r\n"
        self.check_one_answer_each([
            (b"GET / HTTP/1.1\r\n" + host + b"Content-Length: x\r\n\r\n", 400)])

    def check_one_answer_each(self, cases):
        host = b"Host: 127.0.0.1\r\n"
        follow = b"GET /app.css HTTP/1.1\r\n" + host + b"Connection: close\r\n\r\n"
        for data, want in cases:
            with self.subTest(request=data[:60], status=want):
                reply, _ = raw_exchange(self.server.web, data + (follow if want < 300 else b""))
                got = answers(reply)
                self.assertTrue(got, reply[:300])
                status, headers, _ = got[0]
                self.assertEqual(status, want, reply[:300])
                names = [k for k, _ in headers]
                for name in SECURITY_HEADERS:
                    self.assertEqual(names.count(name), 1, (name, headers))
                # One answer to the request; the one request after it answered as well.
                self.assertEqual([a[0] for a in got], [want, 200] if want < 300 else [want],
                                 reply[:600])
                self.assertEqual(len(re.findall(rb"HTTP/1\.[01] [0-9]{3} ", reply)), len(got), reply[:600])

    def test_a_huge_header_is_refused(self):
        s = socket.create_connection(self.server.web, timeout=15)
        try:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Huge: ")
            sent = 0
            try:
                while sent < 1 << 20:
                    sent += s.send(b"a" * 65536)
                s.sendall(b"\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                pass  # refused before all of it went
            reply = s.recv(4096)
        finally:
            s.close()
        self.assertEqual(status_of(reply), 431, reply[:200])
        status, _, _ = self.server.get("/api/state")
        self.assertEqual(status, 200)


class EventsTest(ServerCase):
    config = THREE_LIGHTS + "allow 127.0.0.0/8\n"  # one address may hold 16 connections

    def test_the_frame_stream_follows_the_colours_at_most_25_times_a_second(self):
        events = EventStream(self.server)
        self.addCleanup(events.close)
        self.assertEqual(events.status, 200)
        self.assertEqual(events.headers.get("content-type"), "text/event-stream")
        self.assertSecured(events.headers, "/api/events")
        name, status = events.next()
        self.assertEqual(name, "status")
        self.assertEqual(status["clients"], [])
        stream = FrameStream(self.server)
        self.addCleanup(stream.close)
        self.assertEqual(stream.status, 200)
        self.assertEqual(stream.headers.get("content-type"), "application/octet-stream")
        self.assertSecured(stream.headers, "/api/frames")

        driver = self.client()
        frames = 0
        start = time.monotonic()
        # 100 frames a second for two seconds, each a new colour; the reader counts.
        reader_done = threading.Event()
        seen = []

        def read():
            while not reader_done.is_set():
                event = stream.next(timeout=5)
                if event is None:
                    return
                seen.append((time.monotonic(), event))

        reader = threading.Thread(target=read)
        reader.start()
        try:
            while time.monotonic() - start < 2:
                frames += 1
                driver.frame([(frames % 256, 0, 0), (0, frames % 256, 0), (0, 0, 1)])
                time.sleep(0.01)
            elapsed = time.monotonic() - start
            last = [[frames % 256, 0, 0], [0, frames % 256, 0], [0, 0, 1]]
            # The newest frame comes too, once it is due, though no frame follows it.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and not any(
                    e[1][1]["colours"] == last for e in seen):
                time.sleep(0.02)
        finally:
            reader_done.set()
            reader.join(20)
        in_window = [e for e in seen if e[0] - start <= elapsed]
        print("\n%d frames sent in %.2f s, %d frames streamed in that time" %
              (frames, elapsed, len(in_window)))
        self.assertGreater(frames, 30 * elapsed, "the client sent too slowly to tell")
        self.assertGreaterEqual(len(in_window), 5)
        self.assertLessEqual(len(in_window), 25 * elapsed + 3)
        self.assertEqual(seen[-1][1][1]["colours"], last)
        self.assertEqual(seen[-1][1][1]["priority"], 128)
        times = [e[1][1]["t"] for e in seen]
        self.assertEqual(times, sorted(times))
        # The event stream carries the status, never a frame.
        status = events.until(lambda name, data: name != "status" or data["clients"], 5)
        self.assertIsNotNone(status, "the status shows the driver")
        self.assertEqual(status[0], "status")

    def test_at_most_16_streams_and_a_closed_one_makes_room(self):
        streams = []
        try:
            for i in range(16):
                s = EventStream(self.server, source="127.0.0.2")
                streams.append(s)
                self.assertEqual(s.status, 200, i)
                self.assertEqual(s.next()[0], "status")
            extra = EventStream(self.server, source="127.0.0.3")
            self.assertEqual(extra.status, 503)
            self.assertSecured(extra.headers, "the 17th stream")
            extra.close()
            # Each of 16 browsers has its frame stream as well.
            frames = FrameStream(self.server)
            streams.append(frames)
            self.assertEqual(frames.status, 200)
            status = self.server.state()["web"]["streams"]
            self.assertEqual(status, 16)
            streams.remove(frames)
            frames.close()
            streams.pop().close()
            # The server notices a closed stream when it next has something for it.
            deadline = time.monotonic() + 10
            while True:
                again = EventStream(self.server)
                if again.status == 200 or time.monotonic() > deadline:
                    break
                again.close()
                time.sleep(0.2)
            streams.append(again)
            self.assertEqual(again.status, 200)
        finally:
            for s in streams:
                s.close()


def many_lights(count):
    """`count` lights side by side along the top, and room for silent clients."""
    width = 1.0 / count
    return "".join("light l%d %.6f 0 %.6f 0.2\n" % (i, i * width, (i + 1) * width)
                   for i in range(count)) + "idle-timeout 300\n"


class BigStripTest(ServerCase):
    """The most lights there are: 2048 in the state and in each streamed frame."""

    config = many_lights(2048)

    def test_every_light_in_the_state_and_in_one_record_a_frame(self):
        stream = FrameStream(self.server)
        self.addCleanup(stream.close)
        colours = [((i * 7) % 256, (i >> 3) % 256, (255 - i) % 256) for i in range(2048)]
        self.client().frame(colours)
        event = stream.next(20)
        self.assertIsNotNone(event, "no frame")
        self.assertEqual(event[1]["colours"], [list(c) for c in colours])
        state = self.server.state()
        self.assertEqual(len(state["lights"]), 2048)
        self.assertEqual([l["colour"] for l in state["lights"]], [list(c) for c in colours])


class HostileTest(ServerCase):
    """Browsers that misbehave hold up neither the light clients nor the output."""

    config = many_lights(256)  # large frames, so a stalled stream fills up soon

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.server.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def round_trips(self, client, count=40):
        times = []
        for i in range(count):
            times.append(client.ping())
            client.frame([(i, 0, 0)] * 256)
            time.sleep(0.01)
        return times

    def test_light_clients_are_served_as_before_while_browsers_misbehave(self):
        # One client drives the lights all along; the other one's round trips are timed.
        feeder = self.client(priority=10)
        measured = self.client(priority=100)
        stop_feeding = threading.Event()

        def feed():
            n = 0
            while not stop_feeding.is_set():
                n += 1
                feeder.frame([(n % 256, 7, 9)] * 256)
                time.sleep(0.02)

        feeding = threading.Thread(target=feed)
        feeding.start()
        self.addCleanup(feeding.join, 30)
        self.addCleanup(stop_feeding.set)
        before = self.round_trips(measured)

        # A stream that never reads, from a socket that takes little.
        stalled = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(stalled.close)
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.connect(self.server.web)
        stalled.sendall(b"GET /api/frames HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        # 100 connections that say nothing: beyond the cap they are closed at once.
        idle = []
        for _ in range(100):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.connect(self.server.web)
            idle.append(s)
        # And all the while malformed requests and 1 MiB headers, one after another.
        stop = threading.Event()

        def hostile():
            n = 0
            while not stop.is_set():
                try:
                    s = socket.create_connection(self.server.web, timeout=5)
                    if n % 2:
                        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Huge: " + b"a" * (1 << 20))
                    else:
                        s.sendall(b"\x00GARBAGE / HTTP/7\r\n\r\n")
                    s.close()
                except OSError:
                    pass
                n += 1
                time.sleep(0.005)

        flood = threading.Thread(target=hostile)
        flood.start()
        try:
            during = self.round_trips(measured)
        finally:
            stop.set()
            flood.join(30)
        print("\nlight client round trip, median and max, ms: before %.2f %.2f, during %.2f %.2f"
              % (statistics.median(before) * 1e3, max(before) * 1e3,
                 statistics.median(during) * 1e3, max(during) * 1e3))
        self.assertLess(max(during), 2.5)

        # The idle connections are let go, the stalled stream too, and the page is served;
        # all the while the server waits, it does not spin.
        cpu_before, wall_before = self.cpu_seconds(), time.monotonic()
        deadline = time.monotonic() + 40
        closed = 0
        for s in idle:
            s.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                closed += s.recv(1) == b""
            except ConnectionResetError:
                closed += 1
            except socket.timeout:
                pass
            s.close()
        self.assertEqual(closed, len(idle))
        self.assertTrue(self.server.wait_log("stopped reading its event stream; dropped", 60),
                        self.server.stderr())
        wall = time.monotonic() - wall_before
        self.assertLess(self.cpu_seconds() - cpu_before, wall / 2, "over %.1f s" % wall)
        status, _, _ = self.server.get("/")
        self.assertEqual(status, 200)
        self.assertGreater(self.server.state()["web"]["fps"], 10)


TOKEN = "tok-3f9a1c77e2"


class SafetyTest(ServerCase):
    """The page can change things, so a request from elsewhere must not: refusals for
    the wrong method, type, origin, host, token and size, each answered as JSON with its
    status, the lights as they were and the token nowhere in the log or the state."""

    http = "127.0.0.1:0"

    def setUp(self):
        self.token_dir = tempfile.TemporaryDirectory(prefix="halovane-token-")
        self.addCleanup(self.token_dir.cleanup)
        write_private(os.path.join(self.token_dir.name, "token"), TOKEN + "\n")
        self.config = THREE_LIGHTS + "http-names lights.example.org\nhttp-token %s\n" % (
            os.path.join(self.token_dir.name, "token"))
        super().setUp()

    def send(self, method, path, body=b"", headers=None):
        return exchange(self.server, method, path, body, headers)

    def lights_state(self):
        state = self.server.state()
        state.pop("web")
        return state

    def test_refusals(self):
        origin = "http://%s:%d" % self.server.web
        own = {"Content-Type": "application/json", "Origin": origin,
               "Authorization": "Bearer " + TOKEN}
        off = b'{"command":"off"}'

        def but(**changes):
            h = dict(own)
            for k, v in changes.items():
                k = k.replace("_", "-")
                if v is None:
                    h.pop(k, None)
                else:
                    h[k] = v
            return h

        cases = [
            ("GET", b"", own, 405),
            ("PUT", off, own, 405),
            ("POST", off, but(Content_Type="text/plain"), 415),
            ("POST", b"command=off", but(Content_Type="application/x-www-form-urlencoded"), 415),
            ("POST", off, but(Content_Type="multipart/form-data; boundary=x"), 415),
            ("POST", off, but(Content_Type=None), 415),
            ("POST", off, but(Origin="http://evil.example"), 403),
            ("POST", off, but(Origin="null"), 403),
            ("POST", off, but(Origin="http://127.0.0.1:1"), 403),
            ("POST", off, but(Host="evil.example", Origin="http://evil.example"), 421),
            ("POST", off, but(Authorization=None), 403),
            ("POST", off, but(Authorization="Bearer wrong"), 403),
            ("POST", off, but(Authorization="Basic " + TOKEN), 403),
            ("POST", b"x" * (16 * 1024 + 1), own, 413),
            ("POST", b"{" + b" " * (16 * 1024) + b"}", own, 413),
            ("POST", b"{not json", own, 400),
            ("POST", b'{"command":"explode"}', own, 400),
            ("POST", b'{"command":"brightness","percent":101}', own, 400),
            ("POST", b'{"command":"colour","rgb":"zz0000"}', own, 400),
        ]
        before = self.lights_state()
        for method, body, headers, want in cases:
            with self.subTest(method=method, body=body[:40], headers=headers):
                status, got, answer = self.send(method, "/api/command", body, headers)
                self.assertEqual(status, want, answer[:200])
                self.assertEqual(got.get("content-type"), "application/json")
                self.assertTrue(json.loads(answer)["error"])
                self.assertSecured(got, "refusal %d" % want)
        # Without an Origin (not a browser's request) the other checks still hold.
        status, _, answer = self.send("POST", "/api/command", off, but(Origin=None,
                                                                      Authorization=None))
        self.assertEqual((status, json.loads(answer)["token"]), (403, "needed"))
        self.assertEqual(self.lights_state(), before)
        self.assertNotIn(TOKEN, self.server.stderr())
        state = self.server.state()
        self.assertNotIn(TOKEN, json.dumps(state))
        self.assertIs(state["web"]["token"], True)

    def test_the_origin_without_regard_to_case_and_chunked_bodies_over_the_limits(self):
        host = "%s:%d" % self.server.web
        status, state = post(self.server, {"command": "off"},
                             {"Authorization": "Bearer " + TOKEN, "Origin": "HTTP://" + host})
        self.assertEqual((status, state.get("power")), (200, False), state)
        before = self.lights_state()
        head = ("POST /api/command HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n"
                "Authorization: Bearer %s\r\nTransfer-Encoding: chunked\r\n\r\n" % (host, TOKEN))

        def chunks(body):
            return b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 4096]), body[i:i + 4096])
                            for i in range(0, len(body), 4096)) + b"0\r\n\r\n"

        # A command padded to 17 KiB: refused whole, nothing done.
        with socket.create_connection(self.server.web, timeout=15) as s:
            s.sendall(head.encode() + chunks(b'{"command":"on"' + b" " * (17 * 1024) + b"}"))
            self.assertEqual(status_of(s.recv(4096)), 413)
        self.assertEqual(self.lights_state(), before)
        # Over 1 MiB beyond the limit the connection is cut before all of it is read.
        s = socket.create_connection(self.server.web, timeout=15)
        sent = 0
        try:
            s.sendall(head.encode())
            piece = chunks(b"x" * (1 << 16))[:-5]  # no last chunk
            while sent < 64 << 20:
                s.sendall(piece)
                sent += len(piece)
        except OSError:
            pass
        finally:
            s.close()
        self.assertLess(sent, 64 << 20, "read to the end")
        self.assertEqual(self.lights_state(), before)

    def test_foreign_host_names_read_nothing(self):
        for host, want in [("evil.example", 421), ("lights.example.org", 200),
                           ("LIGHTS.example.org:8080", 200), ("localhost", 200),
                           ("%s.local" % socket.gethostname(), 200), ("[::1]:80", 200),
                           ("[::1]x80", 421), ("127.0.0.1.evil.example", 421)]:
            for path in ("/", "/api/state", "/api/events"):
                with self.subTest(host=host, path=path):
                    method = "HEAD" if path == "/api/events" else "GET"
                    status, headers, body = self.send(method, path, headers={"Host": host})
                    self.assertEqual(status, want, body[:200])
                    self.assertSecured(headers, host)
                    if want == 421 and method == "GET":
                        self.assertIn("http-names", json.loads(body)["error"])


def last_record(path, timeout=10):
    """The colours of the newest line of the record once one is there, by light name."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(path) as f:
            lines = [l for l in f.read().splitlines() if l.endswith("}")]
        if lines:
            return json.loads(lines[-1])["lights"]
        time.sleep(0.05)
    return None


def record_until(path, predicate, timeout=10):
    """Waits for a record line whose lights satisfy `predicate`; those lights, or the last."""
    deadline = time.monotonic() + timeout
    lights = None
    while time.monotonic() < deadline:
        lights = last_record(path, timeout=max(0.1, deadline - time.monotonic()))
        if lights and predicate(lights):
            return lights
        time.sleep(0.05)
    return lights


def state_until(server, predicate, timeout=10):
    deadline = time.monotonic() + timeout
    state = server.state()
    while not predicate(state) and time.monotonic() < deadline:
        time.sleep(0.05)
        state = server.state()
    return state


class TokenReloadTest(ServerCase):
    """A reload takes the token file as it is now, or is refused with the reason and the
    running token stays: never the old token kept without a word."""

    def setUp(self):
        self.token_dir = tempfile.TemporaryDirectory(prefix="halovane-token-")
        self.addCleanup(self.token_dir.cleanup)
        self.token = os.path.join(self.token_dir.name, "token")
        write_private(self.token, "first-token\n")
        self.config = THREE_LIGHTS + "http-token %s\n" % self.token
        super().setUp()

    def with_token(self, command, token):
        return post(self.server, command,
                    {"Authorization": "Bearer " + token} if token else {})[0]

    def test_a_reload_applies_the_token_file_or_says_why_not(self):
        def remove():
            if os.path.lexists(self.token):
                os.unlink(self.token)

        def replace(text, mode=0o600):
            remove()
            write_private(self.token, text, mode)

        def fifo():
            remove()
            os.mkfifo(self.token, 0o600)

        def no_token_line():
            with open(self.server.config, "w") as f:
                f.write(THREE_LIGHTS)

        # What is done, the reload's status and what its refusal says, the token that
        # works after it (None: none is needed) and one that does not.
        cases = [
            (lambda: replace("second-token\n"), 200, "", "second-token", "first-token"),
            (lambda: os.chmod(self.token, 0o644), 403, "may be read by anyone",
             "second-token", "first-token"),
            (lambda: os.chmod(self.token, 0o602), 403, "may be changed by anyone",
             "second-token", "first-token"),
            (lambda: replace("\n"), 403, "holds no token", "second-token", ""),
            (remove, 403, "cannot be read", "second-token", ""),
            (fifo, 403, "is a FIFO", "second-token", ""),
            (lambda: replace("third-token\n"), 200, "", "third-token", "second-token"),
            (no_token_line, 200, "", None, None),
        ]
        running = "first-token"
        for change, want, why, works, refused in cases:
            with self.subTest(want=want, why=why, works=works):
                current = self.server.state()["web"]["token"]
                change()
                status, answer = post(self.server, {"command": "reload"},
                                      {"Authorization": "Bearer " + running})
                running = works
                if want == 200:
                    self.assertEqual(status, 200, answer)
                else:
                    self.assertEqual(status, 403, answer)
                    self.assertIn("http-token: %s: " % self.token, answer["error"])
                    self.assertIn(why, answer["error"])
                self.assertEqual(self.with_token({"command": "status"}, works), 200)
                if refused is not None:
                    self.assertEqual(self.with_token({"command": "status"}, refused), 403)
                self.assertEqual(self.server.state()["web"]["token"],
                                 works is not None if want == 200 else current)
        for token in ("first-token", "second-token", "third-token"):
            self.assertNotIn(token, self.server.stderr())


class CommandTest(ServerCase):
    """Commands through the real control core: each answered with the new state, seen
    in the record and in every open event stream."""

    def setUp(self):
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.addCleanup(self.udp.close)
        self.config = THREE_LIGHTS + "fade 0\ndevice strip ddp 127.0.0.1:%d\n" % (
            self.udp.getsockname()[1])
        self.record_dir = tempfile.TemporaryDirectory(prefix="halovane-record-")
        self.addCleanup(self.record_dir.cleanup)
        self.record = os.path.join(self.record_dir.name, "record")
        self.server_extra = ["--record", self.record]
        super().setUp()

    def test_each_command_changes_the_state_and_the_lights(self):
        status, state = post(self.server, {"command": "colour", "rgb": "ff8800",
                                           "priority": 64, "seconds": 0})
        self.assertEqual(status, 200, state)
        self.assertEqual(len(state["lights"]), 3)
        colour = [s for s in state["sources"] if s["kind"] == "colour"]
        self.assertEqual([(s["name"], s["priority"]) for s in colour], [("ff8800", 64)])
        lights = record_until(self.record, lambda l: l["top"] == [255, 136, 0])
        self.assertEqual(lights, {"left": [255, 136, 0], "top": [255, 136, 0],
                                  "right": [255, 136, 0]})
        self.assertEqual(state_until(self.server, lambda s: s["winner"] == "colour")["winner"],
                         "colour")

        status, state = post(self.server, {"command": "brightness", "percent": 40})
        self.assertEqual((status, state["brightness"]), (200, 40))
        self.assertEqual(record_until(self.record, lambda l: l["top"] == [102, 54, 0])["top"],
                         [102, 54, 0])

        status, state = post(self.server, {"command": "off"})
        self.assertEqual((status, state["power"]), (200, False))
        self.assertEqual(record_until(self.record, lambda l: l["top"] == [0, 0, 0])["top"],
                         [0, 0, 0])
        status, state = post(self.server, {"command": "toggle"})
        self.assertEqual((status, state["power"]), (200, True))

        status, state = post(self.server, {"command": "device", "name": "strip",
                                           "enabled": False})
        self.assertEqual(status, 200, state)
        self.assertEqual([d["enabled"] for d in state["devices"]], [False])
        status, answer = post(self.server, {"command": "device", "name": "nope",
                                            "enabled": False})
        self.assertEqual(status, 400, answer)
        self.assertIn("nope", answer["error"])

        effect = state["effects"][0]
        status, state = post(self.server, {"command": "effect", "name": effect["name"],
                                           "priority": 50, "seconds": 30})
        self.assertEqual(status, 200, state)
        mine = [s for s in state["sources"] if s["kind"] == "effect"]
        self.assertEqual((mine[0]["name"], mine[0]["priority"]), (effect["name"], 50))
        self.assertGreater(mine[0]["secondsLeft"], 25)

        status, state = post(self.server, {"command": "clear"})
        self.assertEqual(status, 200, state)
        self.assertEqual([s for s in state["sources"] if s["kind"] in ("colour", "effect")], [])
        status, state = post(self.server, {"command": "reload"})
        self.assertEqual(status, 200, state)
        # A lights file that does not load is refused, and the old one stays.
        with open(self.server.config, "a") as f:
            f.write("light broken\n")
        status, answer = post(self.server, {"command": "reload"})
        self.assertEqual(status, 403, answer)
        self.assertIn("lights.conf:6:", answer["error"])
        self.assertEqual(len(self.server.state()["lights"]), 3)
        status, state = post(self.server, {"command": "status"})
        self.assertEqual((status, state["brightness"], state["power"]), (200, 40, True))

    def test_an_open_page_hears_of_a_change_at_once(self):
        """Sooner than the status of every second: the change comes just after the
        first status, which would keep the next for a second."""
        streams = [EventStream(self.server) for _ in range(2)]
        try:
            for s in streams:
                self.assertEqual(s.next()[0], "status")
            sent = time.monotonic()
            status, _ = post(self.server, {"command": "brightness", "percent": 25})
            self.assertEqual(status, 200)
            late = []
            for s in streams:
                event = s.until(lambda name, data: name == "status" and data["brightness"] == 25,
                                timeout=3)
                self.assertIsNotNone(event, "no status with the new brightness")
                late.append(time.monotonic() - sent)
            print("\na change reached the two streams after %s ms" %
                  " and ".join("%.0f" % (t * 1e3) for t in late))
            self.assertLess(max(late), 0.6)
        finally:
            for s in streams:
                s.close()


class LimitTest(ServerCase):
    """The web view answers again as soon as it can: when connections free after the
    connection limit was reached, and when descriptors are back after the process ran
    out of them. The bounds are well under the 5 s after which a connection without a
    whole request is closed anyway."""

    config = THREE_LIGHTS + "allow 127.0.0.0/8\n"

    def answered(self, sock, timeout=5):
        sock.settimeout(timeout)
        try:
            return status_of(sock.recv(4096))
        except socket.timeout:
            return None

    def request(self, source="127.0.0.1"):
        s = socket.create_connection(self.server.web, timeout=5, source_address=(source, 0))
        s.sendall(b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        return s

    def test_after_the_connection_limit_it_answers_once_one_frees(self):
        # 16 from each of four addresses, the most one address may hold.
        idle = [socket.create_connection(self.server.web, timeout=5,
                                         source_address=("127.0.0.%d" % (1 + i // 16), 0))
                for i in range(64)]
        waiting = None
        try:
            time.sleep(0.5)  # all 64 taken
            waiting = self.request("127.0.0.5")
            self.assertIsNone(self.answered(waiting, timeout=1), "served beyond the limit")
            idle.pop().close()
            self.assertEqual(self.answered(waiting), 200, "a connection freed")
            waiting.close()
            for s in idle:
                s.close()
            idle = []
            waiting = self.request()
            self.assertEqual(self.answered(waiting), 200, "every connection freed")
        finally:
            for s in idle:
                s.close()
            if waiting:
                waiting.close()

    def test_after_running_out_of_descriptors_it_answers_again(self):
        import resource
        pid = self.server.process.pid
        soft, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
        stream = EventStream(self.server)  # a connection that stays open meanwhile
        self.addCleanup(stream.close)
        self.assertEqual(stream.next()[0], "status")
        tries = []
        try:
            resource.prlimit(pid, resource.RLIMIT_NOFILE, (len(os.listdir("/proc/%d/fd" % pid)), hard))
            tries = [self.request() for _ in range(3)]
            time.sleep(0.5)  # refused for want of a descriptor
        finally:
            resource.prlimit(pid, resource.RLIMIT_NOFILE, (soft, hard))
        try:
            for s in tries:
                self.assertEqual(self.answered(s), 200)
            fresh = self.request()
            tries.append(fresh)
            self.assertEqual(self.answered(fresh), 200)
            self.assertEqual(self.client().ping() < 5, True)
        finally:
            for s in tries:
                s.close()


class SlowClientTest(ServerCase):
    """Slow clients take the page from no one: one address holds 16 connections at most,
    and a request that has not arrived whole 5 s after its connection opened is cut."""

    config = THREE_LIGHTS + "allow 127.0.0.0/8\n"

    def status_from(self, source):
        """GET /api/state from the address `source`: its status, None when unanswered."""
        try:
            reply, _ = raw_exchange(self.server.web, b"GET /api/state HTTP/1.1\r\n"
                                    b"Host: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                    timeout=3, source=source)
        except OSError:
            return None
        return status_of(reply)

    def test_64_slow_connections_of_one_address_lock_no_one_out(self):
        # Half of them send a header line every second and never the end of the head;
        # the other half send part of the head and then nothing.
        start = time.monotonic()
        slow = {}
        for i in range(64):
            s = socket.create_connection(self.server.web, timeout=5,
                                         source_address=("127.0.0.2", 0))
            s.setblocking(False)
            try:
                s.send(b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            except OSError:
                pass
            slow[i] = s
        self.addCleanup(lambda: [s.close() for s in slow.values()])
        cut = {}  # when the server closed each
        slowest_answer = 0
        last_line = start
        while slow and time.monotonic() - start < 15:
            asked = time.monotonic()
            self.assertEqual(self.status_from("127.0.0.1"), 200,
                             "unreachable from another address after %.1f s" % (asked - start))
            slowest_answer = max(slowest_answer, time.monotonic() - asked)
            drip = time.monotonic() - last_line >= 1
            if drip:
                last_line = time.monotonic()
            for i, s in list(slow.items()):
                try:
                    if drip and i % 2 == 0:
                        s.send(b"X-Slow: %d\r\n" % i)
                    data = s.recv(4096)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                self.assertEqual(data, b"", "a request that never ended was answered")
                cut[i] = time.monotonic() - start
                s.close()
                del slow[i]
            time.sleep(0.1)
        print("\n64 slow connections from one address: the last cut after %.1f s; another "
              "address answered within %.2f s each time" % (max(cut.values()), slowest_answer))
        self.assertEqual(sorted(cut), list(range(64)), "still open after 15 s")
        self.assertLess(max(cut.values()), 5 + 3)
        # Beyond its 16 the address's connections are closed at once.
        self.assertGreaterEqual(sum(1 for t in cut.values() if t < 2), 64 - 16)
        self.assertEqual(self.status_from("127.0.0.2"), 200)
        self.assertTrue(self.server.wait_log(
            "web view: 127.0.0.2: a request did not arrive whole in time", 10))
        self.assertIn("web view: 127.0.0.2: refused: it has 16 connections open",
                      self.server.stderr())


class AllowTest(ServerCase):
    """The allow list of the light clients rules the browsers; 127.0.0.2 stands for
    another machine, which only an allow line lets in."""

    http = "0.0.0.0:0"
    config = THREE_LIGHTS + "allow 192.0.2.0/24\n"

    def test_a_browser_the_allow_list_does_not_name_is_closed_unanswered(self):
        port = self.server.web[1]
        request = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
        for _ in range(3):
            reply, closed = raw_exchange(("127.0.0.1", port), request, source="127.0.0.2")
            self.assertEqual((reply, closed), (b"", True))
        self.assertTrue(self.server.wait_log("web view: 127.0.0.2: refused: not allowed", 10))
        reply, _ = raw_exchange(("127.0.0.1", port), request)
        self.assertEqual(status_of(reply), 200)
        self.assertEqual(self.server.stderr().count("127.0.0.2: refused"), 1, "once a minute")
        self.assertNotIn("only browsers of this machine are served", self.server.stderr())
        # A reload that names it lets it in; one that no longer does shuts it out again.
        for allow, want in [("allow 127.0.0.2\n", 200), ("allow 192.0.2.0/24\n", None)]:
            with open(self.server.config, "w") as f:
                f.write(THREE_LIGHTS + allow)
            self.assertEqual(post(self.server, {"command": "reload"})[0], 200)
            reply, _ = raw_exchange(("127.0.0.1", port), request, source="127.0.0.2")
            self.assertEqual(status_of(reply), want, reply[:200])


class AllowedTest(ServerCase):
    http = "0.0.0.0:0"
    config = THREE_LIGHTS + "allow 127.0.0.2\n"

    def test_an_allowed_address_is_served(self):
        reply, _ = raw_exchange(("127.0.0.1", self.server.web[1]),
                                b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                source="127.0.0.2")
        self.assertEqual(status_of(reply), 200)
        self.assertNotIn("only browsers of this machine are served", self.server.stderr())


class AddressTest(unittest.TestCase):
    """Where the web view listens: --http, else the lights file's http line."""

    def run_server(self, config, http, want_web=True):
        server = Server(config, http)
        self.addCleanup(server.cleanup)
        started = server.start(want_web=want_web, timeout=20)
        return server, started

    def test_the_http_line_and_the_command_line(self):
        port = free_port()
        server, started = self.run_server(THREE_LIGHTS + "http 127.0.0.1:%d\n" % port, None)
        self.assertTrue(started, server.stderr())
        self.assertEqual(server.web, ("127.0.0.1", port))
        self.assertEqual(server.stop(), 0)
        # --http wins over the file.
        server, started = self.run_server(THREE_LIGHTS + "http 127.0.0.1:%d\n" % port,
                                          "127.0.0.1:0")
        self.assertTrue(started, server.stderr())
        self.assertNotEqual(server.web[1], port)
        self.assertEqual(server.stop(), 0)

    def test_beyond_this_machine_without_an_allow_line_it_warns(self):
        server, started = self.run_server(THREE_LIGHTS, "0.0.0.0:0")
        self.assertTrue(started, server.stderr())
        self.assertTrue(server.wait_log("warning: the web view is on 0.0.0.0:%d, but only "
                                        "browsers of this machine are served" % server.web[1], 10))
        self.assertIn("takes commands without a token", server.stderr())
        self.assertEqual(server.stop(), 0)
        # With a token, and on loopback, there is nothing to warn of.
        with tempfile.TemporaryDirectory() as d:
            write_private(os.path.join(d, "token"), TOKEN)
            for config, http in [(THREE_LIGHTS + "allow 192.0.2.1\nhttp-token %s/token\n" % d,
                                  "0.0.0.0:0"), (THREE_LIGHTS, "127.0.0.1:0")]:
                server, started = self.run_server(config, http)
                self.assertTrue(started, server.stderr())
                self.assertEqual(server.stop(), 0)
                self.assertNotIn("warning", server.stderr())
        server, started = self.run_server(THREE_LIGHTS + "http-token /nonexistent/token\n",
                                          "127.0.0.1:0")
        self.assertFalse(started)
        self.assertEqual(server.wait_exit(), 1)
        server.stop()
        self.assertIn("http-token: /nonexistent/token: cannot be read", server.stderr())

    def test_ipv6(self):
        try:
            with socket.socket(socket.AF_INET6) as s:
                s.bind(("::1", 0))
        except OSError:
            self.skipTest("no IPv6 loopback here")
        server, started = self.run_server(THREE_LIGHTS, "[::1]:0")
        self.assertTrue(started, server.stderr())
        self.assertIn("halovaned web view on http://[::1]:", server.out)
        self.assertEqual(server.state()["lights"][0]["name"], "left")
        self.assertEqual(server.stop(), 0)

    def test_unusable_addresses(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        self.addCleanup(taken.close)
        cases = [(THREE_LIGHTS, "127.0.0.1:%d" % taken.getsockname()[1], 1, "web view: cannot listen"),
                 (THREE_LIGHTS, "nowhere", 2, "--http \"nowhere\": expected ADDRESS:PORT"),
                 (THREE_LIGHTS, "127.0.0.1:65536", 2, "expected ADDRESS:PORT"),
                 (THREE_LIGHTS + "http 127.0.0.1\n", None, 1,
                  "http is \"http ADDRESS:PORT\"")]
        for config, http, status, text in cases:
            with self.subTest(http=http, config=config[len(THREE_LIGHTS):]):
                server, started = self.run_server(config, http)
                self.assertFalse(started)
                self.assertEqual(server.wait_exit(), status)
                server.stop()
                self.assertIn(text, server.stderr())


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:  # the cases, one a line, for CTest
        for suite in unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__]):
            for case in suite:
                print(case.id().split(".", 1)[1])
        sys.exit(0)
    if not os.access(os.environ.get("HALOVANED", ""), os.X_OK):
        sys.exit("HALOVANED must name the halovaned binary")
    unittest.main(verbosity=2)
