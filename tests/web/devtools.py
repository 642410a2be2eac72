"""A second DevTools connection to the page that chromedriver drives, for what must not wait
on a WebDriver command (each takes milliseconds): the page calls a binding and this side hears
it at once; this side evaluates script without waiting for its answer. A WebSocket client of
the few frames DevTools uses, with the standard library only; it talks to the browser on the
loopback address chromedriver has it listen on."""
import base64
import json
import os
import socket
import struct
import urllib.request


class DevTools:
    def __init__(self, driver):
        address = driver.capabilities["goog:chromeOptions"]["debuggerAddress"]
        host, port = address.rsplit(":", 1)
        handle = driver.current_window_handle
        with urllib.request.urlopen(f"http://{address}/json/list", timeout=10) as r:
            targets = json.load(r)
        # chromedriver names a window by its target's id, the last part of the handle.
        pages = [t for t in targets if t["type"] == "page"]
        target = next((t for t in pages if handle.endswith(t["id"])), pages[0])
        path = target["webSocketDebuggerUrl"].split(address, 1)[1]
        self.sock = socket.create_connection((host, int(port)), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {address}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("DevTools closed the connection")
            head += chunk
        head, self.pending = head.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError("DevTools refused the connection: " + head.decode("latin1"))
        self.sock.settimeout(None)
        self.next_id = 0
        self.fragments = b""

    def fileno(self):
        return self.sock.fileno()

    def send(self, method, params=None):
        """Sends a command; its answer comes back among the messages, unwaited for."""
        self.next_id += 1
        payload = json.dumps({"id": self.next_id, "method": method, "params": params or {}}).encode()
        mask = os.urandom(4)
        n = len(payload)
        header = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                  bytes([0x80 | 126]) + struct.pack(">H", n) if n < 1 << 16 else
                                  bytes([0x80 | 127]) + struct.pack(">Q", n))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)
        return self.next_id

    def messages(self):
        """The whole messages that have come (reads what the socket has; call when it is readable)."""
        chunk = self.sock.recv(1 << 16)
        if not chunk:
            raise ConnectionError("DevTools closed the connection")
        self.pending += chunk
        out = []
        while True:
            data = self.pending
            if len(data) < 2:
                break
            n, at = data[1] & 0x7F, 2
            if n == 126:
                if len(data) < 4:
                    break
                n, at = struct.unpack(">H", data[2:4])[0], 4
            elif n == 127:
                if len(data) < 10:
                    break
                n, at = struct.unpack(">Q", data[2:10])[0], 10
            if len(data) < at + n:
                break
            opcode, final, payload = data[0] & 0x0F, data[0] & 0x80, data[at:at + n]
            self.pending = data[at + n:]
            if opcode in (0, 1, 2):
                self.fragments += payload
                if final:
                    out.append(json.loads(self.fragments))
                    self.fragments = b""
            elif opcode == 8:
                raise ConnectionError("DevTools closed the connection")
        return out

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
