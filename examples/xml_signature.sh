# xmlsec1 checks the example's signature against the test CA, and signs
# the document (from a template) that the example verifies; a copy with
# one word changed must fail.
. "$dir/pki.sh"
needs xmlsec1 xmlsec1
make_pki
pki_openssl pkey -in signer.key -pubout -out signer_pub.pem
printf '<?xml version="1.0"?>\n<order xmlns="urn:example:order"><item>book</item><qty>2</qty></order>\n' >doc.xml
cat >template.xml <<'XML'
<?xml version="1.0"?>
<order xmlns="urn:example:order"><item>pen</item><qty>5</qty><Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/><SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><Reference URI=""><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/><Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></Transforms><DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><KeyValue/></KeyInfo></Signature></order>
XML
xmlsec1 --sign --privkey-pem signer.key --output theirs.xml template.xml 2>xmlsec-sign.log ||
  fail "xmlsec1 could not sign: $(cat xmlsec-sign.log)"
sed 's/<qty>5</<qty>50</' theirs.xml >changed.xml
./example doc.xml signer.key signer.pem ours.xml theirs.xml signer_pub.pem changed.xml >out.txt ||
  fail "the example failed: $(cat out.txt)"
grep -qx "their signature verified" out.txt || fail "theirs not verified: $(cat out.txt)"
grep -qx "changed document refused" out.txt || fail "a changed document passed: $(cat out.txt)"
xmlsec1 --verify --trusted-pem ca.pem ours.xml >xmlsec-verify.log 2>&1 ||
  fail "xmlsec1 refused the example's signature: $(cat xmlsec-verify.log) $(cat ours.xml)"
