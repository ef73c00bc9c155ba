#!/usr/bin/env python3
"""The third-party notices of what Packboot ships, made from one table.

    third_party.py notices   TABLE VERSION OUT PROGRAM...
        the text file of the Windows zip (THIRD-PARTY-NOTICES.txt): a row per
        library carried by one of PROGRAMs (name, version, licence, how it is
        linked, where its source is), the terms for relinking packboot.exe
        with another build of an LGPL library, and every library's own
        copyright file from its Debian package, then the LGPL-2.1 text
    third_party.py copyright TABLE VERSION OUT PROGRAM=PATH...
        Debian's machine-readable copyright file for the .deb: Packboot's own
        stanza, and one per installed PATH carrying the code of other
        libraries, with their copyright lines and licence texts

TABLE is tools/third_party.toml. A library's version and Debian source
package are read from the package the build machine has installed
(dpkg-query), so what the notices say is what was linked. Output is written
with LF line ends; the zip's script turns them into CR LF.
"""
import os
import subprocess
import sys
import tomllib

LGPL_TEXT = "/usr/share/common-licenses/LGPL-2.1"
DEP5_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def read_table(path):
    with open(path, "rb") as f:
        rows = tomllib.load(f)["library"]
    for row in rows:
        for key in ("name", "licence", "source", "packages", "programs", "linked"):
            if key not in row:
                raise SystemExit(f"{path}: library {row.get('name', '?')} has no {key}")
    return rows


def installed(package):
    """(source version, source package) of an installed package, or None."""
    done = subprocess.run(["dpkg-query", "-W", "-f", "${source:Version}\t${source:Package}\t${db:Status-Status}",
                           package], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    version, source, status = done.stdout.split("\t")
    return (version, source) if status == "installed" else None


def first_installed(row):
    for package in row["packages"]:
        found = installed(package)
        if found:
            return package, found[0], found[1]
    raise SystemExit(f"third_party.py: none of {', '.join(row['packages'])} ({row['name']}) is installed")


def carried(rows, programs):
    return [r for r in rows if set(r["programs"]) & set(programs)]


def paragraphs(text):
    """The paragraphs of a Debian control-style file, as lists of lines."""
    block = []
    for line in text.splitlines():
        if line.strip():
            block.append(line)
        elif block:
            yield block
            block = []
    if block:
        yield block


def fields(block):
    out, key = {}, None
    for line in block:
        if line[:1] in (" ", "\t") and key:
            out[key].append(line)
        elif ":" in line:
            key, value = line.split(":", 1)
            key = key.strip()
            out[key] = [value.strip()]
    return out


def copyright_file(package):
    with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8", errors="replace") as f:
        return f.read()


def upstream_terms(package):
    """Copyright lines and licence name of the Files: * stanza, and every
    licence text by name, from a machine-readable copyright file."""
    holders, licence, texts = [], None, {}
    for block in paragraphs(copyright_file(package)):
        f = fields(block)
        if "Files" in f and f["Files"][0] == "*" and licence is None:
            holders = [f["Copyright"][0]] + [l.strip() for l in f["Copyright"][1:]]
            licence = f["License"][0]
            if len(f["License"]) > 1:
                texts[licence] = f["License"][1:]
        elif "Files" not in f and "License" in f and len(f["License"]) > 1:
            texts[f["License"][0]] = f["License"][1:]
    if licence is None:
        raise SystemExit(f"third_party.py: /usr/share/doc/{package}/copyright has no Files: * stanza")
    return holders, licence, texts


def source_places(row, package, version, source):
    return [row["source"],
            f"Debian: apt-get source {source}={version}",
            f"https://snapshot.debian.org/package/{source}/{version}/"]


def write_notices(rows, version, out, programs):
    rows = carried(rows, programs)
    lines = [f"Packboot {version}: third-party notices for {', '.join(programs)}", "",
             "Packboot is free software under the MIT licence (LICENSE.txt),",
             "Copyright (c) 2026 The Packboot developers. Its complete source, with",
             f"the build that made these programs, is packboot-{version}-source.tar.gz",
             "in this zip. The programs also carry code of the libraries below.", ""]
    lgpl = []
    for row in rows:
        package, pversion, source = first_installed(row)
        lines += [f"{row['name']} {pversion}",
                  f"  licence: {row['licence']}",
                  f"  in: {', '.join(p for p in row['programs'] if p in programs)} ({row['linked']})",
                  "  source: " + "\n          ".join(source_places(row, package, pversion, source)), ""]
        if "LGPL" in row["licence"] and row["linked"] == "static":
            lgpl.append((row, package, pversion, source))
    if lgpl:
        names = " and ".join(r["name"] for r, *_ in lgpl)
        lines += ["Relinking with your own build of " + names, "",
                  f"packboot.exe is linked statically with {names}, under the GNU Lesser",
                  "General Public License 2.1 or later (its text ends this file). You may",
                  "change them and link packboot.exe with your version:",
                  f"  1. Unpack packboot-{version}-source.tar.gz; its README.md says what",
                  "     a Debian 12 machine needs (scripts/install-deps.sh installs it).",
                  "  2. Build your library for x86_64-w64-mingw32 as static archives,",
                  "     for example: ./configure --host=x86_64-w64-mingw32 --enable-static",
                  "     --prefix=/opt/mine && make install (libgpg-error first).",
                  "  3. Build packboot.exe with it, in a fresh build folder:",
                  "       make BUILD=build-mine wintool CMAKE_FLAGS=\"\\",
                  "         -DPACKBOOT_GCRYPT_INCLUDE_DIR=/opt/mine/include \\",
                  "         -DPACKBOOT_GCRYPT_LIBRARY=/opt/mine/lib/libgcrypt.a \\",
                  "         -DPACKBOOT_GPG_ERROR_LIBRARY=/opt/mine/lib/libgpg-error.a\"",
                  "     The result is build-mine/bin/packboot.exe.", ""]
    for row in rows:
        package = first_installed(row)[0]
        lines += ["=" * 72, f"{row['name']}: /usr/share/doc/{package}/copyright of Debian", "=" * 72, "",
                  copyright_file(package).rstrip("\n"), ""]
    if lgpl:
        with open(LGPL_TEXT, encoding="utf-8") as f:
            lines += ["=" * 72, "GNU Lesser General Public License, version 2.1", "=" * 72, "",
                      f.read().rstrip("\n"), ""]
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


EXPAT = """Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE."""

OWN_HOLDER = "2026 The Packboot developers"


def write_copyright(rows, version, out, installs):
    texts = {"Expat": [" " + l if l else " ." for l in EXPAT.splitlines()]}
    out_lines = [f"Format: {DEP5_FORMAT}", "Upstream-Name: Packboot",
                 f"Source: packboot-{version}-source.tar.gz (make dist-windows)",
                 "Comment: Libraries linked dynamically (libgcrypt, libgpg-error, the C and C++",
                 " runtimes) are the packages this one depends on; their own copyright",
                 " files say their terms.", "",
                 "Files: *", f"Copyright: {OWN_HOLDER}", "License: Expat", ""]
    for program, path in installs:
        holders, licences = [OWN_HOLDER], ["Expat"]
        for row in carried(rows, [program]):
            if row["linked"] == "system":
                continue
            if "copyright" in row:
                row_holders, licence = [row["copyright"]], row["licence"]
                row_texts = {licence: [" " + l if l else " ." for l in row["licence-text"].splitlines()]}
            else:
                row_holders, licence, row_texts = upstream_terms(first_installed(row)[0])
            holders += [f"{h} ({row['name']})" for h in row_holders]
            if licence not in licences:
                licences.append(licence)
            for name, body in row_texts.items():
                texts.setdefault(name, body)
        if len(holders) == 1:
            continue
        out_lines += [f"Files: {path}", f"Copyright: {holders[0]}"] + [f"           {h}" for h in holders[1:]]
        out_lines += [f"License: {' and '.join(licences)}", ""]
        for name in licences:
            if name not in texts:
                raise SystemExit(f"third_party.py: no text of licence {name} for {path}")
    used = []
    for line in out_lines:
        if line.startswith("License: "):
            used += [n for n in line[len("License: "):].split(" and ") if n not in used]
    for name in used:
        out_lines += [f"License: {name}"] + texts[name] + [""]
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out_lines).rstrip("\n") + "\n")


def main(argv):
    if len(argv) < 5 or argv[1] not in ("notices", "copyright"):
        raise SystemExit(__doc__)
    rows = read_table(argv[2])
    version, out = argv[3], argv[4]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    if argv[1] == "notices":
        write_notices(rows, version, out, argv[5:])
    else:
        write_copyright(rows, version, out, [a.split("=", 1) for a in argv[5:]])


if __name__ == "__main__":
    main(sys.argv)
