# openssl makes the keys; python3-jwcrypto signs the token the example
# checks, and verifies the example's JWT and decrypts its JWE.
. "$dir/pki.sh"
needs_module python3-jwcrypto jwcrypto
pki_openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem
pki_openssl pkey -in ec.pem -pubout -out ec_pub.pem
pki_openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem
pki_openssl pkey -in rsa.pem -pubout -out rsa_pub.pem
/usr/bin/python3 - >theirs.jwt <<'PY' || fail "jwcrypto could not sign"
from jwcrypto import jwk, jwt
key = jwk.JWK.from_pem(open("rsa.pem", "rb").read())
token = jwt.JWT(header={"alg": "RS256"}, claims={"iss": "peer", "scope": "read"})
token.make_signed_token(key)
print(token.serialize(), end="")
PY
./example ec.pem rsa_pub.pem theirs.jwt >out.txt || fail "the example failed: $(cat out.txt)"
grep -qx 'their claims: {"iss":"peer","scope":"read"}' out.txt || fail "their token: $(cat out.txt)"
grep -qx "forged token refused" out.txt || fail "a forged token passed: $(cat out.txt)"
/usr/bin/python3 - >check.txt 2>&1 <<'PY' || fail "jwcrypto refused the example's output: $(cat check.txt)"
import json
from jwcrypto import jwe, jwk, jwt
lines = dict(l.rstrip("\n").split(": ", 1) for l in open("out.txt") if l.startswith(("jwt: ", "jwe: ")))
ec = jwk.JWK.from_pem(open("ec_pub.pem", "rb").read())
token = jwt.JWT(key=ec, jwt=lines["jwt"], algs=["ES256"])
assert json.loads(token.claims) == {"iss": "example", "sub": "guide", "n": 42}, token.claims
envelope = jwe.JWE()
envelope.deserialize(lines["jwe"], key=jwk.JWK.from_pem(open("rsa.pem", "rb").read()))
assert envelope.payload == b"meet at noon", envelope.payload
print("checked")
PY
