#!/usr/bin/env bash
# Makes the certificates the system-store search tests put into the
# current user's stores: a root, an intermediate under it and a leaf under
# the intermediate (e-mail address, client usage, a certificate policy),
# plus an e-mail certificate under the root (its address only in the
# alternative names). Names carry the process id,
# so that each run's certificates are its own.
# Argument: the directory to fill.
set -euo pipefail
cd "$1"
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }
# sign NAME SUBJECT ISSUER SERIAL EXTENSIONS
sign() {
  key "$1"
  printf '%b\n' "$5" >"$1.ext"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -set_serial "$4" -days 30 -sha256 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}
key root
openssl req -x509 -new -key root.key -subj "/O=Lumvek Search/CN=lvtest search root $$" -days 30 -sha256 \
  -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign -out root.pem
openssl x509 -in root.pem -outform DER -out root.der
sign inter "/O=Lumvek Search/CN=lvtest search inter $$" root 0x5101 \
  "basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid"
sign leaf "/O=Lumvek Search/CN=lvtest search leaf $$/emailAddress=search$$@example.com" inter 0x5102 \
  "keyUsage=digitalSignature\nextendedKeyUsage=clientAuth\nsubjectAltName=email:search$$@example.com\ncertificatePolicies=1.3.6.1.4.1.55555.7.1\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid"
sign mail "/O=Lumvek Search/CN=lvtest search mail $$" root 0x5103 \
  "keyUsage=keyEncipherment\nextendedKeyUsage=emailProtection\nsubjectAltName=email:mail$$@example.com\nsubjectKeyIdentifier=hash"
for c in root inter leaf mail; do
  openssl x509 -in $c.der -inform DER -noout -fingerprint -sha1 -serial -ext subjectKeyIdentifier >$c.facts
done
echo "$$" >run.id
