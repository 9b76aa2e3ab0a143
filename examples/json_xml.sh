# The JSON read by python3, the XML written by python3.
python3 - <<'PY'
import xml.etree.ElementTree as ET
shelf = ET.Element("shelf")
book = ET.SubElement(shelf, "book")
ET.SubElement(book, "title").text = "Ærø & Ålborg"
ET.ElementTree(shelf).write("input.xml", encoding="utf-8", xml_declaration=True)
PY
./example >out.txt || fail "the example failed: $(cat out.txt)"
python3 - <<'PY' || fail "unexpected output: $(cat out.txt)"
import json
lines = dict(l.rstrip("\n").split(" ", 1) for l in open("out.txt", encoding="utf-8"))
doc = json.loads(lines["json"])
assert doc == {"order": {"customer": "Zoë Brandt", "items": [{"count": 3, "sku": "A-17"}]}}, doc
assert lines["sku"] == "A-17"
assert lines["title"] == "Ærø & Ålborg", lines["title"]
PY
