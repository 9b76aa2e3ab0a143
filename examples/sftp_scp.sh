# OpenSSH's sshd (sshd.sh) with its sftp subsystem and scp; the files it
# wrote are compared with cmp, and the host key the example expects is
# ssh-keygen's fingerprint of the server's key.
. "$dir/sshd.sh"
start_sshd
head -c 200000 /dev/urandom >local.bin
head -c 300000 /dev/urandom >remote.bin
head -c 120000 remote.bin >partial.bin
mkdir listed
printf 'abc' >listed/three.txt
printf 'hello' >listed/five.txt
echo "served by the server" >served.txt
# ssh-keygen leaves out base64's padding, which GetHostKeyFP keeps: a
# SHA-256 digest takes one "=".
fingerprint=$(ssh-keygen -l -E sha256 -f host_key.pub | cut -d' ' -f2)=
./example "$ssh_port" "$(id -un)" "$fingerprint" >out.txt 2>err.txt || fail "the example failed: $(cat out.txt err.txt)"
grep -q "^host key as expected" out.txt || fail "host key: $(cat out.txt err.txt)"
cmp -s local.bin up.bin || fail "the uploaded file differs"
cmp -s remote.bin partial.bin || fail "the resumed download differs"
grep -qx "listed three.txt 3" out.txt && grep -qx "listed five.txt 5" out.txt || fail "listing: $(cat out.txt)"
[ "$(cat by_scp.txt)" = "sent by scp" ] || fail "scp upload: $(cat by_scp.txt)"
grep -qx "scp fetched: served by the server" out.txt || fail "scp download: $(cat out.txt)"
