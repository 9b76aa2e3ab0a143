# openssl smime checks the signed message and opens the enveloped one the
# example wrote; then it signs and envelopes a message of its own, which the
# example verifies and opens.
. "$dir/pki.sh"
make_pki
./example >out.txt || fail "the example failed to write: $(cat out.txt)"
openssl smime -verify -in signed.eml -CAfile ca.pem -purpose any -out verified.txt 2>err.txt \
  || fail "openssl rejects the signature: $(cat err.txt)"
grep -q "Meet at noon." verified.txt || fail "openssl verified other text: $(cat verified.txt)"
openssl smime -decrypt -in sealed.eml -recip signer.pem -inkey signer.key -out opened.txt \
  || fail "openssl cannot open the envelope"
grep -q "Meet at noon." opened.txt || fail "openssl opened other text: $(cat opened.txt)"

printf 'Content-Type: text/plain\r\n\r\nThe plan holds.\r\n' >plain.txt
openssl smime -sign -in plain.txt -signer signer.pem -inkey signer.key -certfile ca.pem -out signed-by-openssl.eml \
  || fail "openssl cannot sign"
openssl smime -encrypt -aes256 -in plain.txt -out sealed-by-openssl.eml signer.pem || fail "openssl cannot encrypt"
./example read >out.txt || fail "the example failed to read: $(cat out.txt)"
[ "$(grep -c '^read The plan holds.' out.txt)" = 2 ] || fail "the example read other text: $(cat out.txt)"
