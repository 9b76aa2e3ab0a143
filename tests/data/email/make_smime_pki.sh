#!/bin/sh
# Mail certificates for the S/MIME email tests, made with openssl in the
# directory given: a root CA and RSA leaves for alice, bob and carol at
# example.com, each with its address in the subject and the SAN. Keys are
# PKCS#8 PEM without a password.
set -e
d="$1"
cd "$d"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Test Mail Root/O=Lumvek Tests" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
serial=4096
for who in alice bob carol; do
  serial=$((serial + 1))
  openssl req -newkey rsa:2048 -nodes -keyout $who.key -out $who.csr \
    -subj "/CN=$who/O=Lumvek Tests/emailAddress=$who@example.com" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment,nonRepudiation\nextendedKeyUsage=emailProtection\nsubjectAltName=email:%s@example.com\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' $who > $who.ext
  openssl x509 -req -in $who.csr -CA ca.pem -CAkey ca.key -set_serial $serial -days 3650 -out $who.pem -extfile $who.ext 2>/dev/null
done
