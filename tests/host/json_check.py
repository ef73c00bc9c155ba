#!/usr/bin/python3
"""`packboot list --json` and `verify --json` read by a JSON parser
(python3's json module, strict UTF-8): the output is valid JSON even for a
file name with a byte that is not UTF-8, and it reports the same facts as
the text output, for a sound bootstrap and for one with a damaged payload.

    json_check.py PACKBOOT STUB SAMPLES_DIR WORK_DIR
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys

packboot, stub, samples, work = sys.argv[1:5]
installer = os.path.join(os.path.dirname(stub), "demo-installer.exe")
if not os.path.exists(stub) or not os.path.exists(installer):
    print("json_check: FAIL: %s or %s not built (make test-host builds them in the Windows tree)"
          % (stub, installer))
    sys.exit(1)
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*args):
    """Runs packboot under the C locale, whose text output escapes every
    byte beyond ASCII; returns (status, stdout bytes, stderr text)."""
    env = dict(os.environ, LC_ALL="C")
    done = subprocess.run([packboot] + list(args), capture_output=True, env=env)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def parse(raw, what):
    try:
        return json.loads(raw.decode("utf-8"))  # strict: no stray bytes
    except (UnicodeDecodeError, json.JSONDecodeError) as e:
        failures.append("%s is not valid JSON: %s" % (what, e))
        return None


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
work = os.fsencode(work)
out = os.path.join(work, b"setup-\xff.exe")  # not UTF-8
status, _, err = run("build", "-q", "--stub", stub, "--install", installer,
                     "--settings", os.path.join(samples, "Settings"),
                     "--pack", os.path.join(samples, "pack1.bin"),
                     "--version-text", "ProductName=Json \u00e9", "--version-text", "FileVersion=1.2.0.0",
                     "-o", out)
check(status == 0, "build failed: %s" % err)

status, raw, err = run("list", out, "--json")
listing = parse(raw, "list --json")
if listing is not None:
    check(status == 0, "list --json exit %d" % status)
    check(listing["file"] == os.fsdecode(out).replace("\udcff", "\u00ff"),
          "file %r: the byte 0xFF is escaped as \\u00ff" % listing["file"])
    check([p["name"] for p in listing["payloads"]] == ["INSTALL", "SETTINGS"], "payloads %r" % listing["payloads"])
    check([p["name"] for p in listing["packs"]] == ["PACK1"], "packs %r" % listing["packs"])
    check(listing["signed"] is False and listing["certificateBytes"] == 0, "an unsigned file")
    check(listing["icons"] == ["16x16 4-bit", "32x32 4-bit", "48x48 4-bit"], "icons %r" % listing["icons"])
    check(listing["versionTexts"] == [{"key": "ProductName", "value": "Json \u00e9"},
                                      {"key": "FileVersion", "value": "1.2.0.0"},
                                      {"key": "ProductVersion", "value": "1.2.0.0"}],
          "versionTexts %r" % listing["versionTexts"])
_, text, _ = run("list", out)
text = text.decode("utf-8", "replace")
# Text output under the C locale escapes every byte outside printable ASCII
# (JSON keeps UTF-8).
check("version text ProductName: Json \\xC3\\xA9\n" in text and "icon: 16x16 4-bit, 32x32 4-bit, 48x48 4-bit\n" in text,
      "list's text shows the icons and version texts:\n" + text)


def verify_both(path, want_status):
    """verify and verify --json on one file: same exit status, same facts."""
    status, raw, err = run("verify", path, "--json")
    report = parse(raw, "verify --json")
    text_status, text, text_err = run("verify", path)
    text = text.decode()
    check(status == want_status and text_status == want_status,
          "verify exit %d / %d, wanted %d" % (status, text_status, want_status))
    if report is None:
        return None
    summary = re.search(r"(\d+) packed payloads? ok, (\d+) bad; (\d+) numbered packs?", text)
    check(summary is not None and (report["good"], report["bad"], report["packs"]) == tuple(map(int, summary.groups())),
          "verify --json %r against the text %r" % (report, text))
    check(report["ok"] == (want_status == 0), "ok is %r" % report["ok"])
    for p in report["payloads"]:
        named = ("bad payload %s in" % p["name"]) in text_err
        check(p["ok"] != named and (p["ok"] or p["problem"] in text_err),
              "payload %s: json %r, text %r" % (p["name"], p, text_err))
    return report


report = verify_both(out, 0)
# Damage the first packed block's payload in the middle: its CRC-32 fails.
data = bytearray(open(out, "rb").read())
at = data.find(b"pack")
while at >= 0:
    packed, unpacked = struct.unpack_from("<II", data, at + 4)
    if 0 < packed <= unpacked and at + 16 + packed <= len(data):
        data[at + 16 + packed // 2] ^= 0x55
        break
    at = data.find(b"pack", at + 1)
damaged = os.path.join(work, b"damaged.exe")
open(damaged, "wb").write(bytes(data))
report = verify_both(damaged, 1)
check(report is not None and report["bad"] == 1, "one damaged payload: %r" % report)

for f in failures:
    print("json_check: " + f)
print("json_check: %s" % ("ok" if not failures else "FAILED"))
sys.exit(1 if failures else 0)
