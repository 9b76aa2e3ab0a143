# openssl cms checks the signature and opens the envelope; the example
# opens it too.
. "$dir/pki.sh"
make_pki
head -c 5000 /dev/urandom >input.txt
./example >out.txt || fail "the example failed"
openssl cms -verify -binary -inform DER -in input.p7s -content input.txt -CAfile ca.pem -purpose any \
  -out /dev/null 2>err.txt || fail "openssl rejects the signature: $(cat err.txt)"
openssl cms -decrypt -binary -inform DER -in input.p7m -inkey signer.key -recip signer.pem -out by-openssl.txt \
  || fail "openssl cannot open the envelope"
cmp -s input.txt by-openssl.txt || fail "openssl opened other bytes"
cmp -s input.txt opened.txt || fail "the example opened other bytes"
