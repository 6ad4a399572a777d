#!/usr/bin/env python3
"""Re-measures the reference server's hostile-probe figures against a running
tarvox-server on 127.0.0.1 (start it with --seed-demo --no-media and a media
folder holding big.bin of 1 MB). Every loop has a fixed count or a timeout.

usage: probe.py HTTP_PORT SERVER_PID
"""
import hashlib, socket, subprocess, sys, threading, time, urllib.parse, urllib.request

port, pid = int(sys.argv[1]), int(sys.argv[2])
base = f"http://127.0.0.1:{port}"


def timed_get(path, timeout=60):
    t = time.monotonic()
    try:
        with urllib.request.urlopen(base + path, timeout=timeout) as r:
            r.read()
            status = r.status
    except Exception as e:  # noqa: BLE001
        status = getattr(e, "code", str(e))
    return time.monotonic() - t, status


def decrypter(page_bytes, unit="a%3A%2F%2F"):
    body = ("Link=http%3A%2F%2Fx%2F&Content=" + unit * (page_bytes // 4)).encode()
    req = urllib.request.Request(base + "/pelmora/tool/decrypter_v7.php", data=body,
                                 headers={"Content-Type": "application/x-www-form-urlencoded"})
    t = time.monotonic()
    try:
        with urllib.request.urlopen(req, timeout=600) as r:
            r.read()
            status = r.status
    except Exception as e:  # noqa: BLE001
        status = getattr(e, "code", str(e))
    return time.monotonic() - t, status, len(body)


def hwm_kb():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM"):
            return int(line.split()[1])
    return -1


def slowloris(count, seconds, source="127.0.0.2"):
    socks = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port), source_address=(source, 0))
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Pad: ")
        socks.append(s)
    stop = time.monotonic() + seconds
    lat = []
    closed = 0
    while time.monotonic() < stop:
        for s in list(socks):
            try:
                s.sendall(b"a")
            except OSError:
                socks.remove(s)
                closed += 1
        d, st = timed_get("/config/get_tarvox_config.php", timeout=60)
        lat.append((round(d * 1000, 1), st))
        time.sleep(1)
    for s in socks:
        s.close()
    return lat, closed


def bodiless(count):
    socks = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"POST /pelmora/tool/decrypter_v7.php HTTP/1.1\r\nHost: x\r\n"
                  b"Content-Length: 1000000\r\n\r\n")
        socks.append(s)
    d, st = timed_get("/config/get_tarvox_config.php")
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"POST /crashes/crashrpt.php HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\n")
    s.settimeout(60)
    t = time.monotonic()
    head = s.recv(100)
    big = (time.monotonic() - t, head[:12])
    for x in socks + [s]:
        x.close()
    return d, st, big[0], big[1]


def signin_rate(seconds):
    pw = hashlib.md5(b"wrong").hexdigest()
    q = urllib.parse.urlencode({"Type": "0", "Email": "demo@tarvox.invalid", "Password": pw,
                                "AppId": "com.qnb.tarvox.win32"})
    counts = {}
    stop = time.monotonic() + seconds
    n = 0
    while time.monotonic() < stop and n < 100000:
        n += 1
        with urllib.request.urlopen(base + "/pelmora/user/login.php?" + q, timeout=30) as r:
            reason = r.read().decode()
        key = "guess checked" if "Incorrect" in reason else ("address limit" if "address" in reason
                                                             else ("account limit" if "account" in reason else reason[:40]))
        counts[key] = counts.get(key, 0) + 1
    return counts


print("decrypter (a:// page):")
for size in (131072, 524288, 800000):
    print("  page %8d bytes: %.3f s, status %s, body %d" % ((size,) + decrypter(size)))
print("  page of escaped slashes, 680000 bytes: %.3f s, status %s, body %d"
      % decrypter(680000 * 2, "%5C%2F"))
print("  over the limit:   %.3f s, status %s, body %d" % decrypter(3 * 1024 * 1024))
print("normal request alone: %.1f ms" % (timed_get("/config/get_tarvox_config.php")[0] * 1000))
lat, closed = slowloris(50, 15)
print("during 50 slow-header connections from another address (15 s): latencies ms", lat,
      "slow ones closed:", closed)
lat, closed = slowloris(50, 4, "127.0.0.1")
print("same, attacker on the requester's own address (4 s):", lat, "closed:", closed)
print("8 bodiless 1 MB bodies, normal request: %.3f s status %s; 100 MB announced: %.3f s %s" % bodiless(8))
before = hwm_kb()
many = ",".join(["0-"] * 2000)
req = urllib.request.Request(base + "/media/big.bin", headers={"Range": "bytes=" + many})
with urllib.request.urlopen(req, timeout=60) as r:
    got = len(r.read())
    st = r.status
print("2000-range request: status %s, %d bytes, VmHWM %d -> %d kB" % (st, got, before, hwm_kb()))
print("sign-in guesses from one address in 20 s:", signin_rate(20))
