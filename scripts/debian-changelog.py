#!/usr/bin/env python3
"""The Debian changelog of the package, made from NEWS.

    debian-changelog.py NEWS VERSION MAINTAINER OUT

Each "Packboot X.Y.Z (YYYY-MM-DD)" entry of NEWS becomes one changelog entry
of version X.Y.Z, dated at midnight UTC of its day, signed by MAINTAINER
("Name <address>"). The first entry must be VERSION: a release whose NEWS
was not brought up to date fails here. OUT is written uncompressed.
"""
import datetime
import re
import sys

HEADING = re.compile(r"^Packboot (\S+) \((\d{4}-\d{2}-\d{2})\)$")


def entries(text):
    current = None
    for line in text.splitlines():
        m = HEADING.match(line)
        if m:
            current = (m.group(1), m.group(2), [])
            yield current
        elif current is not None:
            current[2].append(line)


def main(argv):
    if len(argv) != 5:
        raise SystemExit(__doc__)
    news, version, maintainer, out = argv[1:]
    with open(news, encoding="utf-8") as f:
        found = list(entries(f.read()))
    if not found or found[0][0] != version:
        first = found[0][0] if found else "none"
        raise SystemExit(f"debian-changelog.py: the newest entry of {news} is {first}, not {version}")
    lines = []
    for number, day, body in found:
        while body and not body[-1].strip():
            body.pop()
        while body and not body[0].strip():
            body.pop(0)
        date = datetime.datetime.strptime(day, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
        lines += [f"packboot ({number}) unstable; urgency=medium", ""] + body + [
            "", f" -- {maintainer}  {date.strftime('%a, %d %b %Y %H:%M:%S +0000')}", ""]
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv)
