# The digest against sha256sum, the encoding against base64.
head -c 100000 /dev/urandom >input.txt
./example >out.txt || fail "the example failed: $(cat out.txt)"
want=$(sha256sum input.txt | cut -d' ' -f1 | tr a-f A-F)
grep -qx "sha256 $want" out.txt || fail "digest differs: $(cat out.txt)"
want=$(printf 'Grüße, world' | base64)
grep -qx "base64 $want" out.txt || fail "base64 differs: $(cat out.txt)"
