# Compares the XML the library made of an HTML page with the trees
# html5lib and lxml.html build from the same page: the words of the text
# (runs of letters and digits; script, style and comments aside) as a diff, and the element names that
# one tree has and the other lacks.
# usage: tree_compare.py PAGE.html OURS.xml
import difflib
import re
import sys

import html5lib
import lxml.etree
import lxml.html

SKIP = {"script", "style"}
# Dropped by default, or implied by the HTML5 tree builders.
DROPPED = {"b", "big", "font", "i", "s", "small", "strike", "sub", "sup", "tt", "u", "br", "em", "strong",
           "center"}
IMPLIED = {"html", "head", "body", "tbody"}


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def walk(node, texts, names, text_tag=None):
    tag = local(node.tag)
    if not isinstance(node.tag, str):
        return
    names.add(tag)
    if tag in SKIP:
        return
    if text_tag is None or tag == text_tag:
        if node.text:
            texts.append(node.text)
    for child in node:
        walk(child, texts, names, text_tag)
        if text_tag is None and child.tail:
            texts.append(child.tail)


def words(texts):
    return re.findall(r"\w+", " ".join(texts))


page = open(sys.argv[1], "rb").read()
ours_root = lxml.etree.parse(sys.argv[2]).getroot()
ours_texts, ours_names = [], set()
walk(ours_root, ours_texts, ours_names, "text")
ours_names -= {"root", "text", "comment", "doctype"}

for label, tree in (("html5lib", html5lib.parse(page, namespaceHTMLElements=False)),
                    ("lxml", lxml.html.document_fromstring(page))):
    root = tree.getroot() if hasattr(tree, "getroot") else tree
    texts, names = [], set()
    walk(root, texts, names)
    diff = [d for d in difflib.ndiff(words(texts), words(ours_texts)) if d[0] in "+-"]
    print(label, "text", " ".join(d.replace(" ", "") for d in diff))
    print(label, "extra", " ".join(sorted(ours_names - names)))
    print(label, "missing", " ".join(sorted(names - ours_names - DROPPED - IMPLIED)))
