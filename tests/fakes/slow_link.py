#!/usr/bin/python3
"""A slow network link for the tests, as ssh's ProxyCommand: relays between ssh on its standard
streams and HOST:PORT, passing at most BYTES_PER_SECOND towards ssh, so that a transfer lasts long
enough for a test to cut the link in its middle. With a folder, each link records its process id
there as a file "link.<pid>", so that the test can cut exactly the links it made.

    slow_link.py HOST PORT BYTES_PER_SECOND [FOLDER]
"""
import os
import selectors
import socket
import sys
import time


def main(host, port, rate, folder=None):
    record = folder and os.path.join(folder, "link.%d" % os.getpid())
    if record:
        open(record, "w").close()
    try:
        return relay(socket.create_connection((host, int(port))), int(rate))
    finally:
        if record:
            os.remove(record)


def relay(link, rate):
    selector = selectors.DefaultSelector()
    selector.register(0, selectors.EVENT_READ, "up")
    selector.register(link, selectors.EVENT_READ, "down")
    started = time.monotonic()
    passed = 0
    while True:
        for key, _ in selector.select():
            if key.data == "up":
                data = os.read(0, 65536)
                if not data:
                    link.shutdown(socket.SHUT_WR)
                    selector.unregister(0)
                    continue
                link.sendall(data)
                continue
            data = link.recv(16384)
            if not data:
                return 0
            view = memoryview(data)
            while view:
                view = view[os.write(1, view):]
            passed += len(data)
            ahead = passed / rate - (time.monotonic() - started)
            if ahead > 0:
                time.sleep(ahead)


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
