#!/usr/bin/env python3
"""Reads YAML envelopes with PyYAML and checks that their strings came back unchanged.

Argument: a JSON list of [string, document] pairs, each document an envelope whose data is
{"value": string, "keyed": {string: 1}}. Each of PyYAML's safe loaders (the pure Python one and,
when built, the libyaml one) must read every string back as the same string, as a value and as
a key. Prints one line per difference; exit status 1 when there is any.
"""
import json
import sys

import yaml


def loaders():
    yield "SafeLoader", yaml.SafeLoader
    if hasattr(yaml, "CSafeLoader"):
        yield "CSafeLoader", yaml.CSafeLoader


def problem(want, text, loader):
    try:
        data = yaml.load(text, Loader=loader)["data"]
    except Exception as e:  # constructors also fail with ValueError and others
        return "unreadable: %s" % (str(e).splitlines() or [type(e).__name__])[0]
    if data["value"] != want:
        return "value read back as %r" % (data["value"],)
    keys = list(data["keyed"].keys())
    if keys != [want]:
        return "key read back as %r" % (keys,)
    return None


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    failures = 0
    for name, loader in loaders():
        for want, text in cases:
            found = problem(want, text, loader)
            if found:
                failures += 1
                if failures <= 40:
                    print("%s: %r: %s" % (name, want, found))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
