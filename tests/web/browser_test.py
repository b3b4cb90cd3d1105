"""The web view in a real browser: Debian's chromium, headless, driven over its DevTools
pipe while a light client sends known colours; the drawn lights' colours are read back
as the browser computes them, then the colours change and the page must follow.

Skipped, and said so, when chromium is not installed (apt-get install chromium).

    HALOVANED=build/halovaned /usr/bin/python3 tests/web/browser_test.py
"""

import base64
import colorsys
import fcntl
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webtest import LightClient, Server, bounded, free_port, post, write_private  # noqa: E402

TOKEN = "tok-77c1e0b2a9"

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

LIGHTS = (
    "light left 0 0 0.1 1\n"
    "light top 0.1 0 0.9 0.15\n"
    "light right 0.9 0 1 1\n"
    "light bottom 0.1 0.85 0.9 1\n"
)


class CBrowser:
    """chromium with a fresh profile, spoken to over --remote-debugging-pipe: requests
    as JSON ended by a NUL byte on its descriptor 3, answers on its descriptor 4."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="halovane-chromium-")
        profile = os.path.join(self.dir.name, "profile")
        os.mkdir(profile)
        # Above 4, so that making them the browser's 3 and 4 closes none of them.
        to_browser = tuple(self.high(fd) for fd in os.pipe())
        from_browser = tuple(self.high(fd) for fd in os.pipe())
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage",
                 "--user-data-dir=" + profile, "--remote-debugging-pipe"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # chromium's sandbox refuses to run as root
        # The pipe's ends become the browser's descriptors 3 and 4.
        script = 'exec "$@" 3<&%d 4>&%d %d<&- %d>&-' % (
            to_browser[0], from_browser[1], to_browser[0], from_browser[1])
        self.log = open(os.path.join(self.dir.name, "chromium.log"), "w")
        self.process = subprocess.Popen(
            ["/bin/bash", "-c", script, "bash", CHROMIUM] + flags + ["about:blank"],
            pass_fds=(to_browser[0], from_browser[1]), stdin=subprocess.DEVNULL,
            stdout=self.log, stderr=self.log, start_new_session=True)
        os.close(to_browser[0])
        os.close(from_browser[1])
        self.out, self.into = from_browser[0], to_browser[1]
        self.pending = b""
        self.next_id = 0
        self.session = None
        self.events = []  # what the browser told unasked, as (method, params)

    @staticmethod
    def high(fd):
        moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(fd)
        return moved

    def call(self, method, params=None, timeout=30, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.into, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" in self.pending:
                raw, self.pending = self.pending.split(b"\0", 1)
                answer = json.loads(raw)
                if "method" in answer:
                    self.events.append((answer["method"], answer.get("params", {})))
                if answer.get("id") == self.next_id:
                    if "error" in answer:
                        raise RuntimeError("%s: %s" % (method, answer["error"]))
                    return answer["result"]
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.out], [], [], max(0, left))
            if not ready:
                raise TimeoutError("%s: no answer in %d s" % (method, timeout))
            chunk = os.read(self.out, 1 << 16)
            if not chunk:
                raise RuntimeError("%s: the browser ended" % method)
            self.pending += chunk

    def open(self, url):
        """A new tab that loads `url`, its network and console heard from the start."""
        target = self.call("Target.createTarget", {"url": "about:blank"},
                           session=False)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.call("Network.enable")
        self.call("Log.enable")
        self.call("Page.navigate", {"url": url})

    def faults(self):
        """The answers of 400 and up and the console's errors the page has had."""
        return [(p["response"]["status"], p["response"]["url"]) for m, p in self.events
                if m == "Network.responseReceived" and p["response"]["status"] >= 400] + \
               [p["entry"]["text"] for m, p in self.events
                if m == "Log.entryAdded" and p["entry"]["level"] == "error"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(result["exceptionDetails"])
        return result["result"].get("value")

    def centre(self, element):
        """The middle of `element` (an expression) scrolled into view, once it stands still
        there and nothing covers it: a page still laying itself out takes a tap elsewhere."""
        where = ("(e => { e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
                 " const x = r.left + r.width / 2, y = r.top + r.height / 2;"
                 " const at = document.elementFromPoint(x, y);"
                 " return JSON.stringify(at && e.contains(at) ? [x, y] : null); })(%s)" % element)
        last = [None]

        def still():
            now, before = json.loads(self.evaluate(where)), last[0]
            last[0] = now
            return now if now is not None and now == before else None
        return bounded(still, lambda p: p is not None, 10)

    def phone(self, width=390, height=844):
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": True})
        self.call("Emulation.setTouchEmulationEnabled", {"enabled": True})

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=10)
            self.process.wait(10)
        except (OSError, RuntimeError, TimeoutError, subprocess.TimeoutExpired):
            pass
        if self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait()
        for fd in (self.out, self.into):
            os.close(fd)
        self.log.close()
        self.dir.cleanup()


# The drawn lights as the browser has them: name, computed colour and box in pixels.
LIGHTS_JS = """JSON.stringify([...document.querySelectorAll('#screen .light')].map(e => {
  const r = e.getBoundingClientRect(), s = document.getElementById('screen').getBoundingClientRect();
  return {id: e.id, colour: getComputedStyle(e).backgroundColor,
          box: [(r.left - s.left) / s.width, (r.top - s.top) / s.height,
                (r.right - s.left) / s.width, (r.bottom - s.top) / s.height],
          ratio: s.width / s.height};
}))"""


def css(colour):
    return "rgb(%d, %d, %d)" % tuple(colour)


@unittest.skipIf(CHROMIUM is None, "chromium is not installed (apt-get install chromium)")
class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.opc_port = free_port()
        self.server = Server(LIGHTS + "device gone opc 127.0.0.1:%d\n" % self.opc_port)
        self.addCleanup(self.server.cleanup)
        if not self.server.start():
            self.server.stop()
            self.fail("the server did not start:\n" + self.server.stderr())
        self.client = LightClient(self.server.port, priority=42)
        self.colours = [(255, 0, 0)] * 4
        self.feeding = True
        self.feeder = threading.Thread(target=self.feed)
        self.feeder.start()
        self.browser = CBrowser()

    def tearDown(self):
        self.browser.close()
        self.feeding = False
        self.feeder.join(20)
        self.client.close()
        self.assertEqual(self.server.stop(), 0, self.server.stderr())

    def feed(self):
        while self.feeding:
            self.client.frame(self.colours)
            time.sleep(0.04)

    def wait_for_colours(self, colours, timeout):
        deadline = time.monotonic() + timeout
        drawn = []
        while time.monotonic() < deadline:
            drawn = json.loads(self.browser.evaluate(LIGHTS_JS) or "[]")
            if [d["colour"] for d in drawn] == [css(c) for c in colours]:
                return drawn
            time.sleep(0.1)
        self.fail("the page shows %s, not %s" % (drawn, [css(c) for c in colours]))

    def test_the_page_draws_the_lights_and_follows_their_colours(self):
        self.browser.open("http://%s:%d/" % self.server.web)
        self.colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (250, 200, 10)]
        drawn = self.wait_for_colours(self.colours, 60)
        self.assertEqual([d["id"] for d in drawn],
                         ["light-left", "light-top", "light-right", "light-bottom"])
        self.assertAlmostEqual(drawn[0]["ratio"], 16 / 9, places=2)
        regions = [[0, 0, 0.1, 1], [0.1, 0, 0.9, 0.15], [0.9, 0, 1, 1], [0.1, 0.85, 0.9, 1]]
        for d, region in zip(drawn, regions):
            for got, want in zip(d["box"], region):
                self.assertAlmostEqual(got, want, delta=0.01, msg=d["id"])

        # New colours, and the page follows without being loaded again.
        self.colours = [(10, 20, 30), (200, 0, 200), (0, 128, 128), (1, 1, 1)]
        self.wait_for_colours(self.colours, 30)

        self.assertEqual(self.browser.evaluate("document.getElementById('link').dataset.state"),
                         "live")
        # The status beside the screen, once a second: the driver, the failing device.
        want = "%s, priority 42" % self.client.address()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            driver = self.browser.evaluate("document.getElementById('driver').textContent")
            device = self.browser.evaluate(
                "JSON.stringify([...document.querySelectorAll('#devices li')].map("
                "e => [e.dataset.device, e.dataset.failing, e.textContent]))")
            if want in driver and "cannot connect" in device:
                break
            time.sleep(0.2)
        self.assertIn(want, driver)
        self.assertIn('["gone","true","gone opc 127.0.0.1:%d' % self.opc_port, device)


def record_lights(path):
    """The lights of the record's newest whole line, in the file's order; None before one."""
    with open(path) as f:
        lines = [l for l in f.read().splitlines() if l.endswith("}")]
    return list(json.loads(lines[-1])["lights"].values()) if lines else None


@unittest.skipIf(CHROMIUM is None, "chromium is not installed (apt-get install chromium)")
class ControlCase(unittest.TestCase):
    """The page in chromium, the real server with its record, and a light client that
    sends red all along."""

    config = LIGHTS + "fade 0\n"

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="halovane-record-")
        self.addCleanup(self.dir.cleanup)
        self.record = os.path.join(self.dir.name, "record")
        write_private(os.path.join(self.dir.name, "token"), TOKEN + "\n")
        self.server = Server(self.config.replace("TOKEN_FILE", os.path.join(self.dir.name, "token")),
                             extra=["--record", self.record])
        self.addCleanup(self.server.cleanup)
        if not self.server.start():
            self.server.stop()
            self.fail("the server did not start:\n" + self.server.stderr())
        self.client = LightClient(self.server.port)  # priority 128: a held colour wins
        self.feeding = True
        self.feeder = threading.Thread(target=self.feed)
        self.feeder.start()
        self.browser = CBrowser()

    def tearDown(self):
        self.browser.close()
        self.feeding = False
        self.feeder.join(20)
        self.client.close()
        self.assertEqual(self.server.stop(), 0, self.server.stderr())

    def feed(self):
        while self.feeding:
            self.client.frame([(200, 0, 0)] * 4)
            time.sleep(0.04)

    def until(self, what, predicate, timeout=20):
        return bounded(what, predicate, timeout)

    def click(self, element_id):
        """A real mouse click in the middle of the element."""
        box = self.browser.centre("document.getElementById('%s')" % element_id)
        for kind in ("mousePressed", "mouseReleased"):
            self.browser.call("Input.dispatchMouseEvent", {
                "type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1})


class ControlTest(ControlCase):
    """The page's controls drive the real server: what a click, the slider and the
    colour do shows in the record and on the page."""

    def test_power_brightness_and_colour(self):
        self.browser.open("http://%s:%d/" % self.server.web)
        self.until(lambda: self.browser.evaluate(
            "(e => e && e.dataset.control)(document.getElementById('controls'))"),
            lambda v: v == "true")
        self.until(lambda: record_lights(self.record), lambda l: l == [[200, 0, 0]] * 4)

        self.click("power")
        self.until(lambda: record_lights(self.record), lambda l: l == [[0, 0, 0]] * 4)
        self.until(lambda: self.browser.evaluate(
            "document.getElementById('power').getAttribute('aria-pressed')"),
            lambda v: v == "false")
        # Black while the power is off, and drawn with their outlines.
        self.until(lambda: json.loads(self.browser.evaluate(PAGE_JS)),
                   lambda p: p and p["colours"] == [css((0, 0, 0))] * 4 and
                   p["outlined"] == [True] * 4)
        self.click("power")
        self.until(lambda: record_lights(self.record), lambda l: l == [[200, 0, 0]] * 4)

        # A click in the middle of the slider's track sets it to about half.
        self.click("brightness")
        percent = int(self.until(lambda: self.browser.evaluate(
            "document.getElementById('brightness').value"), lambda v: 30 < int(v) < 70))
        want = round(200 * percent / 100)
        lights = self.until(lambda: record_lights(self.record),
                            lambda l: l and abs(l[0][0] - want) <= 1)
        self.assertEqual([c[1:] for c in lights], [[0, 0]] * 4)
        self.assertEqual(self.server.state()["brightness"], percent)

        # The picker's choice, as the browser reports it when its dialog closes.
        self.browser.evaluate("(e => { e.value = '#00c0ff'; e.dispatchEvent(new Event('change',"
                              " {bubbles: true})); })(document.getElementById('colour'))")
        dimmed = [0, round(0xc0 * percent / 100), round(0xff * percent / 100)]
        lights = self.until(lambda: record_lights(self.record),
                            lambda l: l and all(abs(a - b) <= 1 for a, b in zip(l[0], dimmed)))
        self.assertEqual(len(set(map(tuple, lights))), 1, lights)
        drawn = self.until(lambda: json.loads(self.browser.evaluate(LIGHTS_JS)),
                           lambda d: all(x["colour"] == css(lights[0]) for x in d))
        self.assertEqual(len(drawn), 4)


class TokenTest(ControlCase):
    """With an http-token line the page asks for the token once, and keeps it."""

    config = LIGHTS + "fade 0\nhttp-token TOKEN_FILE\n"

    def form_shown(self):
        return self.browser.evaluate(
            "(e => e && !e.hidden)(document.getElementById('token-form'))")

    def test_the_token_is_asked_for_once(self):
        url = "http://%s:%d/" % self.server.web
        self.browser.open(url)
        self.until(self.form_shown, lambda v: v is True)
        self.until(lambda: record_lights(self.record), lambda l: l == [[200, 0, 0]] * 4)
        said = lambda: self.browser.evaluate(  # noqa: E731
            "document.getElementById('command-error').textContent")
        self.click("power")  # refused without the token: nothing changes
        self.until(said, lambda v: "needs its token" in v)
        self.assertEqual(record_lights(self.record), [[200, 0, 0]] * 4)
        # A wrong one is said to be wrong, and asked for again.
        self.browser.evaluate("document.getElementById('token').value = 'not-the-token'")
        self.click("token-use")
        self.until(said, lambda v: "token given is wrong" in v)
        self.until(self.form_shown, lambda v: v is True)
        self.assertEqual(record_lights(self.record), [[200, 0, 0]] * 4)
        self.browser.evaluate("document.getElementById('token').value = '%s'" % TOKEN)
        self.click("token-use")
        # The refused command goes again with the token.
        self.until(lambda: record_lights(self.record), lambda l: l == [[0, 0, 0]] * 4)
        self.assertFalse(self.form_shown())
        # Loaded again, the page has the token and does not ask.
        self.browser.call("Page.reload", {})
        self.until(lambda: self.browser.evaluate(
            "(e => e && e.dataset.control)(document.getElementById('controls'))"),
            lambda v: v == "true")
        self.assertFalse(self.form_shown())
        self.click("power")
        self.until(lambda: record_lights(self.record), lambda l: l == [[200, 0, 0]] * 4)


# What the page tells of the lights: the note under them, each tile's colour, whether a
# tile is drawn dimmed and whether its outline shows on the black screen, the picker.
PAGE_JS = """JSON.stringify((() => {
  if (!document.getElementById('priority')) return null;  // not loaded yet
  const tiles = [...document.querySelectorAll('#screen .light')].map(e => getComputedStyle(e));
  const visible = c => { const v = c.match(/[0-9.]+/g).map(Number);
                         return Math.max(v[0], v[1], v[2]) * (v.length > 3 ? v[3] : 1) >= 40; };
  return {note: document.getElementById('priority').textContent,
          colours: tiles.map(c => c.backgroundColor),
          dimmed: tiles.map(c => Number(c.opacity) < 1 || c.boxShadow !== 'none' || c.filter !== 'none'),
          outlined: tiles.map(c => parseFloat(c.borderTopWidth) >= 1 && visible(c.borderTopColor)),
          picker: document.getElementById('colour').value};
})())"""


@unittest.skipIf(CHROMIUM is None, "chromium is not installed (apt-get install chromium)")
class SourcesTest(unittest.TestCase):
    """The page against /api/state for each kind of source that drives the lights: the
    note and the dimming only while nothing drives, the tiles in the lights' colours, the
    picker at the colour held, and the outlines where the lights are black."""

    def setUp(self):
        self.server = Server(LIGHTS + "fade 0\nfallback after=10 show=colour:0000ff fade=0\n")
        self.addCleanup(self.server.cleanup)
        if not self.server.start():
            self.server.stop()
            self.fail("the server did not start:\n" + self.server.stderr())
        self.feeding = None
        self.browser = CBrowser()

    def tearDown(self):
        self.browser.close()
        self.stop_feeding()
        self.assertEqual(self.server.stop(), 0, self.server.stderr())

    def feed(self, colour):
        client = LightClient(self.server.port)
        self.feeding = threading.Event()

        def run(stop):
            while not stop.is_set():
                client.frame([colour] * 4)
                time.sleep(0.04)
            client.close()

        self.feeder = threading.Thread(target=run, args=(self.feeding,))
        self.feeder.start()

    def stop_feeding(self):
        if self.feeding:
            self.feeding.set()
            self.feeder.join(20)
            self.feeding = None

    def command(self, command):
        status, answer = post(self.server, command)
        self.assertEqual(status, 200, answer)

    def agrees(self, winner, picker=None, colour=None):
        """Waits until the page tells what /api/state says, with the tiles in `colour`
        when one is given; the page as then seen."""
        deadline = time.monotonic() + 20
        while True:
            state = self.server.state()
            page = json.loads(self.browser.evaluate(PAGE_JS)) or {
                "note": "", "colours": [], "dimmed": [], "picker": ""}
            quiet = state["winner"] != ""
            shown = [css(l["colour"]) for l in state["lights"] if l["colour"]]
            if (state["winner"] == winner and bool(page["note"]) != quiet and
                    page["dimmed"] == [not quiet] * 4 and
                    (winner == "effect" or shown in ([], page["colours"])) and
                    (colour is None or page["colours"] == [css(colour)] * 4) and
                    (picker is None or page["picker"] == picker)):
                return page
            if time.monotonic() > deadline:
                self.fail("the page %s, the state %s" % (page, {
                    k: state[k] for k in ("winner", "sources", "lights")}))
            time.sleep(0.1)

    def test_the_page_tells_what_drives_the_lights(self):
        self.browser.open("http://%s:%d/" % self.server.web)
        before = self.agrees("", colour=(0, 0, 0))  # before the first frame
        self.assertEqual(before["outlined"], [True] * 4, "black tiles without outlines")
        self.feed((200, 0, 0))
        self.agrees("client", colour=(200, 0, 0))
        self.command({"command": "colour", "rgb": "00ff00", "priority": 10})
        self.agrees("colour", picker="#00ff00", colour=(0, 255, 0))
        self.command({"command": "effect", "name": "candle", "priority": 5})
        self.agrees("effect", picker="#00ff00")
        self.command({"command": "clear"})
        self.stop_feeding()
        self.agrees("")
        self.agrees("fallback", colour=(0, 0, 255))
        self.assertEqual(self.browser.faults(), [])


@unittest.skipIf(CHROMIUM is None, "chromium is not installed (apt-get install chromium)")
class DevicesTest(ControlCase):
    """The device list is changed in place: a switch keeps the keyboard's focus across
    the status events, toggles with the space bar, and a device switched off says so,
    not what failed before."""

    def setUp(self):
        self.config = LIGHTS + "fade 0\ndevice gone opc 127.0.0.1:%d\ndevice strip ddp 127.0.0.1:%d\n" % (
            free_port(), free_port(socket.SOCK_DGRAM))
        super().setUp()

    def item(self, name):
        return json.loads(self.browser.evaluate(
            "(e => JSON.stringify(e && {text: e.textContent, failing: e.dataset.failing}))"
            "(document.querySelector('#devices li[data-device=\"%s\"]'))" % name)) or {"text": ""}

    def test_a_switch_keeps_its_focus_and_an_off_device_shows_off(self):
        self.browser.open("http://%s:%d/" % self.server.web)
        self.until(lambda: self.item("gone")["text"], lambda t: "cannot connect" in t)
        box = json.loads(self.browser.evaluate(
            "(e => { e.focus(); window.focused = e; window.statuses = 0;"
            " new EventSource('/api/events').addEventListener('status', () => window.statuses++);"
            " const r = e.getBoundingClientRect(); return JSON.stringify([r.width, r.height]); })"
            "(document.querySelector('#devices input[data-device=\"gone\"]'))"))
        self.assertGreaterEqual(min(box), 44, "the switch is %s px" % box)
        self.until(lambda: self.browser.evaluate("window.statuses"), lambda n: n >= 3)
        self.assertTrue(self.browser.evaluate("document.activeElement === window.focused"),
                        "the focus was lost")
        for kind in ("keyDown", "keyUp"):
            self.browser.call("Input.dispatchKeyEvent", {
                "type": kind, "key": " ", "code": "Space", "windowsVirtualKeyCode": 32,
                "text": " " if kind == "keyDown" else ""})
        self.until(lambda: [d["enabled"] for d in self.server.state()["devices"]],
                   lambda v: v == [False, True])
        off = self.until(lambda: self.item("gone"), lambda i: "off" in i["text"])
        self.assertNotIn("cannot connect", off["text"])
        self.assertEqual(off["failing"], "false")
        self.assertTrue(self.browser.evaluate("document.activeElement === window.focused"))


# Every drawn light as [name, left, top, right, bottom] in pixels.
BOXES_JS = """JSON.stringify([...document.querySelectorAll('#screen .light')].map(e => {
  const r = e.getBoundingClientRect();
  return [e.dataset.name, r.left, r.top, r.right, r.bottom];
}))"""


@unittest.skipIf(CHROMIUM is None, "chromium is not installed (apt-get install chromium)")
class PhoneTest(unittest.TestCase):
    """The shipped lights on a phone's screen: every one drawn where no other covers it,
    its name on a tap, and the page no wider than the phone."""

    def setUp(self):
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "halovaned",
                               "lights.conf")) as f:
            self.server = Server(f.read())
        self.addCleanup(self.server.cleanup)
        if not self.server.start():
            self.server.stop()
            self.fail("the server did not start:\n" + self.server.stderr())
        # A colour per light round the strip, so that the screenshot shows where each is.
        self.client = LightClient(self.server.port)
        self.addCleanup(self.client.close)
        count = len(self.client.lights)
        self.client.frame([[int(v) for v in colorsys.hsv_to_rgb(i / count, 1, 255)]
                           for i in range(count)])
        self.browser = CBrowser()

    def tearDown(self):
        self.browser.close()
        self.assertEqual(self.server.stop(), 0, self.server.stderr())

    def test_every_light_shows_and_nothing_scrolls_sideways(self):
        self.browser.open("http://%s:%d/" % self.server.web)
        self.browser.phone()
        deadline = time.monotonic() + 30
        boxes = []
        while time.monotonic() < deadline and len(boxes) < 50:
            boxes = json.loads(self.browser.evaluate(BOXES_JS) or "[]")
            time.sleep(0.1)
        self.assertEqual(len(boxes), 50)
        for i, a in enumerate(boxes):
            self.assertGreater((a[3] - a[1]) * (a[4] - a[2]), 20, a)
            for b in boxes[i + 1:]:
                overlap = (min(a[3], b[3]) - max(a[1], b[1]), min(a[4], b[4]) - max(a[2], b[2]))
                self.assertFalse(overlap[0] > 0.5 and overlap[1] > 0.5, (a, b))
        # The strip's order round the screen: top-16 at the right end, right-1 below it.
        named = {b[0]: b for b in boxes}
        self.assertLess(named["top-16"][4], named["right-1"][2] + 0.5)
        self.assertLess(named["right-9"][4], named["bottom-1"][2] + 0.5)
        self.assertLess(named["left-9"][4], named["left-8"][2] + 0.5)
        # A tap on a light names it.
        x, y = (named["top-1"][1] + named["top-1"][3]) / 2, (named["top-1"][2] + named["top-1"][4]) / 2
        for kind in ("touchStart", "touchEnd"):
            self.browser.call("Input.dispatchTouchEvent", {
                "type": kind, "touchPoints": [{"x": x, "y": y}] if kind == "touchStart" else []})
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.browser.evaluate(
                "document.getElementById('light-name').textContent") != "top-1":
            time.sleep(0.1)
        self.assertEqual(self.browser.evaluate("document.getElementById('light-name').textContent"),
                         "top-1")
        self.assertEqual(self.browser.evaluate("document.getElementById('light-top-1').title"),
                         "top-1")
        width = json.loads(self.browser.evaluate(
            "JSON.stringify([document.documentElement.scrollWidth, window.innerWidth])"))
        self.assertLessEqual(width[0], width[1], "the page scrolls sideways")
        small = json.loads(self.browser.evaluate(
            "JSON.stringify([...document.querySelectorAll('button, select, input')].filter("
            "e => e.offsetParent).map(e => [e.id || e.type, e.getBoundingClientRect().height])"
            ".filter(x => x[1] < 44))"))
        self.assertEqual(small, [], "touch targets under 44 px")
        shot = os.environ.get("HALOVANE_SCREENSHOT")
        if shot:
            self.browser.screenshot(shot)


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:  # the cases, one a line, for CTest
        for suite in unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__]):
            for case in suite:
                print(case.id().split(".", 1)[1])
        sys.exit(0)
    if not os.access(os.environ.get("HALOVANED", ""), os.X_OK):
        sys.exit("HALOVANED must name the halovaned binary")
    unittest.main(verbosity=2)
