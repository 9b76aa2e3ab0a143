# A PFX made by openssl; the certificate's fields against openssl's.
. "$dir/pki.sh"
make_pki
./example >out.txt || fail "the example failed: $(cat out.txt)"
grep -qx "certificates 2, keys 1" out.txt || fail "counts differ: $(cat out.txt)"
grep -qx "subject signer.example" out.txt || fail "subject differs: $(cat out.txt)"
# The same number; the example may show the DER's leading zero byte.
serial=$(openssl x509 -in signer.pem -noout -serial | cut -d= -f2 | sed 's/^0*//')
grep -qiE "^serial 0*$serial\$" out.txt || fail "serial is not $serial: $(cat out.txt)"
grep -qx "has key 1" out.txt || fail "no key with the certificate: $(cat out.txt)"
grep -qix "key rsa 2048" out.txt || fail "key differs: $(cat out.txt)"
