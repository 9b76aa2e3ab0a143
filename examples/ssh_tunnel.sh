# OpenSSH's sshd (sshd.sh) takes the example's key login and forwards its
# connection to python3's http.server; sshd's log shows the forwarded
# connection.
. "$dir/sshd.sh"
start_sshd
echo "fetched through the tunnel" >hello.txt
http_port=$(free_port)
start_peer http.log python3 -m http.server "$http_port" --bind 127.0.0.1
wait_for_port "$http_port"
./example "$ssh_port" "$http_port" "$(id -un)" >out.txt || fail "the example failed: $(cat out.txt)"
grep -qx "page received" out.txt || fail "no page: $(cat out.txt)"
grep -q "direct.tcpip.*port $http_port" sshd.log || fail "sshd forwarded nothing: $(cat sshd.log)"
