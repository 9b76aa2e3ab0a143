#!/usr/bin/python3
"""The Document Security Store of a PDF as qpdf reads it, each stream
judged by openssl.

usage: dss_streams.py FILE

Prints JSON: {"dss": bool, "certs": [base64 DER], "ocsps": [{"ok", "status",
"serial"}], "crls": [{"ok", "issuer"}], "vri": [keys]}. An OCSP stream is ok
when `openssl ocsp -respin F -resp_text` reads a successful response, a CRL
when `openssl crl -inform DER -text` reads it.
"""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile

out = subprocess.run(["qpdf", "--json", "--json-key=qpdf", "--json-stream-data=inline", sys.argv[1]],
                     capture_output=True, check=False).stdout
objs = json.loads(out)["qpdf"][1]


def deref(v):
    if isinstance(v, str) and v.endswith(" R"):
        o = objs.get("obj:" + v, {})
        return o.get("value", o)
    return v


def stream_data(ref):
    return base64.b64decode(objs["obj:" + ref]["stream"]["data"])


def judge(args, data):
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
    try:
        r = subprocess.run(args + [f.name], capture_output=True, text=True, check=False)
        return r.returncode, r.stdout
    finally:
        os.unlink(f.name)


root = deref(objs["trailer"]["value"]["/Root"])
dss = deref(root.get("/DSS"))
result = {"dss": isinstance(dss, dict), "certs": [], "ocsps": [], "crls": [], "vri": []}
if isinstance(dss, dict):
    for ref in deref(dss.get("/Certs", [])) or []:
        result["certs"].append(base64.b64encode(stream_data(ref)).decode())
    for ref in deref(dss.get("/OCSPs", [])) or []:
        code, text = judge(["openssl", "ocsp", "-resp_text", "-noverify", "-respin"], stream_data(ref))
        status = re.search(r"Cert Status: (\w+)", text)
        serial = re.search(r"Serial Number: (\w+)", text)
        result["ocsps"].append({"ok": code == 0 and "OCSP Response Status: successful" in text,
                                "status": status.group(1) if status else "",
                                "serial": serial.group(1) if serial else ""})
    for ref in deref(dss.get("/CRLs", [])) or []:
        code, text = judge(["openssl", "crl", "-inform", "DER", "-text", "-noout", "-in"], stream_data(ref))
        issuer = re.search(r"Issuer: (.*)", text)
        result["crls"].append({"ok": code == 0, "issuer": issuer.group(1).strip() if issuer else ""})
    vri = deref(dss.get("/VRI", {})) or {}
    result["vri"] = sorted(k for k in vri if k != "/Type")
print(json.dumps(result))
