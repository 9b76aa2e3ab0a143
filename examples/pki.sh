# A test CA, a server certificate for localhost and a signer with its PFX,
# made by openssl for the examples that need them.
needs openssl openssl
# openssl's progress output stays in a file, shown when a step fails.
pki_openssl() {
  openssl "$@" 2>openssl.err || fail "openssl $1 failed: $(cat openssl.err)"
}
make_pki() {
  pki_openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Example Test CA"
  for who in server signer; do
    pki_openssl req -newkey rsa:2048 -nodes -keyout $who.key -out $who.csr -subj "/CN=$who.example"
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >$who.ext
    pki_openssl x509 -req -in $who.csr -CA ca.pem -CAkey ca.key -set_serial 0x$(openssl rand -hex 8) -days 2 \
      -extfile $who.ext -out $who.pem
  done
  pki_openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem -out signer.pfx \
    -passout pass:pfx-secret
}
