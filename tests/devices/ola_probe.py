#!/usr/bin/python3
"""What an OLA daemon received over E1.31.

Patches the E1.31 device's input ports to the universes given, prints "ready", then a
line "UNIVERSE PRIORITY HEX" for every update of those universes' DMX data, until
it is ended or olad goes away.

    ola_probe.py RPC_PORT UNIVERSE...
"""
import socket
import sys
import time

from ola import Ola_pb2
from ola.ClientWrapper import ClientWrapper
from ola.OlaClient import OlaClient

E131 = 11  # OLA's plugin id


def main():
    port = int(sys.argv[1])
    universes = [int(u) for u in sys.argv[2:]]
    deadline = time.monotonic() + 60
    while True:
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=5)
            break
        except OSError:
            if time.monotonic() > deadline:
                print("olad does not answer on port %d" % port, flush=True)
                return 1
            time.sleep(0.1)
    sock.settimeout(None)
    wrapper = ClientWrapper(socket=sock)
    client = wrapper.Client()
    client._close_callback = wrapper.Stop

    # The priority travels with the data, but OLA's Python client hands on the data alone.
    def update(controller, request, done):
        if request.universe in universes:
            priority = request.priority if request.HasField("priority") else -1
            print("%d %d %s" % (request.universe, priority, bytes(request.data).hex()), flush=True)
        done(Ola_pb2.Ack())

    client.UpdateDmxData = update

    state = {"patched": 0}

    def patched(status):
        if not status.Succeeded():
            print("patching failed: %s" % status.message, flush=True)
            wrapper.Stop()
            return
        state["patched"] += 1
        if state["patched"] == len(universes):
            for u in universes:
                client.RegisterUniverse(u, client.REGISTER, lambda data: None)
            print("ready", flush=True)

    def devices(status, found):
        e131 = [d for d in found if d.plugin_id == E131] if status.Succeeded() else []
        if not e131 or len(e131[0].input_ports) < len(universes):
            if time.monotonic() > deadline:
                print("olad has no E1.31 device with %d input ports" % len(universes), flush=True)
                wrapper.Stop()
                return
            wrapper.AddEvent(100, lambda: client.FetchDevices(devices))
            return
        for i, u in enumerate(universes):
            client.PatchPort(e131[0].alias, e131[0].input_ports[i].id, False, OlaClient.PATCH, u,
                             patched)

    client.FetchDevices(devices)
    wrapper.Run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
