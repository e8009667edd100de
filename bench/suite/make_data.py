#!/usr/bin/env python3
"""The input files some suite programs read, written into a directory
(default: the current one): the same bytes every time, so each program and
its Lua twin read the same input.

- auth.log: 100,000 sshd log lines, a third of them failed passwords.
- events.json: a 5 MB JSON document of security events.

Usage: bench/suite/make_data.py [DIR]
"""
import json
import os
import sys


def lcg(seed):
    while True:
        seed = (seed * 1103515245 + 12345) % 2147483648
        yield seed


def auth_log(path):
    r = lcg(42)
    users = ["root", "admin", "deploy", "git", "oracle", "test", "ubuntu", "backup"]
    with open(path, "w") as f:
        for i in range(100000):
            a, b, c = next(r), next(r), next(r)
            host = f"srv-{a % 17:02d}"
            ip = f"10.{b % 7}.{(b >> 8) % 256}.{(c >> 4) % 256}"
            port = 1024 + c % 60000
            user = users[a % len(users)]
            when = f"Mar {1 + i // 4000:2d} {(i // 60) % 24:02d}:{i % 60:02d}:{(a >> 5) % 60:02d}"
            kind = c % 3
            if kind == 0:
                msg = f"Failed password for {user} from {ip} port {port} ssh2"
            elif kind == 1:
                msg = f"Accepted publickey for {user} from {ip} port {port} ssh2: RSA SHA256:{a:x}{b:x}"
            else:
                msg = f"Connection closed by authenticating user {user} {ip} port {port} [preauth]"
            f.write(f"{when} {host} sshd[{1000 + a % 30000}]: {msg}\n")


def events_json(path):
    r = lcg(7)
    severities = ["low", "medium", "high", "critical"]
    rules = [f"rule-{k}" for k in range(40)]
    events = []
    for i in range(14000):
        a, b, c = next(r), next(r), next(r)
        events.append({
            "id": i,
            "host": f"ws-{a % 300}",
            "rule": rules[b % len(rules)],
            "severity": severities[c % 4],
            "score": (a % 10000) / 100,
            "blocked": c % 5 == 0,
            "tags": [f"t{(a >> k) % 23}" for k in range(b % 4)],
            "details": {
                "src": f"192.0.2.{a % 256}",
                "dst": f"198.51.100.{b % 256}",
                "port": c % 65536,
                "bytes": a % 100000,
                "user": f"user{b % 500}",
                "process": {"name": f"proc{c % 90}.exe", "pid": 100 + a % 9000},
            },
        })
    with open(path, "w") as f:
        json.dump({"source": "edr", "version": 3, "events": events}, f, indent=1)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    auth_log(os.path.join(out, "auth.log"))
    events_json(os.path.join(out, "events.json"))


if __name__ == "__main__":
    main()
