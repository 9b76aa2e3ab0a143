#!/usr/bin/env bash
# Makes the certificates the Windows store tests search: a root, a leaf
# whose serial needs a leading zero byte, e-mail certificates current and
# expired, a cross certificate on the root's key, a subject with a
# multi-valued part, and PFX files of the leaf (PBES2/AES and legacy).
# Argument: the directory to fill.
set -euo pipefail
cd "$1"
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }
# The one certificate openssl ca signs takes this serial.
. "$(dirname "$0")/openssl_ca.sh" 2002
# sign NAME SUBJECT SERIAL EXTENSIONS [START END]: a certificate under the root.
sign() {
  key "$1"
  printf '%b\n' "$4" >"$1.ext"
  openssl req -new -key "$1.key" -subj "$2" -multivalue-rdn -out "$1.csr"
  if [ $# -gt 4 ]; then
    openssl ca -batch -config ca.cnf -cert root.pem -keyfile root.key -in "$1.csr" -out "$1.pem" -notext \
      -preserveDN -startdate "$5" -enddate "$6" -extfile "$1.ext" 2>/dev/null
  else
    openssl x509 -req -in "$1.csr" -CA root.pem -CAkey root.key -set_serial "$3" -days 30 -sha256 \
      -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  fi
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}
key root
openssl req -x509 -new -key root.key -subj "/O=Lumvek Test/CN=lvtest store root" -days 30 -sha256 \
  -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign -out root.pem
openssl x509 -in root.pem -outform DER -out root.der
sign leaf "/C=US/ST=Texas/O=Lumvek Leaf/CN=lvtest leaf/emailAddress=leaf@example.com" 0x80a1b2c3d4 \
  "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth,clientAuth\nsubjectAltName=email:alt@example.com\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid"
sign mailnow "/O=Lumvek Mail/CN=lvtest mail web/emailAddress=mail@example.com" 0x2001 \
  "extendedKeyUsage=serverAuth"
sign mailold "/O=Lumvek Mail/CN=lvtest mail old/emailAddress=mail@example.com" 0x2002 \
  "extendedKeyUsage=emailProtection" 20200101000000Z 20210101000000Z
# The serial number part is the longer one, so DER order puts CN first.
sign multi "/O=Lumvek Multi/CN=lvtest multi+serialNumber=471100000000000000000000" 0x2003 "keyUsage=digitalSignature"
# The root's key and name under another issuer: the same key identifier.
key other
openssl req -x509 -new -key other.key -subj "/CN=lvtest other root" -days 30 -out other.pem
openssl req -new -key root.key -subj "/O=Lumvek Test/CN=lvtest store root" -out cross.csr
printf 'basicConstraints=CA:true\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' >cross.ext
openssl x509 -req -in cross.csr -CA other.pem -CAkey other.key -set_serial 0x3001 -days 30 -extfile cross.ext \
  -out cross.pem 2>/dev/null
openssl x509 -in cross.pem -outform DER -out cross.der
openssl pkcs12 -export -in leaf.pem -inkey leaf.key -certfile root.pem -passout pass:lvtest-pfx -out leaf.pfx
openssl pkcs12 -export -legacy -in leaf.pem -inkey leaf.key -passout pass:lvtest-pfx -out leaf-legacy.pfx
for c in root leaf mailnow mailold multi cross; do
  openssl x509 -in $c.pem -noout -serial -fingerprint -sha1 -ext subjectKeyIdentifier,authorityKeyIdentifier \
    >$c.facts 2>/dev/null || true
done
