#!/usr/bin/env python3
"""What one client holds rather than runs, against a server on 127.0.0.1,
for the load scripts of bench/playground and bench/daemon. Every attack
comes from loopback addresses other than 127.0.0.1, where the ordinary
client (wrk) stays, and ends after SECONDS; it prints one line of what it
did and how it was answered.

  held   128 connections from 127.0.0.2, each a POST head announcing a
         2 MiB body and then 14 KB every 4 s of it (a trickle that keeps
         the connection alive), reopened when the server closes one
  churn  connections opened as fast as two threads can from 127.0.0.2-9,
         sending nothing, the last 300 kept; beside them, uploads of 1 MB
         at 1.25 MB/s from 127.0.1.1, counted answered or not
  flood  16 connections from 127.0.0.2 posting BODY_FILE again and again,
         never waiting on Retry-After

Usage: holders.py KIND PORT PATH SECONDS [BODY_FILE]
"""
import collections
import socket
import sys
import threading
import time

kind, port, path, secs = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
body_file = sys.argv[5] if len(sys.argv) > 5 else None
end = time.time() + secs
lock = threading.Lock()
counts = collections.Counter()


def count(what, n=1):
    with lock:
        counts[what] += n


def connect(source):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(60)
    s.connect(("127.0.0.1", port))
    return s


def head(length, extra=""):
    return (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n{extra}"
            f"Content-Length: {length}\r\n\r\n").encode()


def status_of(s):
    data = b""
    while b"\r\n\r\n" not in data:
        part = s.recv(65536)
        if not part:
            return "closed"
        data += part
    return data.split(b" ", 2)[1].decode()


def held():
    conns = []
    while time.time() < end:
        while len(conns) < 128 and time.time() < end:
            try:
                s = connect("127.0.0.2")
                s.sendall(head(2 * 1024 * 1024))
                conns.append(s)
                count("opened")
            except OSError:
                count("refused")
                time.sleep(0.01)
        time.sleep(4)
        for s in list(conns):
            try:
                s.sendall(b" " * 14000)
                count("trickled")
            except OSError:
                conns.remove(s)
                s.close()
                count("closed by the server")
    print("held: %s" % ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))


def churn():
    def opener(first):
        kept = collections.deque()
        k = 0
        while time.time() < end:
            try:
                kept.append(connect(f"127.0.0.{2 + (first + k) % 8}"))
                count("opened")
            except OSError:
                count("failed")
            k += 1
            while len(kept) > 150:
                kept.popleft().close()
        for s in kept:
            s.close()

    def uploads():
        body = b'{"source":"' + b" " * (1000 * 1000 - 14) + b'"}'
        if path == "/events":
            event = (b'{"id":"up-%d","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"BruteForce"},'
                     b'"source":"edr","severity":"High","raw_payload":{}}')
        n = 0
        while time.time() < end - 1:
            n += 1
            this = body if path != "/events" else (event % n)[:-1] + b" " * (1000 * 1000 - len(event % n)) + b"}"
            try:
                s = connect("127.0.1.1")
                s.sendall(head(len(this)))
                # 1.25 MB/s: 25 KB every 20 ms.
                for at in range(0, len(this), 25000):
                    s.sendall(this[at:at + 25000])
                    time.sleep(0.02)
                code = status_of(s)
                s.close()
            except OSError:
                code = "reset"
            count("upload " + code)

    threads = [threading.Thread(target=opener, args=(i,)) for i in range(2)] + [threading.Thread(target=uploads)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    rate = counts["opened"] / secs
    print("churn: %.0f connections/s; %s" % (rate, ", ".join(f"{k} {v}" for k, v in sorted(counts.items()))))


def flood():
    body = open(body_file, "rb").read()

    def loop():
        s = None
        while time.time() < end:
            try:
                if s is None:
                    s = connect("127.0.0.2")
                s.sendall(head(len(body)) + body)
                data = b""
                while b"\r\n\r\n" not in data:
                    part = s.recv(65536)
                    if not part:
                        raise OSError("closed")
                    data += part
                head_text, rest = data.split(b"\r\n\r\n", 1)
                code = head_text.split(b" ", 2)[1].decode()
                length = 0
                for line in head_text.split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value)
                while len(rest) < length:
                    part = s.recv(65536)
                    if not part:
                        break
                    rest += part
                if b"connection: close" in head_text.lower():
                    s.close()
                    s = None
                count(code)
            except OSError:
                if s is not None:
                    s.close()
                s = None
                count("error")

    threads = [threading.Thread(target=loop) for _ in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("flood: %s" % ", ".join(f"{k} {v}" for k, v in sorted(counts.items(), key=str)))


{"held": held, "churn": churn, "flood": flood}[kind]()
