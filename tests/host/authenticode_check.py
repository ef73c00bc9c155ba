#!/usr/bin/python3
"""list and verify tell a signature that covers the file from one that does
not, and agree with osslsigncode (a checker we did not write) on every row
of a table of signed files: made by osslsigncode with certificates that
openssl makes here, then changed in one place each.

    authenticode_check.py PACKBOOT STUB SAMPLES_DIR WORK_DIR

Hunts: a changed file reported as signed (the image hash leaving out more
than the checksum, the certificate table's entry and the table itself; the
signed content's message digest or the signature over the signed
attributes not checked; data after the table let through), a sound
signature reported as changed (the hash taking in what it must leave out,
an ECDSA or nested signature misread), and verify passing a file whose
signature does not cover it.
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
    print("authenticode_check: %s or %s not built (the Windows tree builds them)" % (stub, installer))
    sys.exit(77)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
os.chdir(work)
failures = []


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


def certificate(name, key_options, subject):
    run("openssl", "req", "-x509", "-newkey", *key_options, "-nodes", "-days", "2", "-subj", subject,
        "-addext", "extendedKeyUsage=codeSigning", "-keyout", name + ".key", "-out", name + ".pem")
    return name


def sign(cert, source, target, *extra):
    done = run("osslsigncode", "sign", "-certs", cert + ".pem", "-key", cert + ".key", *extra,
               "-in", source, "-out", target)
    if done.returncode != 0:
        sys.exit("authenticode_check: osslsigncode sign %s: %s" % (target, done.stdout + done.stderr))


rsa = certificate("rsa", ["rsa:2048"], "/CN=Packboot Test Publisher/O=Example Ltd")
ec = certificate("ec", ["ec", "-pkeyopt", "ec_paramgen_curve:P-256"], "/CN=Packboot EC Publisher")
done = run(packboot, "build", "-q", "--stub", stub, "--install", installer, "--settings",
           os.path.join(samples, "Settings"), "--pack", os.path.join(samples, "pack1.bin"),
           "--version-text", "ProductName=Signature Check", "-o", "plain.exe")
if done.returncode != 0:
    sys.exit("authenticode_check: build: " + done.stderr)
sign(rsa, "plain.exe", "rsa.exe")
sign(ec, "plain.exe", "ec.exe", "-h", "sha384")
sign(ec, "rsa.exe", "nested.exe", "-nest")
# An RFC 3161 time stamp from a time-stamping authority of our own, at a
# fixed time (2023-11-14 22:13:20 UTC).
run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Packboot Test TSA",
    "-addext", "extendedKeyUsage=critical,timeStamping", "-keyout", "tsa.key", "-out", "tsa.pem")
sign(rsa, "plain.exe", "stamped.exe", "-TSA-certs", "tsa.pem", "-TSA-key", "tsa.key", "-TSA-time", "1700000000")


def table_of(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<II", data, pe + 24 + 96 + 8 * 4)


def changed(source, target, where):
    """A copy of source with one byte changed at where(data), or data
    appended when where is None."""
    data = bytearray(open(source, "rb").read())
    if where is None:
        data += b"appended after signing\0\0"
    else:
        data[where(data)] ^= 0x01
    open(target, "wb").write(data)
    return target


def in_pack(data):
    return data.find(open(os.path.join(samples, "pack1.bin"), "rb").read()) + 100


def in_text(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    return struct.unpack_from("<I", data, table + 20)[0] + 0x40   # .text's raw data


def in_version_block(data):
    return data.find("Signature Check".encode("utf-16-le")) + 2


def in_signed_attributes(data):
    offset, size = table_of(data)
    signing_time = bytes([0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05])
    at = data.find(b"\x17\x0d", data.find(signing_time, offset, offset + size))  # its UTCTime
    return at + 2 + 11                                                           # seconds' last digit


def in_signed_content(data):
    offset, size = table_of(data)
    spc = data.find(bytes([0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04]), offset)
    return data.find(b"\x04\x20", spc, offset + size) + 2 + 5   # inside the file digest as signed


def in_signed_content_type(data):
    offset, size = table_of(data)
    spc = data.find(bytes([0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04]), offset)
    pe_image_data = bytes([0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x0F])
    return data.find(pe_image_data, spc + 10, offset + size) + 9   # the signed content's kind, not its digest


# (label, file, CA certificate, packboot's verdict): "covers", "changed" or "none".
rows = [
    ("unsigned", "plain.exe", rsa, "none"),
    ("signed, RSA and SHA-256", "rsa.exe", rsa, "covers"),
    ("signed, ECDSA P-256 and SHA-384", "ec.exe", ec, "covers"),
    ("signed twice (a nested signature)", "nested.exe", rsa, "covers"),
    ("a byte changed in a pack", changed("rsa.exe", "pack.exe", in_pack), rsa, "changed"),
    ("a byte changed in .text", changed("rsa.exe", "text.exe", in_text), rsa, "changed"),
    ("a byte changed in the version block", changed("rsa.exe", "version.exe", in_version_block), rsa,
     "changed"),
    ("a byte changed in the signed attributes", changed("rsa.exe", "attributes.exe", in_signed_attributes),
     rsa, "changed"),
    ("a byte changed in the signed file digest", changed("rsa.exe", "content.exe", in_signed_content), rsa,
     "changed"),
    ("a byte changed in the signed content beside the digest",
     changed("rsa.exe", "content-type.exe", in_signed_content_type), rsa, "changed"),
    ("data appended after the certificate table", changed("rsa.exe", "appended.exe", None), rsa, "changed"),
    ("a byte changed in .text of an ECDSA-signed file", changed("ec.exe", "ec-text.exe", in_text), ec,
     "changed"),
    ("signed with an RFC 3161 time stamp", "stamped.exe", rsa, "covers"),
    ("a byte changed in .text of a time-stamped file", changed("stamped.exe", "stamped-text.exe", in_text), rsa,
     "changed"),
    ("a byte changed in .text of a file signed twice", changed("nested.exe", "nested-text.exe", in_text), rsa,
     "changed"),
]

for label, path, ca, verdict in rows:
    listing = run(packboot, "list", path)
    verify = run(packboot, "verify", path)
    document = json.loads(run(packboot, "list", "--json", path).stdout or "{}")
    state = document.get("signature", {}).get("state")
    theirs = run("osslsigncode", "verify", "-CAfile", ca + ".pem", "-TSA-CAfile", "tsa.pem", "-in", path)
    theirs_ok = theirs.returncode == 0 and "Signature verification: ok" in theirs.stdout
    line = re.search(r"^signature: (.*)$", listing.stdout, re.M)
    line = line.group(1) if line else ""
    problems = []
    if state != verdict:
        problems.append("list --json says %r" % state)
    if theirs_ok != (verdict == "covers"):
        problems.append("osslsigncode verify %s" % ("passes it" if theirs_ok else "fails it"))
    if verdict == "covers":
        if not re.match(r"signed by CN=Packboot (Test|EC) Publisher.*, 20\d\d-\d\d-\d\d \d\d:\d\d:\d\d UTC( \(time-stamped\))?; "
                        r"the signature covers this file \(.*not checked\)$", line):
            problems.append("list says %r" % line)
        if verify.returncode != 0 or "signature: signed by" not in verify.stdout:
            problems.append("verify exits %d: %s" % (verify.returncode, verify.stdout + verify.stderr))
    elif verdict == "changed":
        if not line.startswith("signed, but the file was changed after signing ("):
            problems.append("list says %r" % line)
        if verify.returncode != 1 or "signed, but the file was changed after signing" not in verify.stderr:
            problems.append("verify exits %d: %s" % (verify.returncode, verify.stderr))
    else:
        if line != "none" or verify.returncode != 0:
            problems.append("list says %r, verify exits %d" % (line, verify.returncode))
    if path == "stamped.exe" and ", 2023-11-14 22:13:20 UTC (time-stamped);" not in line:
        problems.append("the time stamp's time is not shown: %r" % line)
    if label.startswith("signed twice") and line.count("signature by") != 1:
        problems.append("the nested signer is not named: %r" % line)
    if problems:
        failures.append("%s (%s): %s" % (label, path, "; ".join(problems)))

# Building with program payloads signed or not. Each row: its payloads,
# --require-signed or not, the exit status, and the signature warnings or
# refusals expected (payload key and what is said of it), one line each.
uninstaller = os.path.join(os.path.dirname(stub), "demo-uninstaller.exe")
sign(rsa, installer, "signed-install.exe")
sign(rsa, uninstaller, "signed-uninstall.exe")
changed("signed-install.exe", "changed-install.exe", in_text)
build_rows = [
    ("unsigned installer", ["--install", installer], False, 0, [("install", "is unsigned")]),
    ("unsigned installer, --require-signed", ["--install", installer], True, 1, [("install", "it is unsigned")]),
    ("signed installer and uninstaller", ["--install", "signed-install.exe", "--uninstall", "signed-uninstall.exe"],
     False, 0, []),
    ("signed installer and uninstaller, --require-signed",
     ["--install", "signed-install.exe", "--uninstall", "signed-uninstall.exe"], True, 0, []),
    ("signed installer, unsigned uninstaller", ["--install", "signed-install.exe", "--uninstall", uninstaller],
     False, 0, [("uninstall", "is unsigned")]),
    ("installer changed after signing", ["--install", "changed-install.exe"], False, 0,
     [("install", "carries a signature that does not cover it")]),
    ("installer changed after signing, --require-signed", ["--install", "changed-install.exe"], True, 1,
     [("install", "its signature does not cover it")]),
]
for number, (label, payloads, require, status, said) in enumerate(build_rows):
    out = "built%d.exe" % number
    done = run(packboot, "build", "--stub", stub, *payloads, *(["--require-signed"] if require else []),
               "--version-text", "ProductName=Signature Check", "-o", out)
    lines = [l for l in (done.stdout + done.stderr).splitlines() if "sign" in l and "built" not in l]
    problems = []
    if done.returncode != status:
        problems.append("exit %d" % done.returncode)
    if len(lines) != len(said) or not all(
            re.search(r"^packboot: (warning: |cannot use )%s .*(%s)" % (key, what), line)
            for (key, what), line in zip(said, lines)):
        problems.append("said %s" % lines)
    if [1 for _, what in said if what == "is unsigned"] and not all("Smart App Control" in l for l in lines):
        problems.append("the warning does not name what blocks the program: %s" % lines)
    if os.path.exists(out) != (status == 0):
        problems.append("the output is %s" % ("there" if os.path.exists(out) else "missing"))
    if problems:
        failures.append("build, %s: %s" % (label, "; ".join(problems)))

# list shows each program payload's signature.
run(packboot, "build", "-q", "--stub", stub, "--install", "signed-install.exe", "--uninstall", uninstaller,
    "--settings", os.path.join(samples, "Settings"), "-o", "listed.exe")
listing = run(packboot, "list", "listed.exe").stdout
for pattern in [r"^signature of INSTALL: signed by CN=Packboot Test Publisher, .*; the signature covers this file",
                r"^signature of UNINSTALL: none$"]:
    if not re.search(pattern, listing, re.M):
        failures.append("list of listed.exe has no line %r:\n%s" % (pattern, listing))
payloads = {p["name"]: p["signature"] for p in json.loads(run(packboot, "list", "--json", "listed.exe").stdout)["payloads"]}
if payloads.get("INSTALL", {}).get("state") != "covers" or payloads.get("UNINSTALL", {}).get("state") != "none" \
        or any(v is not None for k, v in payloads.items() if k not in ("INSTALL", "UNINSTALL")):
    failures.append("list --json of listed.exe: payload signatures %s" % payloads)

for f in failures:
    print("authenticode_check: " + f)
print("authenticode_check: %d rows, %d build rows, %s" % (len(rows), len(build_rows), "ok" if not failures else "FAILED"))
sys.exit(1 if failures else 0)
