#!/usr/bin/env python3
"""Several desks on this machine's loopback: what a desk adds to a write, ten busy desks, and how
soon another desk learns of a change. Starts a host, joins desks to it and drives each desk's own
`serve` bridge as its browser would, next to a workspace served on its own for comparison.

    bench/desks.py BINARY [--desks 10] [--seconds 60] [--writes 300]

Each busy desk makes five actions a second (a write, then four reads of a page of customers);
one more desk reads the change feed every half second, as its client does.
"""

import argparse
import http.client
import json
import re
import statistics
import subprocess
import tempfile
import threading
import time
from pathlib import Path

PASSWORD = "correct horse battery"
SETUP = {
    "username": "owner",
    "name": "Owner",
    "password": PASSWORD,
    "settings": {
        "business_name": "Bench Hire",
        "currency": "LKR",
        "timezone": "Asia/Colombo",
        "date_format": "DD/MM/YYYY",
        "tax_bps": 0,
        "late_daily": 0,
        "grace_minutes": 30,
        "invoice_prefix": "RNT",
    },
}


def customer(name):
    return {"kind": "customer", "name": name, "phone": "", "email": "", "address": "",
            "notes": "", "id": "", "customer_type": "business", "allow_duplicate": True}


class Bridge:
    """One browser's connection to a `serve` bridge (kept alive, as the browser keeps it)."""

    def __init__(self, port, key):
        self.port, self.key, self.token = port, key, None
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)

    def command(self, name, args):
        self.connection.request("POST", "/ipc/" + name, json.dumps(args),
                                {"X-Korvel-Key": self.key, "Content-Type": "application/json"})
        return json.loads(self.connection.getresponse().read())

    def execute(self, action, payload=None):
        return self.command("execute", {"action": action, "token": self.token,
                                        "payload": payload or {}})

    def sign_in(self):
        self.token = self.execute("login", {"username": "owner",
                                            "password": PASSWORD})["value"]["token"]


def start(binary, *args):
    return subprocess.Popen([binary, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)


def serve(binary, folder, processes):
    process = start(binary, "serve", "--data-dir", str(folder), "--port", "0")
    processes.append(process)
    match = re.search(r"127\.0\.0\.1:(\d+)/#key=(\S+)", process.stdout.readline())
    return Bridge(int(match[1]), match[2])


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def timed_writes(bridge, count, label):
    times = []
    for i in range(count):
        began = time.perf_counter()
        answer = bridge.execute("party.save", customer(f"{label} {i}"))
        times.append((time.perf_counter() - began) * 1000)
        assert answer["ok"], answer
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--desks", type=int, default=10, help="busy desks")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--writes", type=int, default=300)
    options = parser.parse_args()
    processes = []
    with tempfile.TemporaryDirectory() as scratch:
        root = Path(scratch)
        try:
            host = start(options.binary, "host", "--listen", "127.0.0.1:0", "--data-dir",
                         str(root / "host"))
            processes.append(host)
            address = re.search(r"at (\S+)", host.stdout.readline())[1]
            fingerprint = re.search(r"\): (\S+)", host.stdout.readline())[1]
            desks = []
            for n in range(options.desks + 1):  # and one more that watches the feed
                code = subprocess.run([options.binary, "add-desk", "--data-dir", str(root / "host")],
                                      capture_output=True, text=True, check=True).stdout
                code = "".join(re.search(r"(\d{4}) (\d{4})", code).groups())
                subprocess.run([options.binary, "join", "--host", address, "--fingerprint",
                                fingerprint, "--code", code, "--name", f"Desk {n + 1}",
                                "--data-dir", str(root / f"desk{n}")],
                               capture_output=True, check=True)
                desks.append(serve(options.binary, root / f"desk{n}", processes))
            assert desks[0].execute("setup", SETUP)["ok"]
            for desk in desks:
                desk.sign_in()
            alone = serve(options.binary, root / "alone", processes)
            assert alone.execute("setup", SETUP)["ok"]
            alone.sign_in()

            # What the desk adds to one write: the same write at a desk and on one computer.
            timed_writes(desks[0], 20, "warm")
            timed_writes(alone, 20, "warm")
            through_desk = timed_writes(desks[0], options.writes, "desk")
            on_its_own = timed_writes(alone, options.writes, "alone")
            print(f"write through a desk: median {statistics.median(through_desk):.2f} ms, "
                  f"p99 {percentile(through_desk, 0.99):.2f} ms")
            print(f"write on one computer: median {statistics.median(on_its_own):.2f} ms, "
                  f"p99 {percentile(on_its_own, 0.99):.2f} ms")
            print(f"added by the desk: {statistics.median(through_desk) - statistics.median(on_its_own):.2f} ms"
                  " (medians)")

            # The feed: another desk reading every half second, as its client does.
            watcher = Bridge(desks[-1].port, desks[-1].key)
            watcher.token = desks[-1].token
            seen = {}
            stop = threading.Event()

            start_from = watcher.command("changes", {"token": watcher.token})["value"]["sequence"]

            def watch():
                after = start_from
                while not stop.is_set():
                    answer = watcher.command("changes", {"token": watcher.token, "after": after})
                    now = time.perf_counter()
                    for change in answer["value"]["changes"]:
                        for record in change["ids"]:
                            seen.setdefault(record, now)
                    after = answer["value"]["sequence"]
                    time.sleep(0.5)

            # Ten desks, five actions a second each (a write, then reads), for the whole run.
            committed, latencies, errors = {}, [], []
            lock = threading.Lock()

            def busy(desk, n):
                bridge = Bridge(desk.port, desk.key)
                bridge.token = desk.token
                began = time.perf_counter()
                for step in range(options.seconds * 5):
                    due = began + step / 5
                    time.sleep(max(0.0, due - time.perf_counter()))
                    start_at = time.perf_counter()
                    if step % 5 == 0:
                        answer = bridge.execute("party.save", customer(f"busy {n}-{step}"))
                    else:
                        answer = bridge.execute("list", {"kind": "customers", "limit": 50})
                    ended = time.perf_counter()
                    with lock:
                        latencies.append((ended - start_at) * 1000)
                        if not answer.get("ok"):
                            errors.append(answer)
                        elif step % 5 == 0:
                            committed[answer["value"]["id"]] = ended

            watching = threading.Thread(target=watch)
            watching.start()
            workers = [threading.Thread(target=busy, args=(desk, n))
                       for n, desk in enumerate(desks[:-1])]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()
            time.sleep(1.5)
            stop.set()
            watching.join()
            print(f"{len(workers)} desks x 5 actions/s for {options.seconds} s: "
                  f"{len(latencies)} actions, {len(errors)} errors, "
                  f"p50 {percentile(latencies, 0.5):.1f} ms, p99 {percentile(latencies, 0.99):.1f} ms")
            delays = [(seen[r] - at) * 1000 for r, at in committed.items() if r in seen]
            print(f"feed: {len(delays)} of {len(committed)} writes seen at another desk, "
                  f"p50 {percentile(delays, 0.5):.0f} ms, p99 {percentile(delays, 0.99):.0f} ms")
        finally:
            for process in processes:
                process.terminate()
            for process in processes:
                process.wait()


if __name__ == "__main__":
    main()
