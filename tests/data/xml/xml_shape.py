"""Prints what an XML file means, in a form two files can be compared by.

Usage: xml_shape.py FILE trim|keep

Elements (expanded names, attributes, text) come from xml.etree; processing
instructions and the DOCTYPE name from xml.dom.minidom. Text of an element
with children is its words joined by single spaces (the layout between
children is not content); text of a leaf is kept exactly, or stripped of
surrounding whitespace for "trim".
"""
import json
import sys
import xml.dom.minidom
import xml.etree.ElementTree as ET


def elements(elem, depth, trim, out):
    pieces = [elem.text or ""] + [child.tail or "" for child in elem]
    if len(elem):
        text = " ".join(" ".join(pieces).split())
    else:
        text = pieces[0].strip() if trim else pieces[0]
    out.append([depth, elem.tag, sorted(elem.attrib.items()), text])
    for child in elem:
        elements(child, depth + 1, trim, out)


def instructions(node, out):
    for child in node.childNodes:
        if child.nodeType == child.PROCESSING_INSTRUCTION_NODE:
            out.append([child.target, child.data])
        instructions(child, out)


def main():
    path, mode = sys.argv[1], sys.argv[2]
    shape = []
    elements(ET.parse(path).getroot(), 0, mode == "trim", shape)
    dom = xml.dom.minidom.parse(path)
    pis = []
    instructions(dom, pis)
    doctype = dom.doctype.name if dom.doctype else None
    print(json.dumps({"elements": shape, "pis": sorted(pis), "doctype": doctype},
                     ensure_ascii=True, indent=0))


main()
