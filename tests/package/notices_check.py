#!/usr/bin/env python3
"""Every library in a shipped program has its row in the notices table, and
the notices that ship say so.

    notices_check.py TABLE PROGRAM=TREE... [--notices FILE PROGRAM,...]
                     [--copyright FILE PROGRAM,...]

For each PROGRAM built in the CMake tree TREE, what went into it is read from
the linker's own record, TREE/link-maps/PROGRAM-TARGET.map (every object,
archive member and shared library it used), and from the headers each of
those objects was compiled from (ninja -t deps). Every such file outside the
source and build trees is owned by a Debian package (dpkg -S); each package
must be listed by a row of TABLE that names PROGRAM. --notices and
--copyright name a generated notices file and the programs it covers: every
row carried by one of them must be named in it.

Hunts: a library added to a link line (or a header-only one to the sources)
without a notice; a row that lost a program it is linked into; a notices
file or copyright file that leaves out a library; a used file no installed
package owns (a library copied in from elsewhere, with no known terms).
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import third_party  # noqa: E402

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
MEMBER = re.compile(r"^(\S+)\(([^()]+)\)$")


def map_inputs(map_path):
    """Objects, archive members and shared libraries the linker used."""
    used, archives = set(), {}
    section = None
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Archive member included"):
                section = "members"
                continue
            if line.startswith(("Discarded input sections", "Memory Configuration", "Allocating common")):
                section = None
            if line.startswith("Linker script and memory map"):
                section = "load"
                continue
            if section == "members" and line and not line[0].isspace():
                m = MEMBER.match(line.split()[0])
                if m:
                    used.add(m.group(1))
                    archives.setdefault(m.group(1), set()).add(m.group(2))
            elif section == "load" and line.startswith("LOAD "):
                path = line[len("LOAD "):]
                if not path.endswith(".a") and "ltrans" not in path:
                    used.add(path)
    return used, archives


def object_headers(tree, used, archives):
    """Headers of every object of ours that the link used (ninja -t deps)."""
    deps = subprocess.run(["ninja", "-C", tree, "-t", "deps"], capture_output=True, text=True).stdout
    wanted_dirs = {os.path.basename(a)[3:-2] + ".dir/" for a in archives if not a.startswith("/")}
    wanted_objects = {u for u in used if not u.startswith("/")}
    headers, take = set(), False
    for line in deps.splitlines():
        if line and not line[0].isspace():
            target = line.split(":", 1)[0]
            take = target in wanted_objects or any(d in target for d in wanted_dirs)
        elif take and line.strip():
            headers.add(line.strip())
    return headers


def owners(paths):
    """Debian package of each path (None for a path no package owns), from
    one dpkg-query over every spelling of each path (as given, resolved,
    with and without /usr)."""
    spellings = {}
    for path in paths:
        tries = [os.path.normpath(path), os.path.realpath(path)]
        tries += [t[len("/usr"):] if t.startswith("/usr/") else "/usr" + t for t in list(tries)]
        spellings[path] = tries
    everything = sorted({t for tries in spellings.values() for t in tries})
    owner_of = {}
    for start in range(0, len(everything), 500):
        done = subprocess.run(["dpkg-query", "-S"] + everything[start:start + 500],
                              capture_output=True, text=True)
        for line in done.stdout.splitlines():
            packages, _, owned = line.partition(": ")
            owner_of.setdefault(owned, packages.split(",")[0].strip())
    return {path: next((owner_of[t] for t in tries if t in owner_of), None)
            for path, tries in spellings.items()}


def outside(path, tree):
    real = os.path.realpath(os.path.join(tree, path))
    return not (real.startswith(SOURCE + os.sep) or real.startswith(os.path.realpath(tree) + os.sep))


def check_program(rows, program, tree, map_name):
    failures = []
    map_path = os.path.join(tree, "link-maps", map_name)
    if not os.path.exists(map_path):
        return [f"{program}: no link map {map_path}"]
    used, archives = map_inputs(map_path)
    files = {p for p in used | object_headers(tree, used, archives) if outside(p, tree)}
    by_package = {}
    for path, package in owners(files).items():
        if package is None:
            failures.append(f"{program}: {path} belongs to no Debian package: its terms are unknown")
        else:
            by_package.setdefault(package, path)
    for package, example in sorted(by_package.items()):
        base = package.split(":")[0]
        if not any(base in r["packages"] and program in r["programs"] for r in rows):
            failures.append(f"{program}: uses {example} of package {base}, which no row of the "
                            f"notices table lists for {program}")
    if not by_package:
        failures.append(f"{program}: nothing from outside the tree found in {map_path}")
    return failures


def check_listing(rows, kind, path, programs):
    if not os.path.exists(path):
        return [f"no {kind} file {path}"]
    with open(path, encoding="utf-8-sig") as f:
        text = f.read()
    failures = []
    for row in third_party.carried(rows, programs):
        if kind == "copyright" and row["linked"] == "system":
            continue
        if row["name"] not in text:
            failures.append(f"{path} does not name {row['name']} ({row['licence']}), carried by "
                            f"{', '.join(p for p in row['programs'] if p in programs)}")
    return failures


def main(argv):
    rows = third_party.read_table(argv[1])
    failures, args = [], argv[2:]
    while args:
        arg = args.pop(0)
        if arg in ("--notices", "--copyright"):
            path, programs = args.pop(0), args.pop(0).split(",")
            failures += check_listing(rows, arg[2:], path, programs)
        else:
            program, where = arg.split("=", 1)
            tree, map_name = where.split(":", 1)
            failures += check_program(rows, program, tree, map_name)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
