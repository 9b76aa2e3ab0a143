# microsocks as the SOCKS5 proxy, python3's http.server behind it. The
# proxy connects out from 127.0.0.2, so the server's log shows that the
# request came through it.
needs microsocks microsocks
echo "fetched through the proxy" >hello.txt
http_port=$(free_port)
start_peer http.log python3 -m http.server "$http_port" --bind 127.0.0.1
proxy_port=$(free_port)
start_peer proxy.log microsocks -i 127.0.0.1 -p "$proxy_port" -b 127.0.0.2
wait_for_port "$http_port"
wait_for_port "$proxy_port"
./example "$proxy_port" "$http_port" >out.txt || fail "the example failed: $(cat out.txt)"
grep -qx "page received" out.txt || fail "no page: $(cat out.txt)"
grep -q '^127\.0\.0\.2 .*GET /hello.txt' http.log || fail "the request did not come through the proxy: $(cat http.log)"
