#!/usr/bin/env python3
"""The playground pages in a real browser.

Starts `qorv playground` on the loopback port it picks and headless Chromium,
and drives the browser over the DevTools protocol on a pipe (JSON
messages ended by NUL on fds 3 and 4): types playbooks into the editor,
presses Run, Guard and keys, reads the panels, searches the catalogue.
Writes a screenshot of each page into --out. Exit 77 when no Chromium is
installed (CTest reports the test as skipped), but 1 when CI is set.
"""
import argparse
import base64
import fcntl
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time


class Failure(Exception):
    pass


class Browser:
    """Chromium with the DevTools protocol on fds 3 (to it) and 4 (from it)."""

    def __init__(self, exe, profile):
        to_r, to_w = os.pipe()
        from_r, from_w = os.pipe()
        # Copies above any low number, so that moving them to 3 and 4 in the
        # child cannot overwrite one with the other; they close on exec.
        hi_r = fcntl.fcntl(to_r, fcntl.F_DUPFD_CLOEXEC, 200)
        hi_w = fcntl.fcntl(from_w, fcntl.F_DUPFD_CLOEXEC, 200)

        def fds():
            os.dup2(hi_r, 3)  # inheritable: the one pair the browser gets
            os.dup2(hi_w, 4)

        args = [exe, "--headless", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
                "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                "--disable-background-networking", "--disable-sync", "--metrics-recording-only",
                "--user-data-dir=" + profile, "--window-size=1400,900", "about:blank"]
        # Its scratch files beside the profile: a browser ended by kill leaves
        # them, and the test removes that directory.
        tmp = os.path.join(os.path.dirname(profile), "tmp")
        os.makedirs(tmp, exist_ok=True)
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, preexec_fn=fds, close_fds=False,
                                     env=dict(os.environ, TMPDIR=tmp))
        for fd in (to_r, from_w, hi_r, hi_w):
            os.close(fd)
        self.out = to_w
        self.inp = from_r
        self.buf = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        for fd in (self.out, self.inp):
            try:
                os.close(fd)
            except OSError:
                pass
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)

    def _read_message(self, deadline):
        while b"\0" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("timed out waiting for the browser")
            ready, _, _ = select.select([self.inp], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.inp, 1 << 20)
            if not chunk:
                raise Failure("the browser closed its DevTools pipe (exit %s)" % self.proc.poll())
            self.buf += chunk
        msg, self.buf = self.buf.split(b"\0", 1)
        return json.loads(msg)

    def send(self, method, params=None, session=True, timeout=90):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            msg["sessionId"] = self.session
        os.write(self.out, json.dumps(msg).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure("%s failed: %s" % (method, reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def wait_event(self, method, timeout=90):
        deadline = time.monotonic() + timeout
        while True:
            for k, e in enumerate(self.events):
                if e["method"] == method:
                    del self.events[k]
                    return e
            self.events.append(self._read_message(deadline))

    def open_page(self):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.send("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True},
                             session=False)
        self.session = attached["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": 1400, "height": 900, "deviceScaleFactor": 1, "mobile": False})

    def navigate(self, url):
        self.events = [e for e in self.events if e["method"] != "Page.loadEventFired"]
        self.send("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")

    def js(self, expression):
        r = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True, "returnByValue": True})
        if "exceptionDetails" in r:
            raise Failure("script failed: %s\n%s" % (expression, json.dumps(r["exceptionDetails"])[:800]))
        return r["result"].get("value")

    def wait_for(self, expression, what, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.js(expression)
            if value:
                return value
            time.sleep(0.05)
        raise Failure("timed out waiting for " + what)

    def click(self, selector):
        box = self.js("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                      " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent",
                      {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1})

    def key(self, key, code, keycode, text=None, modifiers=0):
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": keycode, "modifiers": modifiers}
        if text:
            down["text"] = text
        self.send("Input.dispatchKeyEvent", down)
        self.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                             "windowsVirtualKeyCode": keycode, "modifiers": modifiers})

    def type_chars(self, text):
        for ch in text:
            self.key(ch, "Key" + ch.upper() if ch.isalpha() else "", ord(ch.upper()), text=ch)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))


class Server:
    """`qorv playground -p 0`: the port is the one its start notice names."""

    def __init__(self, qorv, cwd):
        self.proc = subprocess.Popen([qorv, "--no-color", "playground", "-p", "0"], cwd=cwd,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        notice = re.compile(rb"Qorv Playground on http://\S*:(\d+)\n")
        seen = b""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                seen += chunk
                m = notice.search(seen)
                if m:
                    self.port = int(m.group(1))
                    # Whatever it prints later is read away, so a full pipe never blocks it.
                    threading.Thread(target=self.proc.stdout.read, daemon=True).start()
                    socket.create_connection(("127.0.0.1", self.port), timeout=30).close()
                    return
            elif self.proc.poll() is not None:
                break
        raise Failure("qorv playground did not name its port (exit %s): %r" % (self.proc.poll(), seen))

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def check(cond, message):
    if not cond:
        raise Failure(message)


EDITOR = "document.getElementById('code')"
CONSOLE_LINES = "Array.from(document.querySelectorAll('#panel-console .line'), l => l.textContent)"


def set_editor(b, text):
    """Types `text` over the whole editor, as a paste or IME input would."""
    b.js(EDITOR + ".focus(); " + EDITOR + ".select(); true")
    b.send("Input.insertText", {"text": text})
    check(b.js(EDITOR + ".value") == text, "the editor does not hold the typed text: %r" % b.js(EDITOR + ".value"))


def run_and_wait(b, press):
    b.js("document.getElementById('status').textContent = ''; true")
    press()
    b.wait_for("['OK', 'Error', 'Run failed'].includes(document.getElementById('status').textContent)",
               "the run to finish")
    return b.js(CONSOLE_LINES)


def editor_page(b, base, out):
    b.navigate(base + "/")
    check(b.js("document.title") == "Qorv Playground — Yarrowmont", "editor page title")
    b.wait_for("document.getElementById('examples').options.length === 22", "the 21 examples in the drop-down")
    check(b.js(EDITOR + ".value").startswith("-- Qorv Playground — Yarrowmont\n"), "initial editor text")
    check(b.js("document.querySelectorAll('#lines div').length") == 11, "one line number per line")
    # The page's own script ran under its policy; one injected into it does not.
    b.js("(() => { const s = document.createElement('script'); s.textContent = 'window.injected = 1';"
         " document.body.appendChild(s); return true; })()")
    check(b.js("window.injected === undefined"), "an injected inline script ran: the page has no script policy")

    # Run pressed with the mouse.
    set_editor(b, 'check BrowserRun\n  alert low message "hello from the browser"\n'
                  '  print("printed line")\nend\n')
    lines = run_and_wait(b, lambda: b.click("#runBtn"))
    check(b.js("document.getElementById('status').textContent") == "OK", "status after a run: %r" % lines)
    check("printed line" in lines, "console lines after Run: %r" % lines)
    check(any(l.endswith("hello from the browser") for l in lines), "the alert in the console: %r" % lines)
    check(b.js("document.querySelectorAll('#panel-tokens tbody tr').length") > 5, "the token table filled")
    check(b.js("!!document.querySelector('#panel-ast pre.ast')"), "the AST panel filled")
    check(b.js("document.getElementById('consoleBadge').textContent") == str(len(lines)), "console badge")

    # A hostile message is shown as written, never as markup; run by Ctrl-Enter.
    hostile = '<img src=x onerror="window.__pwned=1"> &amp; <b>bold</b>'
    set_editor(b, 'check Hostile\n  alert high message "%s"\nend\n' % hostile.replace('"', '\\"'))
    lines = run_and_wait(b, lambda: b.key("Enter", "Enter", 13, modifiers=2))
    check(any(l.endswith(hostile) for l in lines), "hostile message not shown as written: %r" % lines)
    check(b.js("document.querySelectorAll('img, b').length") == 0, "markup from a reply became elements")
    time.sleep(0.2)
    check(b.js("window.__pwned === undefined"), "a handler from a reply ran")
    check(b.js("document.querySelector('#highlight').querySelectorAll('img').length") == 0,
          "the highlighter made markup of the source")

    # A run with errors shows only the errors.
    set_editor(b, "check Broken\n  alert low message \"x\"\n")
    lines = run_and_wait(b, lambda: b.click("#runBtn"))
    check(lines and all(l.startswith("✗ ") for l in lines), "error lines: %r" % lines)
    check(b.js("document.getElementById('status').textContent") == "Error", "status after an error")

    # Guard by its key.
    set_editor(b, 'check Safe\n  alert low message "ok"\nend\n')
    b.key("G", "KeyG", 71, modifiers=2 | 8)
    b.wait_for("document.getElementById('status').textContent === 'Guard OK'", "the guard check")
    check(b.js("document.querySelector('#panel-guard .guard-status').textContent")
          == "✓ Playbook is safe — no violations found", "guard status box")
    check(b.js("document.getElementById('panel-guard').classList.contains('active')"), "guard tab shown")

    # Format by its key replaces the text (undoable); a second format
    # changes nothing. Compile appends to the console.
    messy = 'check Messy\nalert low message "x"\nend\n'
    set_editor(b, messy)
    b.key("F", "KeyF", 70, modifiers=2 | 8)
    b.wait_for("document.getElementById('status').textContent === 'Formatted'", "the format")
    formatted = b.js(EDITOR + ".value")
    check(formatted != messy and "  alert low" in formatted, "formatted text: %r" % formatted)
    b.click("#fmtBtn")
    b.wait_for("document.getElementById('status').textContent === 'Already formatted'", "the second format")
    check(b.js(EDITOR + ".value") == formatted, "an unchanged format touched the text")
    b.js(EDITOR + ".focus(); true")
    b.key("z", "KeyZ", 90, modifiers=2)
    check(b.js(EDITOR + ".value") == messy, "undo after format: %r" % b.js(EDITOR + ".value"))
    b.js("document.getElementById('panel-console').replaceChildren(); true")
    for _ in range(2):
        b.js("document.getElementById('status').textContent = ''; true")
        b.click("#compileBtn")
        b.wait_for("document.getElementById('status').textContent === 'Compiled OK'", "the compile")
    check(b.js(CONSOLE_LINES).count("✓ Compilation succeeded") == 2, "two compiles: %r" % b.js(CONSOLE_LINES))

    # Clear restores every placeholder.
    b.click("#clearBtn")
    check(b.js(EDITOR + ".value") == "", "Clear leaves text in the editor")
    check(b.js("document.getElementById('status').textContent") == "Ready", "status after Clear")
    check(b.js("Array.from(document.querySelectorAll('.panel'), p => p.textContent)") ==
          ["Run your Qorv code to see output here.", "Evidence records appear here after execution.",
           "Click Guard to analyse your playbook for safety violations.",
           "Click Run or compile to see the token stream.", "Click Run or compile to see the AST."],
          "placeholders after Clear")

    # Typing: completion on the word before the cursor, accepted by Enter;
    # brackets close themselves.
    set_editor(b, "")
    b.type_chars("ale")
    b.wait_for("!document.getElementById('completions').hidden", "the completion popup")
    check(b.js("document.querySelector('#completions li.sel').textContent").startswith("alert"),
          "first completion for 'ale'")
    b.key("Enter", "Enter", 13)
    check(b.js(EDITOR + ".value") == "alert", "completion accepted: %r" % b.js(EDITOR + ".value"))
    b.key("(", "Digit9", 57, text="(")
    check(b.js(EDITOR + ".value") == "alert()", "bracket closing: %r" % b.js(EDITOR + ".value"))
    b.key(" ", "Space", 32, modifiers=2)
    b.wait_for("!document.getElementById('completions').hidden", "completion on Ctrl-Space")
    b.key("Escape", "Escape", 27)
    check(b.js("document.getElementById('completions').hidden"), "Escape closes the completion popup")

    # An example replaces the text and the drop-down goes back to its first entry.
    b.js("(() => { const s = document.getElementById('examples'); s.selectedIndex = 18;"
         " s.dispatchEvent(new Event('change')); })()")
    check(b.js(EDITOR + ".value").startswith("-- Visual Mode (Emoji)"), "example loaded")
    check(b.js("document.getElementById('examples').selectedIndex") == 0, "drop-down reset")
    lines = run_and_wait(b, lambda: b.click("#runBtn"))
    check(any(l.startswith("⚡ ") for l in lines), "the example's actions in the console: %r" % lines)
    b.click('.tab[data-tab="evidence"]')
    check(b.js("document.querySelectorAll('#panel-evidence tbody tr').length") > 0, "evidence table")
    b.click('.tab[data-tab="console"]')
    b.screenshot(os.path.join(out, "playground_editor.png"))


def catalogue_page(b, base, out):
    b.navigate(base + "/foundation?ts=1")
    check(b.js("document.title") == "Qorv Foundation Commands", "catalogue title")
    rows = "Array.from(document.querySelectorAll('#commands tbody tr'))"
    visible = rows + ".filter(r => !r.hidden)"
    check(b.js("Array.from(document.querySelectorAll('#commands thead th'), t => t.textContent)")
          == ["Qorv Command", "Description", "Sample Code"], "header after tidying")
    check(b.js(rows + ".length") == 1643 + 48, "rows after tidying: %s" % b.js(rows + ".length"))
    check(b.js(rows + "[0].cells.length") == 3 and b.js(rows + "[0].cells[0].textContent") == "define function",
          "the core commands open the table without a heading")
    check(b.js(rows + ".filter(r => r.cells.length === 1 && r.cells[0].colSpan !== 3).length") == 0,
          "category rows span the table")
    b.screenshot(os.path.join(out, "playground_foundation.png"))

    b.js("document.getElementById('search').focus(); true")
    b.send("Input.insertText", {"text": "balance"})
    shown = b.js(visible + ".map(r => [r.cells.length === 1, r.textContent.toLowerCase()])")
    commands = [t for cat, t in shown if not cat]
    check(0 < len(commands) < 50, "rows shown for 'balance': %d" % len(commands))
    check(all("balance" in t for t in commands), "a shown row lacks the query")
    check(any(t.startswith("chain balance") for t in commands), "'chain balance' not shown")
    # Each shown heading has shown commands under it, and every shown
    # command has its heading above it (the core commands have none).
    for k, (cat, _) in enumerate(shown):
        if cat:
            check(k + 1 < len(shown) and not shown[k + 1][0], "a heading without shown rows")
    check(shown[0][0], "the first shown row is not a heading: %r" % shown[:2])
    hidden_match = b.js(rows + ".filter(r => r.hidden && r.cells.length > 1 && "
                               "r.textContent.toLowerCase().includes('balance')).length")
    check(hidden_match == 0, "a matching row stayed hidden")
    b.screenshot(os.path.join(out, "playground_foundation_search.png"))

    b.js("document.getElementById('search').select(); true")
    b.key("Backspace", "Backspace", 8)
    check(b.js("document.getElementById('search').value") == "", "search box cleared")
    check(b.js(visible + ".length") == 1643 + 48, "every row shown again after clearing")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qorv", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--base", help="an already running playground to use instead of starting one")
    args = ap.parse_args()
    exe = shutil.which("chromium") or shutil.which("chromium-browser")
    if not exe:
        # In CI scripts/deps installs it: a missing browser there is a failure.
        if os.environ.get("CI"):
            print("FAILED: chromium is not installed, and CI must run this test")
            return 1
        print("SKIPPED: chromium is not installed (scripts/deps installs it)")
        return 77
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="qorv-browser-")
    server = browser = None
    try:
        if args.base:
            base = args.base
        else:
            server = Server(os.path.abspath(args.qorv), work)
            base = "http://127.0.0.1:%d" % server.port
        browser = Browser(exe, os.path.join(work, "profile"))
        browser.open_page()
        editor_page(browser, base, args.out)
        catalogue_page(browser, base, args.out)
    except Failure as e:
        print("FAILED: %s" % e)
        print("0 passed, 1 failed")
        return 1
    finally:
        if browser:
            browser.close()
        if server:
            server.close()
        shutil.rmtree(work, ignore_errors=True)
    print("screenshots: %s" % os.path.join(args.out, "playground_*.png"))
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
