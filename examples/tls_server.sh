# openssl s_client checks the server's chain against the test CA and
# exchanges a line with it.
. "$dir/pki.sh"
make_pki
openssl pkcs12 -export -in server.pem -inkey server.key -certfile ca.pem -out server.pfx -passout pass:pfx-secret
port=$(free_port)
./example "$port" >out.txt 2>err.txt &
server=$!
peers="$peers $server"
wait_for_port "$port"
printf 'ping\r\n' | timeout 10 openssl s_client -ign_eof -verify_return_error -CAfile ca.pem \
  -servername localhost -connect "127.0.0.1:$port" >client.txt 2>&1 || fail "s_client failed: $(cat client.txt)"
wait "$server" || fail "the example failed: $(cat err.txt)"
grep -q "^pong" client.txt || fail "no answer: $(cat client.txt)"
grep -q "^received ping" out.txt || fail "the line did not arrive: $(cat out.txt)"
grep -q "^over TLS" out.txt || fail "no TLS: $(cat out.txt)"
