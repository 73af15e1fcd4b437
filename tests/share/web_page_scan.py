#!/usr/bin/env python3
"""Drives headless Chromium over its debugging pipe (standard library only): loads the share
server's page, presses the Scan button of one source's form and waits for the download.

    web_page_scan.py CHROMIUM ORIGIN DEVICE RESOLUTION DOWNLOAD_FOLDER PROFILE_FOLDER

Prints the page's title on the first line and the downloaded file's path on the second; exits
non-zero with a message on standard error when a step fails or 60 s pass.
"""
import fcntl
import json
import os
import select
import subprocess
import sys
import time

DEADLINE = time.monotonic() + 60


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


class Browser:
    def __init__(self, chromium, profile):
        # Chromium reads its commands from descriptor 3 and answers on descriptor 4.
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def place_pipes():
            # Out of the way first: either end may itself be descriptor 3 or 4.
            reading = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
            writing = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        flags = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"]
        self.process = subprocess.Popen([chromium] + flags, pass_fds=(3, 4), preexec_fn=place_pipes,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.pending = b""
        self.events = []
        self.next_id = 0

    def close(self):
        self.process.kill()
        self.process.wait()

    def receive(self):
        while b"\0" not in self.pending:
            left = DEADLINE - time.monotonic()
            if left <= 0:
                fail("Chromium did not answer in time")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    fail("Chromium ended")
                self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self.to_browser, json.dumps(command).encode() + b"\0")
        while True:
            message = self.receive()
            if message.get("id") == self.next_id:
                if "error" in message:
                    fail(method + ": " + message["error"].get("message", ""))
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, method, accept=lambda params: True):
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method and accept(event.get("params", {})):
                    return self.events.pop(i)["params"]
            self.events.append(self.receive())


def main():
    if len(sys.argv) != 7:
        fail(__doc__)
    chromium, origin, device, resolution, downloads, profile = sys.argv[1:]
    browser = Browser(chromium, profile)
    try:
        browser.call("Browser.setDownloadBehavior",
                     {"behavior": "allow", "downloadPath": downloads, "eventsEnabled": True})
        pages = [t for t in browser.call("Target.getTargets")["targetInfos"] if t["type"] == "page"]
        if not pages:
            fail("Chromium opened no page")
        session = browser.call("Target.attachToTarget", {"targetId": pages[0]["targetId"], "flatten": True})["sessionId"]
        browser.call("Page.enable", session=session)
        browser.call("Page.navigate", {"url": origin + "/"}, session=session)
        browser.wait_for("Page.loadEventFired")
        title = browser.call("Runtime.evaluate", {"expression": "document.title", "returnByValue": True},
                             session=session)["result"].get("value", "")
        # The source's own form: its resolution chosen as a person would, then its Scan button.
        press = """(() => {
            const form = [...document.forms].find(f => f.elements.device && f.elements.device.value === %s);
            if (!form) return "no form for the device";
            form.elements.resolution.value = %s;
            if (form.elements.resolution.value !== %s) return "the resolution is not offered";
            form.querySelector("button[type=submit]").click();
            return "pressed";
        })()""" % (json.dumps(device), json.dumps(resolution), json.dumps(resolution))
        pressed = browser.call("Runtime.evaluate", {"expression": press, "returnByValue": True},
                               session=session)["result"].get("value")
        if pressed != "pressed":
            fail(str(pressed))
        begun = browser.wait_for("Browser.downloadWillBegin")
        done = browser.wait_for("Browser.downloadProgress",
                                lambda p: p.get("guid") == begun["guid"] and p.get("state") in ("completed", "canceled"))
        if done["state"] != "completed":
            fail("the download was cancelled")
        print(title)
        print(done.get("filePath") or os.path.join(downloads, begun["suggestedFilename"]))
    finally:
        browser.close()


if __name__ == "__main__":
    main()
