"""halovaned's web view through a real HTTP client (Python's http.client): the page and
its files, /api/state, the event stream, the errors, the allow list, and hostile
browsers while light clients go on being served.

    HALOVANED=build/halovaned /usr/bin/python3 tests/web/web_test.py [Class[.test]]
"""

import json
import os
import socket
import statistics
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webtest import (EventStream, LightClient, Server, THREE_LIGHTS,  # noqa: E402
                     frame_colours, free_port)

POLICY = "default-src 'self'"


class ServerCase(unittest.TestCase):
    """One server per test, stopped at its end; a clean stop is part of passing."""

    config = THREE_LIGHTS
    http = "127.0.0.1:0"

    def setUp(self):
        self.server = Server(self.config, self.http)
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
            if all(c["fps"] > 0 for c in state["clients"]) and len(state["clients"]) == 2:
                break
            time.sleep(0.05)

        self.assertEqual([(l["name"], l["region"], l["colour"]) for l in state["lights"]],
                         [("left", [0, 0, 0.25, 1], [255, 0, 0]),
                          ("top", [0.25, 0, 0.75, 0.2], [0, 255, 0]),
                          ("right", [0.75, 0, 1, 1], [0, 0, 255])])
        clients = {c["address"]: c for c in state["clients"]}
        self.assertEqual(set(clients), {driver.address(), waiting.address()})
        self.assertEqual((clients[driver.address()]["priority"], clients[driver.address()]["driving"]),
                         (50, True))
        self.assertEqual((clients[waiting.address()]["priority"],
                          clients[waiting.address()]["driving"]), (200, False))
        self.assertGreater(clients[driver.address()]["fps"], 0)
        self.assertEqual(state["server"]["address"], "127.0.0.1:%d" % self.server.port)
        self.assertGreater(state["server"]["fps"], 0)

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
            status, headers, body = self.server.get(path, method="HEAD")
            self.assertEqual((status, body), (200, b""), path)
            self.assertSecured(headers, "HEAD " + path)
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
            b"GET / HTTP/1.1 extra\r\nHost: x\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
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
                     b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"]:
            with self.subTest(request=data):
                reply, closed = raw_exchange(web, data, timeout=30)
                self.assertTrue(closed)
                self.assertIn(status_of(reply), (None, 400), reply[:200])
        status, _, _ = self.server.get("/")
        self.assertEqual(status, 200)

    def test_a_huge_header_is_refused(self):
        s = socket.create_connection(self.server.web, timeout=15)
        try:
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Huge: ")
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
    def test_the_stream_follows_the_colours_at_most_25_times_a_second(self):
        stream = EventStream(self.server)
        self.addCleanup(stream.close)
        self.assertEqual(stream.status, 200)
        self.assertEqual(stream.headers.get("content-type"), "text/event-stream")
        self.assertSecured(stream.headers, "/api/events")
        name, status = stream.next()
        self.assertEqual(name, "status")
        self.assertEqual(status["clients"], [])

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
                    e[1][0] == "colours" and frame_colours(e[1][1]) == last for e in seen):
                time.sleep(0.02)
        finally:
            reader_done.set()
            reader.join(20)
        colours = [e for e in seen if e[1][0] == "colours"]
        in_window = [e for e in colours if e[0] - start <= elapsed]
        print("\n%d frames sent in %.2f s, %d colour events in that time" %
              (frames, elapsed, len(in_window)))
        self.assertGreater(frames, 30 * elapsed, "the client sent too slowly to tell")
        self.assertGreaterEqual(len(in_window), 5)
        self.assertLessEqual(len(in_window), 25 * elapsed + 3)
        self.assertEqual(colours[-1][1][1]["colours"],
                         "".join("%02x%02x%02x" % tuple(c) for c in last))
        self.assertEqual(frame_colours(colours[-1][1][1]), last)
        statuses = [e for e in seen if e[1][0] == "status"]
        self.assertTrue(any(s[1][1]["clients"] for s in statuses), "the status shows the driver")

    def test_at_most_16_streams_and_a_closed_one_makes_room(self):
        streams = []
        try:
            for i in range(16):
                s = EventStream(self.server)
                streams.append(s)
                self.assertEqual(s.status, 200, i)
                self.assertEqual(s.next()[0], "status")
            extra = EventStream(self.server)
            self.assertEqual(extra.status, 503)
            self.assertSecured(extra.headers, "the 17th stream")
            extra.close()
            status = self.server.state()["server"]["streams"]
            self.assertEqual(status, 16)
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
    """The most lights there are: 2048 in the state and in each colours event."""

    config = many_lights(2048)

    def test_every_light_in_the_state_and_in_one_string_an_event(self):
        stream = EventStream(self.server)
        self.addCleanup(stream.close)
        self.assertEqual(stream.next()[0], "status")
        colours = [((i * 7) % 256, (i >> 3) % 256, (255 - i) % 256) for i in range(2048)]
        self.client().frame(colours)
        event = stream.until(lambda name, data: name == "colours", 20)
        self.assertIsNotNone(event, "no colours event")
        self.assertEqual(len(event[1]["colours"]), 6 * 2048)
        self.assertEqual(frame_colours(event[1]), [list(c) for c in colours])
        state = self.server.state()
        self.assertEqual(len(state["lights"]), 2048)
        self.assertEqual([l["colour"] for l in state["lights"]], [list(c) for c in colours])


class HostileTest(ServerCase):
    """Browsers that misbehave hold up neither the light clients nor the output."""

    config = many_lights(256)  # large events, so a stalled stream fills up soon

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
        stalled.sendall(b"GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n")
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
                        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Huge: " + b"a" * (1 << 20))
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
        self.assertGreater(self.server.state()["server"]["fps"], 10)


class AllowTest(ServerCase):
    """The allow list of the light clients rules the browsers; 127.0.0.2 stands for
    another machine, which only an allow line lets in."""

    http = "0.0.0.0:0"
    config = THREE_LIGHTS + "allow 192.0.2.0/24\n"

    def test_a_browser_the_allow_list_does_not_name_is_closed_unanswered(self):
        port = self.server.web[1]
        request = b"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
        for _ in range(3):
            reply, closed = raw_exchange(("127.0.0.1", port), request, source="127.0.0.2")
            self.assertEqual((reply, closed), (b"", True))
        self.assertTrue(self.server.wait_log("web view: 127.0.0.2: refused: not allowed", 10))
        reply, _ = raw_exchange(("127.0.0.1", port), request)
        self.assertEqual(status_of(reply), 200)
        self.assertEqual(self.server.stderr().count("127.0.0.2: refused"), 1, "once a minute")
        self.assertNotIn("warning", self.server.stderr())


class AllowedTest(ServerCase):
    http = "0.0.0.0:0"
    config = THREE_LIGHTS + "allow 127.0.0.2\n"

    def test_an_allowed_address_is_served(self):
        reply, _ = raw_exchange(("127.0.0.1", self.server.web[1]),
                                b"GET /api/state HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                source="127.0.0.2")
        self.assertEqual(status_of(reply), 200)
        self.assertNotIn("warning: the web view", self.server.stderr())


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
        self.assertEqual(server.stop(), 0)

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
