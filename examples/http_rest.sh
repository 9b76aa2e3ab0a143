# python3's http.server (web_server.py) serves the files and answers the
# POST; tinyproxy, connecting out from 127.0.0.2, is the proxy, so the
# server's log shows which request came through it. The download starts
# from the first 100,000 bytes of the file, and cmp checks the result.
needs tinyproxy tinyproxy
echo "hello over HTTP" >hello.txt
head -c 300000 /dev/urandom >big.bin
mkdir partial
head -c 100000 big.bin >partial/big.bin
http_port=$(free_port)
start_peer http.log python3 "$dir/web_server.py" "$http_port"
proxy_port=$(free_port)
cat >tinyproxy.conf <<CONF
Port $proxy_port
Listen 127.0.0.1
Bind 127.0.0.2
Timeout 30
Allow 127.0.0.1
LogLevel Info
CONF
start_peer proxy.log tinyproxy -d -c tinyproxy.conf
wait_for_port "$http_port"
wait_for_port "$proxy_port"
(cd partial && ../example "$http_port" "$proxy_port") >out.txt || fail "the example failed: $(cat out.txt)"
grep -qx "get: hello over HTTP" out.txt || fail "no GET: $(cat out.txt)"
grep -qx 'post: 201 {"item":"book","qty":2,"received":true}' out.txt || fail "no POST: $(cat out.txt)"
grep -qx "resume: status 206" out.txt || fail "not resumed: $(cat out.txt)"
cmp -s big.bin partial/big.bin || fail "the resumed file differs from the server's"
grep -q '^127\.0\.0\.1 bytes=100000- "GET /big.bin' http.log || fail "no ranged request: $(cat http.log)"
grep -qx "proxy: hello over HTTP" out.txt || fail "nothing through the proxy: $(cat out.txt)"
grep -q '^127\.0\.0\.2 - "GET /hello.txt' http.log || fail "the proxy did not carry the GET: $(cat http.log)"
grep -qx "rest: 200 hello over HTTP" out.txt || fail "no REST GET: $(cat out.txt)"
