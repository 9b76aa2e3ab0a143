#!/usr/bin/env bash
# Makes a test CA and certificates whose chains the Windows chain engine
# judges once the CA is among the host's roots: a good leaf, an expired
# leaf, a leaf whose intermediate is nowhere to be found, and a twin of the
# CA (its name and key identifier on another key) with a leaf. Writes
# bundle.crt: the host's CA bundle with the test CA appended.
# Argument: the directory to fill.
set -euo pipefail
cd "$1"
. "$(dirname "$0")/openssl_ca.sh" 4001
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }
key ca
openssl req -x509 -new -key ca.key -subj "/CN=lvtest trust ca $$" -days 30 -sha256 \
  -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign -out ca.pem
printf 'basicConstraints=CA:false\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' >leaf.ext
# sign NAME ISSUER [START END]
sign() {
  key "$1"
  openssl req -new -key "$1.key" -subj "/CN=lvtest trust $1" -out "$1.csr"
  if [ $# -gt 2 ]; then
    openssl ca -batch -config ca.cnf -cert "$2.pem" -keyfile "$2.key" -in "$1.csr" -out "$1.pem" -notext \
      -startdate "$3" -enddate "$4" -extfile leaf.ext 2>/dev/null
  else
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 30 -sha256 \
      -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  fi
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}
cp leaf.ext good.ext
sign good ca
sign expired ca 20200101000000Z 20210101000000Z
printf 'basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign\n' >inter.ext
sign inter ca
cp leaf.ext orphan.ext
sign orphan inter
# The CA's name and key identifier on another key, and a leaf under it: a
# root matched by name or key id alone would pass for the CA.
ski=$(openssl x509 -in ca.pem -noout -ext subjectKeyIdentifier | sed -n 2p | tr -d ' :')
key twin
openssl req -x509 -new -key twin.key -subj "$(openssl x509 -in ca.pem -noout -subject -nameopt compat | sed 's/^subject=//')" \
  -days 30 -sha256 -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign \
  -addext subjectKeyIdentifier="$ski" -out twin.pem
openssl x509 -in twin.pem -outform DER -out twin.der
openssl x509 -in ca.pem -outform DER -out ca.der
cp leaf.ext twinleaf.ext
sign twinleaf twin
# A root of its own that no bundle lists.
openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -subj "/CN=lvtest trust stranger" -days 30 \
  -outform DER -out stranger.der 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt ca.pem >bundle.crt
