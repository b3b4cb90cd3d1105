"""GET and PUT /api/config against the real server: the lights file as text with its
ETag, a new one written with its comments and the old kept, and every refusal with the
file as it was.

    HALOVANED=build/halovaned /usr/bin/python3 tests/web/config_test.py [Class[.test]]
"""

import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webtest import LightClient, Server, exchange, main, write_private  # noqa: E402

TOKEN = "tok-7c1e0b5a9d"

LIGHTS = (
    "# The strip behind the TV: 12 LEDs.\n"
    "layout top=4 right=2 bottom=4 left=2   # clockwise from the top left\n"
    "\n"
    "# The controller.\n"
    "device tv ddp 127.0.0.1:4048 lights=top-1..right-2\n"
    "fade 0\n"
)


class ConfigCase(unittest.TestCase):
    """A server whose commands and lights file need a token; stopped at the end."""

    def setUp(self):
        self.token_dir = tempfile.TemporaryDirectory(prefix="halovane-token-")
        self.addCleanup(self.token_dir.cleanup)
        token = os.path.join(self.token_dir.name, "token")
        write_private(token, TOKEN + "\n")
        self.text = LIGHTS + "http-token %s\n" % token
        self.server = Server(self.text)
        self.addCleanup(self.server.cleanup)
        if not self.server.start():
            self.server.stop()
            self.fail("the server did not start:\n" + self.server.stderr())
        self.own = {"Origin": "http://%s:%d" % self.server.web,
                    "Authorization": "Bearer " + TOKEN,
                    "Content-Type": "text/plain; charset=utf-8"}

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0, self.server.stderr())

    def send(self, method, body=b"", headers=None):
        """(status, headers of lower-case names, body) of one request to /api/config."""
        return exchange(self.server, method, "/api/config", body, headers)

    def on_disk(self):
        with open(self.server.config, "rb") as f:
            return f.read()


class ReadTest(ConfigCase):
    def test_the_file_as_it_is_with_its_tag_and_only_with_the_token(self):
        status, headers, body = self.send("GET")
        self.assertEqual(status, 403)
        self.assertEqual(json.loads(body)["token"], "needed")
        status, headers, body = self.send("GET", headers={"Authorization": "Bearer " + TOKEN})
        self.assertEqual(status, 200)
        self.assertEqual(body, self.text.encode())
        self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")
        self.assertEqual(headers["cache-control"], "no-store")
        self.assertIn("default-src 'self'", headers["content-security-policy"])
        self.assertRegex(headers["etag"], r'^"[0-9a-f]+-[0-9a-f]+"$')
        status, head, body = self.send("HEAD", headers={"Authorization": "Bearer " + TOKEN})
        self.assertEqual((status, body, head["etag"]), (200, b"", headers["etag"]))
        status, headers, _ = self.send("POST", headers=self.own)
        self.assertEqual((status, headers.get("allow")), (405, "GET, HEAD, PUT"))

    def test_the_state_says_the_file_can_be_written(self):
        config = self.server.state()["config"]
        self.assertEqual(config, {"path": self.server.config, "writable": True, "why": ""})


class WriteTest(ConfigCase):
    def tag(self):
        _, headers, _ = self.send("GET", headers={"Authorization": "Bearer " + TOKEN})
        return headers["etag"]

    def test_a_change_is_written_with_its_comments_and_read_again(self):
        client = LightClient(self.server.port)
        self.addCleanup(client.close)
        self.assertEqual(len(client.lights), 12)
        old = self.tag()
        # The strip fed in the middle of the bottom, and a gap for a sound bar.
        new = self.text.replace("left=2   #", "left=2 start=bottom-right offset=2 gap=top:2..3   #")
        new += "\n# calibrated for the sofa\n"
        status, headers, body = self.send("PUT", new.encode(), dict(self.own, **{"If-Match": old}))
        self.assertEqual(status, 200, body)
        state = json.loads(body)
        self.assertEqual([l["name"] for l in state["lights"]][:3],
                         ["bottom-3", "bottom-4", "left-1"])
        self.assertEqual(len(state["lights"]), 10)
        self.assertEqual(self.on_disk(), new.encode())
        with open(self.server.config + ".bak", "rb") as f:
            self.assertEqual(f.read(), self.text.encode())
        self.assertNotEqual(headers["etag"], old)
        self.assertEqual(headers["etag"], self.tag())
        # A client of the light protocol stays connected and is sent the new lights.
        self.assertEqual(client.line(), "LIGHTS 10")
        self.assertTrue(self.server.wait_log("written, the one before kept as", 10))

    def test_refusals_leave_the_file_as_it_was(self):
        tag = self.tag()
        good = self.text + "fade 0.5\n"
        path = self.server.config
        cases = [
            ("stale tag", good, {"If-Match": '"0123456789abcdef-1"'}, 409,
             "changed since it was read"),
            ("JSON", good, {"Content-Type": "application/json"}, 415, "text/plain"),
            ("no type", good, {"Content-Type": None}, 415, "text/plain"),
            ("foreign page", good, {"Origin": "http://evil.example"}, 403, "another origin"),
            ("no token", good, {"Authorization": None}, 403, "needs its token"),
            ("too large", "#" * (64 * 1024 + 1), {}, 413, "over 64 KiB"),
            ("bad device line", self.text + "device sofa wled 10.0.0.9 lights=top-9\n", {}, 400,
             path + ':8: device "sofa": no light "top-9"'),
            ("token changed", self.text.replace(self.token_dir.name, "/etc"), {}, 400,
             path + ":7: http-token names a file on the server (/etc/token), which a change "
             "from the page or halovanectl may not add or change; edit the lights file on the "
             "machine itself for that"),
            ("serial device added", self.text + "device sofa adalight /dev/ttyACM0\n", {}, 400,
             path + ":8: a serial device names a device node on the server (/dev/ttyACM0)"),
            ("damaged upload", LIGHTS[:40] + "\x00\udcff\r\n", {}, 400, path + ":2: "),
        ]
        for name, body, changes, want, message in cases:
            with self.subTest(name):
                headers = dict(self.own, **{"If-Match": tag})
                for k, v in changes.items():
                    headers.pop(k, None)
                    if v is not None:
                        headers[k] = v
                status, got, answer = self.send(
                    "PUT", body.encode("utf-8", "surrogateescape"), headers)
                self.assertEqual(status, want, answer[:300])
                self.assertEqual(got["content-type"], "application/json")
                refusal = json.loads(answer)
                self.assertTrue(refusal["error"])
                self.assertIn(message, " ".join([refusal["error"]] + refusal.get("messages", [])))
                self.assertEqual(self.on_disk(), self.text.encode())
        self.assertFalse(os.path.exists(path + ".bak"))
        self.assertEqual(sorted(os.listdir(os.path.dirname(path))), ["lights.conf", "stderr"])


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                     "needs root and setpriv to run the server as a user of its own")
class ReadOnlyTest(unittest.TestCase):
    """The server as a user that may not write the lights file's folder, as a package's
    service may be: the state says so before anything is sent, and a change is refused."""

    def test_the_state_says_why_and_a_change_is_refused(self):
        server = Server(LIGHTS, prefix=["setpriv", "--reuid=65534", "--regid=65534",
                                        "--clear-groups", "--"])
        self.addCleanup(server.cleanup)
        if not server.start():
            server.stop()
            self.fail("the server did not start:\n" + server.stderr())
        try:
            folder = os.path.dirname(server.config)
            self.assertEqual(server.state()["config"], {
                "path": server.config, "writable": False,
                "why": "the server may not write %s: Permission denied" % folder})
            c = server.http()
            c.request("PUT", "/api/config", body=(LIGHTS + "fade 1\n").encode(),
                      headers={"Content-Type": "text/plain"})
            r = c.getresponse()
            answer = json.loads(r.read())
            c.close()
            self.assertEqual(r.status, 403, answer)
            self.assertIn("Permission denied", answer["messages"][0])
            with open(server.config) as f:
                self.assertEqual(f.read(), LIGHTS)
        finally:
            self.assertEqual(server.stop(), 0, server.stderr())


if __name__ == "__main__":
    main(sys.modules[__name__])
