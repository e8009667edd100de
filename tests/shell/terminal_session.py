#!/usr/bin/env python3
"""The shell on a real pseudo-terminal: Tab completion, Up for history,
Ctrl+C at the prompt and during an evaluation, Ctrl+D to end. Keys are
sent as soon as the prompt shows, as a fast typist or a paste would."""
import os
import pty
import re
import select
import signal
import sys
import tempfile
import time

BIN = os.path.abspath(sys.argv[1])
# One evaluation that says it has started, then loops until stopped.
SPIN = "when n == 0\r  alert low \"spinning\"\r  while n < 1\r    change n = n * 1\r  end\rend\r"
ESC = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[=>]|[\x01\x07\r]")


class Term:
    def __init__(self, home):
        env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "CLICOLOR_FORCE", "USERPROFILE")}
        env.update(HOME=home, TERM="xterm", QORV_PLAIN_BANNER="", NO_COLOR="1")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(home)
            os.execve(BIN, [BIN], env)
        self.seen = b""

    def expect(self, text, timeout=90.0):
        """Waits until the screen text (escapes dropped) holds `text` after what was already matched."""
        deadline = time.time() + timeout
        while True:
            plain = ESC.sub(b"", self.seen)
            at = plain.find(text.encode())
            if at >= 0:
                self.seen = plain[at + len(text.encode()):]
                return
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("did not see %r; screen so far: %r" % (text, plain[-600:]))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError("shell ended before %r; screen: %r" % (text, plain[-600:]))
                self.seen += chunk

    def send(self, keys):
        os.write(self.fd, keys.encode())

    def wait(self):
        """The exit status, and what the shell wrote after the last match."""
        deadline = time.time() + 30
        rest = self.seen
        while time.time() < deadline:
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.2)
                if ready:
                    rest += os.read(self.fd, 4096)
            except OSError:
                pass
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status), rest
        raise AssertionError("shell did not end")


def main():
    with tempfile.TemporaryDirectory() as home:
        t = Term(home)
        t.expect("Type :help for commands, :quit to exit.")
        t.expect("qorv> ")

        # Tab completes ":ver" from ":ve" (the only word), Enter runs it.
        t.send(":vers")
        t.send("\t")
        t.send("\r")
        t.expect("unknown command ':vers'")
        t.expect("qorv> ")
        t.send(":ex\t")
        t.expect(":export  :exit")  # both listed: they share only ":ex"
        t.send("\x01\x0b")  # Ctrl+A, Ctrl+K: drop the line
        t.send(":hel\t\r")
        t.expect("Qorv REPL \u2014 available commands")
        t.expect("qorv> ")

        # Up brings back the last line; Enter runs it again.
        t.send(":ver\r")
        t.expect("Qorv 1.22 (Tolvane)")
        t.expect("qorv> ")
        t.send("\x1b[A\r")
        t.expect("Qorv 1.22 (Tolvane)")
        t.expect("qorv> ")

        # Ctrl+C with lines pending drops them; with none it only hints.
        t.send("do\r")
        t.expect("....  ")
        t.send("\x03")
        t.expect("^C  (input cancelled)")
        t.expect("qorv> ")
        t.send("\x03")
        t.expect("(Type :quit or press Ctrl+D to exit)")
        t.expect("qorv> ")

        # Ctrl+C during an evaluation stops the run, not the shell.
        t.send("set n = 0\r")
        t.expect("qorv> ")
        t.send(SPIN)
        t.expect("[LOW] spinning")  # the run has begun
        t.send("\x03")
        t.expect("runtime error: interrupted by SIGINT")
        t.expect("qorv> ")
        t.send("alert low \"still h\u00e9re \u2713\"\r")  # keys of two and three bytes
        t.expect("still h\u00e9re \u2713")  # the echo
        t.expect("still h\u00e9re \u2713")  # the alert
        t.expect("qorv> ")

        # Ctrl+D ends the shell and writes the history.
        t.send("\x04")
        t.expect("Goodbye!")
        status, rest = t.wait()
        assert status == 0, "exit status %r after %r" % (status, rest)
        with open(os.path.join(home, ".qorv_history"), "rb") as f:
            history = f.read().replace(b"\\040", b" ")  # the file escapes blanks
        for line in (b":ver", b"set n = 0", b"when n == 0"):
            assert line in history, "history lacks %r: %r" % (line, history)

    # A stop signal during an evaluation ends the shell, history written.
    with tempfile.TemporaryDirectory() as home:
        t = Term(home)
        t.expect("qorv> ")
        t.send("set n = 0\r")
        t.expect("qorv> ")
        t.send(SPIN)
        t.expect("[LOW] spinning")
        os.kill(t.pid, signal.SIGTERM)
        t.expect("runtime error: interrupted by SIGTERM")
        status, rest = t.wait()
        assert status == 143, "exit status %r after %r" % (status, rest)
        with open(os.path.join(home, ".qorv_history"), "rb") as f:
            saved = f.read().replace(b"\\040", b" ")
            assert b"when n == 0" in saved, saved
    print("2 passed, 0 failed")


if __name__ == "__main__":
    main()
