# python3 writes a one-page PDF; poppler's pdfsig (poppler-utils) checks the
# signed file's signature and reads its reason and location.
. "$dir/pki.sh"
needs poppler-utils pdfsig
make_pki
python3 - <<'PY'
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           b"/Resources << /Font << /F1 5 0 R >> >> >>",
           None,
           b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
text = b"BT /F1 24 Tf 72 600 Td (A contract to sign) Tj ET"
objects[3] = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text)
out, offsets = bytearray(b"%PDF-1.7\n"), []
for n, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (n, body)
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open("in.pdf", "wb").write(out)
PY
./example in.pdf signer.pfx pfx-secret signed.pdf >out.txt 2>err.txt || fail "the example failed: $(cat out.txt err.txt)"
grep -q '"validated": true' out.txt || fail "not validated: $(cat out.txt)"
pdfsig signed.pdf >pdfsig.txt 2>&1 || true
grep -q "Signature Validation: Signature is Valid" pdfsig.txt || fail "pdfsig: $(cat pdfsig.txt)"
grep -q "Signature Type: ETSI.CAdES.detached" pdfsig.txt || fail "pdfsig type: $(cat pdfsig.txt)"
grep -q "Signer Certificate Common Name: signer.example" pdfsig.txt || fail "pdfsig signer: $(cat pdfsig.txt)"
