"""The check log the PE checks share: each check prints one line, ok or
FAIL, and the run's exit code says whether any failed."""

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)
    return condition


def summary():
    """Prints the closing line and returns the exit code."""
    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0
