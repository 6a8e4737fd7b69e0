#!/usr/bin/python3
"""Reads an Atom feed on standard input and checks what RFC 4287 requires of
it: one atom:id, atom:title and atom:updated in the feed and in each entry,
an author for each entry (its own or the feed's), content or an alternate
link in each entry, absolute ids, RFC 3339 dates, at most one alternate link
per type and language. Prints "entry<TAB>id<TAB>title<TAB>updated<TAB>content"
for each entry and "valid"; on a fault prints it and exits 1."""

import re
import sys
import xml.etree.ElementTree as ET

ATOM = "{http://www.w3.org/2005/Atom}"
DATE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$")
TAG_URI = re.compile(r"^tag:[A-Za-z0-9.-]+,\d{4}(-\d{2}(-\d{2})?)?:\S+$")


def fail(message):
    print("fault: " + message)
    sys.exit(1)


def one(element, name, where):
    found = element.findall(ATOM + name)
    if len(found) != 1:
        fail(f"{where} has {len(found)} atom:{name}")
    return found[0]


def check_common(element, where):
    identifier = one(element, "id", where).text or ""
    if not TAG_URI.match(identifier):
        fail(f"{where} id {identifier!r} is not a tag URI")
    title = one(element, "title", where)
    updated = one(element, "updated", where).text or ""
    if not DATE.match(updated):
        fail(f"{where} updated {updated!r} is not an RFC 3339 date")
    alternates = [(l.get("type"), l.get("hreflang")) for l in element.findall(ATOM + "link")
                  if l.get("rel", "alternate") == "alternate"]
    if len(alternates) != len(set(alternates)):
        fail(f"{where} has two alternate links of one type")
    for link in element.findall(ATOM + "link"):
        if not link.get("href"):
            fail(f"{where} has a link without href")
    return identifier, title.text or "", updated


def main():
    root = ET.fromstring(sys.stdin.buffer.read())
    if root.tag != ATOM + "feed":
        fail(f"root element is {root.tag}")
    check_common(root, "feed")
    feed_author = root.find(ATOM + "author") is not None
    ids = set()
    for number, entry in enumerate(root.findall(ATOM + "entry"), 1):
        where = f"entry {number}"
        identifier, title, updated = check_common(entry, where)
        if identifier in ids:
            fail(f"{where} repeats id {identifier}")
        ids.add(identifier)
        author = entry.find(ATOM + "author")
        if author is None and not feed_author:
            fail(f"{where} has no author")
        if author is not None and author.find(ATOM + "name") is None:
            fail(f"{where} author has no name")
        content = entry.find(ATOM + "content")
        has_alternate = any(l.get("rel", "alternate") == "alternate" for l in entry.findall(ATOM + "link"))
        if content is None and not has_alternate:
            fail(f"{where} has neither content nor an alternate link")
        body = (content.text or "") if content is not None else ""
        print("\t".join(["entry", identifier, title, updated, body.replace("\n", " ")]))
    print("valid")


main()
