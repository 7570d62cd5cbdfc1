#!/usr/bin/env python3
"""Prints every Secret Service item carrying service=quorvik-cli and username=default (or the
account given as the argument), one line each: object path, label, attributes (sorted key=value,
comma-separated), content type, secret."""
import sys

import dbus

bus = dbus.SessionBus()
service = dbus.Interface(bus.get_object("org.freedesktop.secrets", "/org/freedesktop/secrets"),
                         "org.freedesktop.Secret.Service")
_, session = service.OpenSession("plain", dbus.String("", variant_level=1))
unlocked, locked = service.SearchItems(
    {"service": "quorvik-cli", "username": sys.argv[1] if len(sys.argv) > 1 else "default"})
for path in sorted(list(unlocked) + list(locked)):
    item = bus.get_object("org.freedesktop.secrets", path)
    props = dbus.Interface(item, "org.freedesktop.DBus.Properties")
    label = props.Get("org.freedesktop.Secret.Item", "Label")
    attrs = props.Get("org.freedesktop.Secret.Item", "Attributes")
    secret = dbus.Interface(item, "org.freedesktop.Secret.Item").GetSecret(session)
    pairs = ",".join(sorted("%s=%s" % (k, v) for k, v in attrs.items()))
    print("%s|%s|%s|%s|%s" % (path, label, pairs, secret[3], bytes(secret[2]).decode()))
