#!/usr/bin/python3
"""Prints what python3-feedparser reads from a feed file, one "key<TAB>value"
line each, dates as UTC Unix seconds."""
import calendar
import sys

import feedparser


def out(key, value):
    print("%s\t%s" % (key, value.replace("\n", " ") if isinstance(value, str) else value))


def date(key, parsed):
    if parsed:
        out(key, calendar.timegm(parsed))


d = feedparser.parse(sys.argv[1])
f = d.feed
out("bozo", int(bool(d.bozo)))
out("feed.title", f.get("title", ""))
out("feed.link", f.get("link", ""))
date("feed.date", f.get("published_parsed") or f.get("updated_parsed"))
if "author_detail" in f:
    out("feed.author", f.author_detail.get("name", ""))
    out("feed.email", f.author_detail.get("email", ""))
for k, t in enumerate(f.get("tags", [])):
    out("feed.category.%d" % k, t.term)
out("items", len(d.entries))
for i, e in enumerate(d.entries):
    p = "item.%d." % i
    out(p + "title", e.get("title", ""))
    out(p + "link", e.get("link", ""))
    date(p + "published", e.get("published_parsed"))
    date(p + "updated", e.get("updated_parsed"))
    if "author_detail" in e:
        out(p + "author", e.author_detail.get("name", ""))
        out(p + "email", e.author_detail.get("email", ""))
    for k, c in enumerate(e.get("contributors", [])):
        out(p + "contributor.%d" % k, c.get("name", ""))
    for k, t in enumerate(e.get("tags", [])):
        out(p + "category.%d" % k, t.term)
    seen = set()
    for link in e.get("links", []):
        rel = link.get("rel", "")
        if rel not in seen:
            seen.add(rel)
            out(p + "href." + rel, link.href)
