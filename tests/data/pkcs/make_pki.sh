#!/bin/sh
# A small PKI for the CMS tests, made with openssl in the directory given:
# a root CA, an RSA signer, an EC (P-256) signer, a second RSA signer, a
# time-stamping authority (with its openssl ts configuration), the TSA's
# serial file, and an intermediate CA with an RSA signer under it. Keys are
# PKCS#8 PEM without a password.
set -e
d="$1"
cd "$d"
days=3650
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days $days -subj "/CN=Test CMS Root/O=Lumvek Tests" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
leaf() { # name keyopts eku serial [keyUsage [issuer]]
  openssl req -newkey $2 -nodes -keyout $1.key -out $1.csr -subj "/CN=$1/O=Lumvek Tests" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,%s\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n%s\n' "${5:-digitalSignature,keyEncipherment,nonRepudiation}" "$3" > $1.ext
  openssl x509 -req -in $1.csr -CA ${6:-ca}.pem -CAkey ${6:-ca}.key -set_serial "$4" -days $days -out $1.pem -extfile $1.ext 2>/dev/null
}
leaf signer rsa:2048 "extendedKeyUsage=emailProtection" 0x80A1B2C3D4E5
leaf signer2 rsa:2048 "extendedKeyUsage=emailProtection" 4660
leaf ecsigner "ec -pkeyopt ec_paramgen_curve:P-256" "extendedKeyUsage=emailProtection" 4661
leaf tsa rsa:2048 "extendedKeyUsage=critical,timeStamping" 4662 digitalSignature,nonRepudiation
openssl req -newkey rsa:2048 -nodes -keyout inter.key -out inter.csr -subj "/CN=Test CMS Intermediate/O=Lumvek Tests" 2>/dev/null
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' > inter.ext
openssl x509 -req -in inter.csr -CA ca.pem -CAkey ca.key -set_serial 4663 -days $days -out inter.pem -extfile inter.ext 2>/dev/null
leaf deep rsa:2048 "extendedKeyUsage=emailProtection" 4664 "" inter
cat > ts.cnf <<CNF
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = $d
serial = \$dir/tsaserial
signer_cert = \$dir/tsa.pem
signer_key = \$dir/tsa.key
certs = \$dir/ca.pem
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.5
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
signer_digest = sha256
CNF
echo 01 > tsaserial
