# SoftHSM (softhsm2) holds the test signer's key and certificate in a token
# of its own (SOFTHSM2_CONF points at a directory here), put there by
# softhsm2-util and OpenSC's pkcs11-tool (opensc); openssl cms checks the
# signature made on the token.
. "$dir/pki.sh"
needs softhsm2 softhsm2-util
needs opensc pkcs11-tool
# The module a program loads must have its word size: the example's for the
# example, pkcs11-tool's for the token's making (LV_SOFTHSM_MODULE and
# LV_SOFTHSM_TOOL_MODULE name them where they are elsewhere).
elf_class() { od -An -tu1 -j4 -N1 "$1" | tr -d ' '; }
softhsm_for() {
  for candidate in /usr/lib/softhsm/libsofthsm2.so /usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so \
    /usr/lib/i386-linux-gnu/softhsm/libsofthsm2.so; do
    [ -r "$candidate" ] && [ "$(elf_class "$candidate")" = "$(elf_class "$1")" ] && { echo "$candidate"; return; }
  done
}
module=${LV_SOFTHSM_MODULE:-$(softhsm_for ./example)}
tool_module=${LV_SOFTHSM_TOOL_MODULE:-$(softhsm_for "$(command -v pkcs11-tool)")}
[ -n "$module" ] && [ -n "$tool_module" ] ||
  { echo "$name: skipped, libsofthsm2.so of this word size is missing (Debian package softhsm2)"; exit 77; }
make_pki
mkdir tokens
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$work" >softhsm2.conf
export SOFTHSM2_CONF="$work/softhsm2.conf"
pki_openssl pkcs8 -topk8 -nocrypt -in signer.key -out signer.p8
pki_openssl x509 -in signer.pem -outform DER -out signer.der
softhsm2-util --init-token --free --label example --so-pin 12345678 --pin 1234 >token.log 2>&1 &&
  softhsm2-util --import signer.p8 --token example --label signer --id 01 --pin 1234 >>token.log 2>&1 &&
  pkcs11-tool --module "$tool_module" --token-label example --login --pin 1234 --write-object signer.der \
    --type cert --id 01 --label signer >>token.log 2>&1 || fail "the token was not made: $(cat token.log)"
echo "signed on the token" >data.txt
./example "$module" 1234 data.txt data.p7s >out.txt 2>err.txt || fail "the example failed: $(cat out.txt err.txt)"
grep -qx "token: example" out.txt || fail "token: $(cat out.txt)"
grep -qx "certificate: signer.example, private key on the token" out.txt || fail "certificate: $(cat out.txt)"
openssl cms -verify -binary -inform DER -in data.p7s -content data.txt -CAfile ca.pem -purpose any \
  -out /dev/null 2>err.txt || fail "openssl rejects the signature: $(cat err.txt)"
