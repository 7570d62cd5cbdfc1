#!/usr/bin/env python3
"""Reads YAML documents with PyYAML and checks that given strings come back unchanged.

Argument: a JSON list of cases [string, document, places]. Each place is a list of mapping
keys leading to the string; a last key "*" stands for the one key of the mapping reached, so
the string is checked as a key there. Each of PyYAML's safe loaders (the pure Python one and,
when built, the libyaml one) must read every string back as the same string. Prints one line
per difference; exit status 1 when there is any.
"""
import json
import sys

import yaml


def loaders():
    yield "SafeLoader", yaml.SafeLoader
    if hasattr(yaml, "CSafeLoader"):
        yield "CSafeLoader", yaml.CSafeLoader


def found_at(doc, place):
    node = doc
    for key in place:
        if key == "*":
            keys = list(node.keys())
            return keys[0] if len(keys) == 1 else keys
        node = node[key]
    return node


def problem(want, text, places, loader):
    try:
        doc = yaml.load(text, Loader=loader)
    except Exception as e:  # constructors also fail with ValueError and others
        return "unreadable: %s" % (str(e).splitlines() or [type(e).__name__])[0]
    for place in places:
        got = found_at(doc, place)
        if got != want:
            return "%s read back as %r" % ("/".join(place), got)
    return None


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    failures = 0
    for name, loader in loaders():
        for want, text, places in cases:
            found = problem(want, text, places, loader)
            if found:
                failures += 1
                if failures <= 40:
                    print("%s: %r: %s" % (name, want, found))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
