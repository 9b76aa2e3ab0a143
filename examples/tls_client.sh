# openssl s_server with a certificate of the test CA.
. "$dir/pki.sh"
make_pki
port=$(free_port)
start_peer server.log openssl s_server -quiet -accept "$port" -cert server.pem -key server.key -www
wait_for_port "$port"
./example "$port" >out.txt || fail "the example failed: $(cat out.txt)"
grep -q "^connected with TLS" out.txt || fail "no TLS: $(cat out.txt)"
grep -qx "page received" out.txt || fail "no page: $(cat out.txt)"
