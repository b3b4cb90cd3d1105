"""The setup view in a real browser: Debian's chromium, headless, on a phone's screen,
against the real server with its record and a real lights file; the grab client on a
simulated receiver, a Hue bridge stand-in and an Avahi daemon of the test's own where a
case needs them.

    HALOVANED=build/halovaned /usr/bin/python3 tests/web/setup_test.py [Class[.test]]
"""

import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import CHROMIUM, CBrowser, record_lights  # noqa: E402
from webtest import EMULATOR, Server, bounded, free_port, main, write_private  # noqa: E402

TOKEN = "tok-5e71ab09c3"

LIGHTS = (
    "# The strip behind the TV: 24 LEDs.\n"
    "layout top=8 right=4 bottom=8 left=4 depth=0.15,0.1   # clockwise from the top left\n"
    "\n"
    "fade 0\n"
    "# The controller, and a lamp on the left.\n"
    "device tv ddp 127.0.0.1:%d order=grb\n"
    "device lamp opc 127.0.0.1:%d lights=left-1..left-4  # the lamp\n"
)


@unittest.skipIf(CHROMIUM is None, "chromium is not installed (apt-get install chromium)")
class SetupCase(unittest.TestCase):
    """The server with a record, its lights file in a folder of its own, the page's setup
    view open in chromium at 390 by 844."""

    extra = ()
    env = None
    prefix = ()

    def config(self):
        return LIGHTS % (free_port(), free_port())

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="halovane-setup-")
        self.addCleanup(self.dir.cleanup)
        if self.prefix:  # the record is written by the server's own user
            os.chmod(self.dir.name, 0o777)
        self.record = os.path.join(self.dir.name, "record")
        self.text = self.config()
        self.server = Server(self.text, extra=["--record", self.record] + list(self.extra),
                             env=self.env, prefix=self.prefix)
        self.addCleanup(self.server.cleanup)
        if not self.server.start():
            self.server.stop()
            self.fail("the server did not start:\n" + self.server.stderr())
        self.browser = CBrowser()
        self.addCleanup(self.stop)
        self.browser.open("about:blank")
        self.browser.phone()
        self.browser.call("Page.navigate", {"url": "http://%s:%d/#setup" % self.server.web})

    def stop(self):
        self.browser.close()
        self.assertEqual(self.server.stop(), 0, self.server.stderr())

    def js(self, expression):
        return self.browser.evaluate(expression)

    def loaded(self, old=None):
        """Waits for the view to show the file (another than the one tagged `old`)."""
        return bounded(lambda: self.js("(e => e && e.dataset.loaded)(document.getElementById('setup-view'))"),
                       lambda tag: tag and tag != old, 30)

    def on_disk(self, suffix=""):
        with open(self.server.config + suffix, "rb") as f:
            return f.read()

    def put(self, selector, value, event="input"):
        """A field given a value as typing gives it: the value, then its event."""
        self.assertTrue(self.js(
            "(e => { if (!e) return false; e.value = %s; e.dispatchEvent(new Event('%s', {bubbles: true}));"
            " return true; })(document.querySelector(%s))" % (json.dumps(value), event, json.dumps(selector))),
            selector)

    def centre(self, selector):
        return self.browser.centre("document.querySelector(%s)" % json.dumps(selector))

    def tap(self, selector):
        """A finger's tap in the middle of the element."""
        x, y = self.centre(selector)
        for kind in ("touchStart", "touchEnd"):
            self.browser.call("Input.dispatchTouchEvent", {
                "type": kind, "touchPoints": [{"x": x, "y": y}] if kind == "touchStart" else []})

    def said(self, selector):
        return self.js("(e => e ? e.textContent : '')(document.querySelector(%s))" % json.dumps(selector))

    def card(self, name):
        """The selector of device `name`'s card."""
        index = self.js("[...document.querySelectorAll('#setup-devices > li')].findIndex("
                        "li => li.querySelector('strong').textContent === %s)" % json.dumps(name))
        self.assertGreaterEqual(index, 0, name)
        return "#setup-devices > li:nth-child(%d)" % (index + 1)

    def upload(self, data):
        """Chooses a file holding `data` in the page's upload field."""
        path = os.path.join(self.dir.name, "upload.conf")
        with open(path, "wb") as f:
            f.write(data)
        node = self.browser.call("Runtime.evaluate", {"expression": "document.getElementById('upload')"})
        self.browser.call("DOM.setFileInputFiles", {"files": [path],
                                                    "objectId": node["result"]["objectId"]})

    def fits_a_phone(self):
        """No sideways scrolling, and every control a finger's size."""
        width = json.loads(self.js(
            "JSON.stringify([document.documentElement.scrollWidth, window.innerWidth])"))
        self.assertLessEqual(width[0], width[1], "the setup view scrolls sideways")
        small = json.loads(self.js(
            "JSON.stringify([...document.querySelectorAll('#setup-view button, #setup-view select, "
            "#setup-view input, #setup-view summary, nav a')].filter(e => e.offsetParent && e.type !== 'range')"
            ".map(e => [e.id || e.textContent || e.type, e.getBoundingClientRect().height]).filter(x => x[1] < 44))"))
        self.assertEqual(small, [], "touch targets under 44 px")


def start_receiver(folder, port):
    """The grab client on a simulated receiver showing one colour, against `port`; None
    where the build has no grab client for the tests."""
    sim, grab = os.environ.get("SIM_RECEIVER", ""), os.environ.get("HALOVANE_GRAB", "")
    if not (os.access(sim, os.X_OK) and os.access(grab, os.X_OK)):
        return None
    root = os.path.join(folder, "receiver")
    subprocess.run(EMULATOR + [sim, "create", root, "--model", "dm800se", "--pattern",
                               "solid:81,90,240", "--size", "720x576"],
                   check=True, stdout=subprocess.DEVNULL, timeout=60)
    # A sanitized grab client finds libhalovane.so through the library path alone: the
    # sanitizer's runtime opens it, and the loader looks beside the runtime.
    return subprocess.Popen(EMULATOR + [sim, "exec", root, "--", grab, "-s", "127.0.0.1:%d" % port],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE,
                            env=dict(os.environ, TERM="dumb", LD_LIBRARY_PATH=os.path.dirname(grab)))


class SaveTest(SetupCase):
    def test_a_layout_changed_and_saved_on_a_phone(self):
        grab = start_receiver(self.dir.name, self.server.port)
        if grab is None:
            self.skipTest("SIM_RECEIVER and HALOVANE_GRAB must name the simulated receiver and the grab client")
        self.addCleanup(lambda: (grab.poll() is None and grab.send_signal(signal.SIGTERM), grab.wait(30)))
        colour = [255, 62, 15]  # the receiver's picture, through the grab client
        bounded(lambda: record_lights(self.record), lambda l: l and len(l) == 24 and l[0] == colour, 60)
        tag = self.loaded()
        self.assertEqual(self.js("document.querySelectorAll('#drawing .led').length"), 24)
        first_tile = "(e => e && e.dataset.index)(document.getElementById('light-bottom-1'))"
        self.assertNotEqual(self.js(first_tile), "0")
        # The bottom made 10, the strip fed at the bottom right with the two places in the
        # middle of the bottom left out: drawn at once, before anything is saved.
        self.put("#count-bottom", "10")
        self.put("#layout-start", "bottom-right", "change")
        self.put("#layout-gap", "bottom:5..6")
        drawn = bounded(lambda: json.loads(self.js(
            "JSON.stringify([...document.querySelectorAll('#drawing .led')].map(g => [g.dataset.name, g.dataset.index]))")),
            lambda d: len(d) == 24)
        self.assertIn(["bottom-1", "1"], drawn)
        self.assertEqual(self.js("document.querySelectorAll('#drawing .gap').length"), 2)
        self.assertIn("first", self.js("document.querySelector('#drawing [data-name=\"bottom-1\"]').getAttribute('class')"))
        self.fits_a_phone()
        self.screenshots("setup-layout")
        self.tap("#save")
        self.loaded(tag)
        self.assertIn("Saved", self.said("#save-state"))

        want = self.text.replace(
            "depth=0.15,0.1   #", "bottom=10 left=4 depth=0.15,0.1 start=bottom-right gap=bottom:5..6   #"
        ).replace("bottom=8 left=4 ", "", 1)
        self.assertEqual(self.on_disk().decode(), want)
        self.assertEqual(self.on_disk(".bak").decode(), self.text)
        # The grab client runs on, with the new lights, without a restart.
        lights = bounded(lambda: record_lights(self.record),
                         lambda l: l and len(l) == 24 and l[0] == colour and
                         self.server.state()["lights"][0]["name"] == "bottom-1", 30)
        self.assertEqual(lights, [colour] * 24)
        self.assertIsNone(grab.poll(), grab.stderr.read().decode() if grab.poll() is not None else "")
        self.assertEqual(self.server.state()["clients"][0]["frames"] > 0, True)
        self.assertTrue(self.server.wait_log("the lights changed, clients get the new list", 5))
        # The control view's live tiles are the new lights too, without a reload of the page.
        self.assertEqual(bounded(lambda: self.js(first_tile), lambda i: i == "0", 10), "0")

    def screenshots(self, name):
        """Where HALOVANE_SCREENSHOTS names a folder: the view on a phone and a desktop."""
        folder = os.environ.get("HALOVANE_SCREENSHOTS")
        if not folder:
            return
        self.browser.screenshot(os.path.join(folder, name + "-390x844.png"))
        self.browser.phone(1280, 900)
        self.browser.call("Emulation.setDeviceMetricsOverride",
                          {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False})
        time.sleep(0.5)
        self.browser.screenshot(os.path.join(folder, name + "-1280x900.png"))
        self.browser.phone()
        time.sleep(0.5)


class RefusalCase(SetupCase):
    """A lights file with a token, which the page asks for before it reads the file."""

    def config(self):
        token = os.path.join(self.dir.name, "token")
        write_private(token, TOKEN + "\n")
        return (LIGHTS % (free_port(), free_port())) + "http-token %s\n" % token

    def setUp(self):
        super().setUp()
        bounded(lambda: self.js("(e => e && !e.hidden)(document.getElementById('token-form'))"),
                lambda v: v is True)
        self.put("#token", TOKEN)
        self.tap("#token-use")
        self.tag = self.loaded()


class RefusalTest(RefusalCase):
    def test_a_bad_device_line_is_refused_beside_its_field(self):
        lamp = self.card("lamp")
        self.put(lamp + " input[data-field=lights]", "left-1..left-9")
        self.tap("#save")
        message = bounded(lambda: self.said(lamp + " .message[data-field=lights]"), bool)
        self.assertIn(':7: device "lamp": no light "left-9" for the range "left-1..left-9"', message)
        self.assertIn("Not saved", self.said("#save-state"))
        self.assertEqual(self.on_disk().decode(), self.text)
        self.assertFalse(os.path.exists(self.server.config + ".bak"))

    def test_a_download_is_the_file_and_bad_uploads_are_refused(self):
        # The file as it is, byte for byte, for a backup (the token sent with the request).
        saved = os.path.join(self.dir.name, "downloads")
        os.mkdir(saved)
        self.browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": saved},
                          session=False)
        self.tap("#download")
        path = os.path.join(saved, "lights.conf")
        bounded(lambda: os.path.exists(path) and open(path, "rb").read(), lambda b: b == self.on_disk())
        cases = [
            ("damaged", self.text.encode()[:60] + b"\x00\xff\rlight x 0 0 1 1\n", ":2: "),
            ("token", self.text.replace(self.dir.name, "/etc").encode(),
             "http-token names a file on the server (/etc/token), which a change from the page "
             "or halovanectl may not add or change"),
        ]
        before = ""
        for name, data, want in cases:
            with self.subTest(name):
                self.upload(data)
                said = bounded(lambda: self.said("#file-messages"),
                               lambda t: t and "Checking" not in t and t != before)
                before = said
                self.assertIn(want, said)
                self.assertEqual(self.on_disk().decode(), self.text)
        # A good one is taken.
        self.upload(self.text.replace("fade 0", "fade 0.2").encode())
        bounded(lambda: self.said("#file-messages"), lambda t: "is the lights file now" in t)
        self.assertIn(b"fade 0.2\n", self.on_disk())
        self.assertEqual(self.server.state()["devices"][1]["name"], "lamp")

    def test_a_file_changed_on_the_server_is_not_overwritten(self):
        by_hand = self.text + "rate 30\n"
        with open(self.server.config, "w") as f:
            f.write(by_hand)
        self.put(self.card("tv") + " input[data-field=name]", "telly")
        self.tap("#save")
        said = bounded(lambda: self.said("#save-state"), lambda t: "Not saved" in t)
        self.assertIn("changed on the server since this page read it", said)
        self.assertEqual(self.on_disk().decode(), by_hand)
        self.tap("#reload")
        self.loaded(self.tag)
        self.assertEqual(self.js("document.querySelector('#setup-devices strong').textContent"), "tv")


class LocateTest(SetupCase):
    def test_a_tap_on_a_light_locates_it_and_a_pattern_shows(self):
        self.loaded()
        self.tap('#drawing [data-name="top-3"]')
        names = [l["name"] for l in self.server.state()["lights"]]
        white = [[255, 255, 255] if n == "top-3" else [0, 0, 0] for n in names]
        bounded(lambda: record_lights(self.record), lambda l: l == white)
        bounded(lambda: self.said("#drawing-note"), lambda t: "top-3 shows white" in t)
        self.assertEqual(self.server.state()["sources"][0]["kind"], "locate")
        self.assertIn("picked", self.js("document.querySelector('#drawing [data-name=\"top-3\"]').getAttribute('class')"))
        self.tap('[data-pattern="red"]')
        bounded(lambda: record_lights(self.record), lambda l: l == [[255, 0, 0]] * 24)
        self.tap('[data-pattern="off"]')
        bounded(lambda: self.server.state()["sources"], lambda s: all(x["kind"] != "pattern" for x in s))


class CalibrationTest(SetupCase):
    def test_the_sliders_calibrate_the_device_at_once_and_are_saved_with_it(self):
        tag = self.loaded()
        tv = self.card("tv")
        self.tap(tv + " .calibration summary")
        calibration = lambda: self.server.state()["devices"][0]["calibration"]  # noqa: E731
        for key, value in [("blue", "0.8"), ("gamma", "2.2"), ("min", "4")]:
            self.put(tv + " input[data-key=%s]" % key, value)
        got = bounded(calibration, lambda c: c["min"] == 4)
        self.assertEqual(got, {"red": 1, "green": 1, "blue": 0.8, "gamma": 2.2, "min": 4})
        # A real drag of the red slider to its left end.
        box = json.loads(self.js("(r => JSON.stringify([r.left, r.top + r.height / 2, r.width]))"
                                 "(document.querySelector('%s input[data-key=red]').getBoundingClientRect())" % tv))
        for kind, x in (("mousePressed", box[0] + box[2] / 2), ("mouseMoved", box[0] + 20),
                        ("mouseMoved", box[0] - 30), ("mouseReleased", box[0] - 30)):
            self.browser.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": box[1],
                                                           "button": "left", "clickCount": 1})
        bounded(calibration, lambda c: c["red"] == 0)
        self.assertEqual(self.on_disk().decode(), self.text)  # not saved until Save
        self.tap("#save")
        self.loaded(tag)
        line = [l for l in self.on_disk().decode().splitlines() if l.startswith("device tv ")][0]
        self.assertTrue(line.endswith(" order=grb blue=0.8 gamma=2.2 min=4 red=0"), line)
        self.assertEqual(calibration(), {"red": 0, "green": 1, "blue": 0.8, "gamma": 2.2, "min": 4})


AVAHI_TOOLS = ["/usr/bin/dbus-daemon", "/usr/sbin/avahi-daemon", "/usr/bin/avahi-publish",
               "/usr/bin/unshare", "/usr/sbin/ip"]


def avahi_unfit():
    """Why an Avahi daemon of the test's own can't run here; empty when it can."""
    for tool in AVAHI_TOOLS:
        if not os.access(tool, os.X_OK):
            return tool + " is missing (Debian packages dbus, avahi-daemon, avahi-utils)"
    if os.geteuid() != 0:
        return "a network namespace of its own needs root"
    try:
        with open("/run/avahi-daemon/pid") as f:
            os.kill(int(f.read().strip()), 0)
        return "this machine runs an Avahi daemon already"
    except (OSError, ValueError):
        return ""


def wait_output(process, text, timeout=20):
    """Reads `process`'s output until it holds `text`; False at its end or after `timeout`."""
    seen = b""
    deadline = time.monotonic() + timeout
    while text.encode() not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
            return False
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            return False
        seen += chunk
    return True


class Avahi:
    """A D-Bus system bus in a folder of the test's, and an Avahi daemon on it in a network
    namespace with only a loopback, so that nothing is announced on or browsed from this
    machine's networks; services published on it with Debian's avahi-publish."""

    def __init__(self, folder):
        self.env = {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=%s/bus" % folder}
        with open(folder + "/bus.conf", "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                    '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n<busconfig>'
                    "<type>system</type><listen>unix:path=%s/bus</listen><auth>EXTERNAL</auth>"
                    '<policy context="default"><allow user="*"/><allow own="*"/>'
                    '<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/></policy>'
                    "</busconfig>\n" % folder)
        with open(folder + "/avahi.conf", "w") as f:
            f.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\n[publish]\npublish-hinfo=no\n"
                    "publish-workstation=no\n")
        self.processes = []
        self.bus = self.start(["/usr/bin/dbus-daemon", "--config-file=%s/bus.conf" % folder,
                               "--nofork", "--print-address"])
        self.ready = wait_output(self.bus, "unix:")
        daemon = self.start(["/usr/bin/unshare", "-n", "sh", "-c", "ip link set lo up && exec avahi-daemon "
                             "--no-chroot --no-drop-root --no-rlimits -f %s/avahi.conf" % folder])
        self.ready = self.ready and wait_output(daemon, "Server startup complete")

    def start(self, args):
        process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, env=dict(os.environ, **self.env))
        self.processes.append(process)
        return process

    def publish(self, name, kind, port, host, address):
        self.start(["/usr/bin/avahi-publish", "-f", "-a", "-R", host, address])
        self.start(["/usr/bin/avahi-publish", "-f", "-s", "-H", host, name, kind, str(port)])

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            process.stdout.close()


class AvahiTest(SetupCase):
    """A WLED controller published on the test's own Avahi daemon, offered by the page."""

    def setUp(self):
        why = avahi_unfit()
        if why:
            self.skipTest(why)
        self.bus_dir = tempfile.TemporaryDirectory(prefix="halovane-avahi-")
        self.addCleanup(self.bus_dir.cleanup)
        self.avahi = Avahi(self.bus_dir.name)
        self.addCleanup(self.avahi.stop)
        self.assertTrue(self.avahi.ready, "the bus or the Avahi daemon did not start")
        self.env = self.avahi.env
        super().setUp()

    def test_a_wled_controller_found_on_the_lan_is_added_with_one_tap(self):
        tag = self.loaded()
        self.avahi.publish("Kitchen WLED", "_wled._tcp", 80, "wled-kitchen.local", "192.168.7.51")
        offer = '#found-wled li[data-address="192.168.7.51"]'
        bounded(lambda: self.said(offer), lambda t: "Kitchen WLED (192.168.7.51)" in t, 30)
        self.tap(offer + " button")
        card = self.card("kitchen-wled")
        self.assertEqual(self.js("document.querySelector('%s input[data-field=target]').value" % card),
                         "192.168.7.51")
        self.tap("#save")
        self.loaded(tag)
        self.assertEqual(self.on_disk().decode(), self.text.replace(
            "# the lamp\n", "# the lamp\ndevice kitchen-wled wled 192.168.7.51\n"))
        # A device now: no longer offered.
        bounded(lambda: self.js("document.querySelectorAll('%s').length" % offer), lambda n: n == 0)


BRIDGE_PY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hue", "bridge.py")
AREA = {"id": "5f2a3c1e-8b7d-4e6f-9a0b-1c2d3e4f5a6b", "type": "entertainment_configuration",
        "metadata": {"name": "TV area"}, "configuration_type": "screen", "status": "inactive",
        "channels": [{"channel_id": 0, "position": {"x": -1.0, "y": 0.0, "z": 0.0}, "members": []},
                     {"channel_id": 1, "position": {"x": 1.0, "y": 0.0, "z": 0.0}, "members": []}]}


@unittest.skipIf(shutil.which("openssl") is None, "openssl is not installed")
class HueTest(SetupCase):
    """Pairing from the page with a stand-in bridge over HTTPS (tests/hue/bridge.py)."""

    def setUp(self):
        self.bridge_dir = tempfile.TemporaryDirectory(prefix="halovane-bridge-")
        self.addCleanup(self.bridge_dir.cleanup)
        folder = self.bridge_dir.name
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", folder + "/bridge.key", "-out", folder + "/bridge.crt",
                        "-days", "2", "-subj", "/CN=ecb5fafffebridge"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        with open(folder + "/areas.json", "w") as f:
            json.dump([AREA], f)
        self.bridge = subprocess.Popen([sys.executable, BRIDGE_PY, folder, folder + "/bridge.crt",
                                        folder + "/bridge.key", "0"], stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: (self.bridge.terminate(), self.bridge.wait(20), self.bridge.stdout.close()))
        line = self.bridge.stdout.readline().decode()
        self.assertTrue(line.startswith("listening "), line)
        self.address = "127.0.0.1:%d" % int(line.split()[1])
        self.extra = ["--state", os.path.join(self.bridge_dir.name, "state")]
        super().setUp()

    def test_pairing_says_when_to_press_the_button_and_offers_the_areas(self):
        tag = self.loaded()
        self.put("#hue-bridge", self.address)
        self.tap("#hue-pair")
        bounded(lambda: self.said("#hue-progress"), lambda t: "Press the link button on the bridge" in t, 30)
        open(os.path.join(self.bridge_dir.name, "pressed"), "w").close()
        bounded(lambda: self.said("#hue-progress"), lambda t: "Paired with " + self.address in t, 60)
        self.assertIn("TV area (2 channels)", self.said("#hue-areas li"))
        self.tap("#hue-areas li button")
        hue = self.card("hue")
        self.assertEqual(self.js("document.querySelector('%s select[data-field=type]').value" % hue), "hue")
        self.assertEqual(self.js("document.querySelector('%s input[data-field=keys]').value" % hue), "area=TV_area")
        self.tap("#save")
        self.loaded(tag)
        self.assertEqual(self.on_disk().decode(), self.text.replace(
            "# the lamp\n", "# the lamp\ndevice hue hue %s area=TV_area\n" % self.address))
        self.assertEqual(self.server.state()["devices"][2]["type"], "hue")


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                     "needs root and setpriv to run the server as a user of its own")
class ReadOnlyTest(SetupCase):
    """The server as a user that may not write the lights file's folder: the view says so
    before anything is edited, and what names a device node on the server is shown as the
    machine's own."""

    def config(self):
        return LIGHTS % (free_port(), free_port()) + "device strip adalight /dev/ttyUSB-halovane-test\n"

    def setUp(self):
        self.prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
        super().setUp()

    def test_the_view_says_why_it_cannot_save_and_keeps_the_machines_lines(self):
        self.loaded()
        why = bounded(lambda: self.said("#setup-why"), bool)
        self.assertIn("can't save its lights file: the server may not write %s: Permission denied"
                      % os.path.dirname(self.server.config), why)
        self.assertTrue(self.js("document.getElementById('layout-fields').disabled"))
        self.assertTrue(self.js("document.getElementById('upload-button').disabled"))
        self.put("#count-top", "9")  # whatever is typed, nothing can be saved
        self.assertTrue(self.js("document.getElementById('save').disabled"))
        strip = self.card("strip")
        self.assertIn("/dev/ttyUSB-halovane-test is a device node on the server", self.said(strip))
        self.assertTrue(self.js("document.querySelector('%s select[data-field=type]').disabled" % strip))
        self.assertEqual(self.js("document.querySelectorAll('%s button').length" % strip), 0)
        self.assertIn("device strip adalight /dev/ttyUSB-halovane-test", self.said("#machine-lines"))


# Layout lines of every form, each made by the page's layout.js and by the server.
LAYOUTS = [
    "layout top=4 right=2 bottom=4 left=2",
    "layout top=5 right=3 bottom=5 left=3 start=bottom-right direction=counterclockwise gap=1",
    "layout top=10 right=5 bottom=10 left=5 gap=4 start=bottom-right direction=counterclockwise",
    "layout top=40 right=20 bottom=40 left=20 start=bottom-right offset=16 "
    "gap=bottom:17..24,top:1..2,top:39..40 depth=0.1,0.05,0.2,0.3",
    "layout top=7 right=0 bottom=3 left=1 start=top-right offset=8 gap=top:3 gap=left:1",
    "layout top=0 right=6 bottom=0 left=6 start=bottom-left direction=counterclockwise offset=1",
]


class TextTest(SetupCase):
    """The page's own reading of the lights file against the server's."""

    def module(self, name, expression):
        """`expression` evaluated with the page's module `name` as m."""
        result = self.browser.call("Runtime.evaluate", {
            "expression": "import('/%s').then(m => JSON.stringify(%s))" % (name, expression),
            "awaitPromise": True, "returnByValue": True})
        self.assertNotIn("exceptionDetails", result, result)
        return json.loads(result["result"]["value"])

    def test_the_drawing_makes_the_lights_the_server_makes(self):
        self.loaded()
        for line in LAYOUTS:
            with self.subTest(line):
                words = line.split()[1:]
                made = self.module("layout.js", "m.makeLayout(%s.map(w => w.split('=')))" % json.dumps(words))
                self.assertNotIn("error", made)
                c = self.server.http()
                c.request("PUT", "/api/config", body=(line + "\n").encode(),
                          headers={"Content-Type": "text/plain"})
                r = c.getresponse()
                state = json.loads(r.read())
                c.close()
                self.assertEqual(r.status, 200, state)
                self.assertEqual([l["name"] for l in made["lights"]], [l["name"] for l in state["lights"]])
                # Each light where the server's region has it: part k of n along its edge.
                for light, theirs in zip(made["lights"], state["lights"]):
                    along = theirs["region"][0 if light["edge"] in (0, 2) else 1]
                    self.assertAlmostEqual(along, light["k"] / light["n"], places=5, msg=light)
        bad = self.module("layout.js", "m.makeLayout([['top','4'],['right','2'],['bottom','4'],['left','2'],"
                          "['gap','bottom:3..5']])")
        self.assertEqual(bad["key"], "gap")

    def test_only_the_words_a_change_touches_change(self):
        self.loaded()
        cases = [  # the line, the words wanted, what it becomes
            ("layout top=4  right=2\tbottom=4 left=2   # a comment", ["layout", "top=4", "right=2", "bottom=4", "left=2"],
             "layout top=4  right=2\tbottom=4 left=2   # a comment"),
            ("layout top=4  right=2\tbottom=4 left=2   # a comment", ["layout", "top=5", "right=2", "bottom=4", "left=2", "offset=3"],
             "layout top=5  right=2\tbottom=4 left=2 offset=3   # a comment"),
            ("device a ddp 10.0.0.1 x=1  lights=b  y=2#z", ["device", "a", "ddp", "10.0.0.2", "y=3", "lights=b"],
             "device a ddp 10.0.0.2  lights=b  y=3#z"),
            ("layout gap=1 top=2 gap=bottom:1", ["layout", "top=2", "gap=top:1..2"], "layout gap=top:1..2 top=2"),
            ("\xef\xbb\xbflayout top=1", ["layout", "top=2"], "\xef\xbb\xbflayout top=2"),
        ]
        for body, want, made in cases:
            with self.subTest(body):
                first = body.startswith("\xef")
                got = self.module("lights-file.js", "m.editLine(%s, %d, %s, %s)" % (
                    json.dumps(body), 4 if body.startswith("device") else 1, json.dumps(want),
                    "true" if first else "false"))
                self.assertEqual(got, made)
        joins = [  # the file, lines changed (index: body or None), lines added after, where
            ("# a\r\nlayout top=1\r\nrate 5", {}, ["device b"], 1, "# a\r\nlayout top=1\r\ndevice b\r\nrate 5"),
            ("# a\nlayout top=1", {1: "layout top=2"}, ["device b"], -1, "# a\nlayout top=2\ndevice b\n"),
            ("a\nb\nc\n", {1: None}, [], -1, "a\nc\n"),
        ]
        for text, changed, added, after, made in joins:
            with self.subTest(text):
                got = self.module("lights-file.js", "m.joinLines(m.splitLines(%s), new Map(%s), %s, %d).text" % (
                    json.dumps(text), json.dumps([[int(k), v] for k, v in changed.items()]),
                    json.dumps(added), after))
                self.assertEqual(got, made)


if __name__ == "__main__":
    main(sys.modules[__name__])
