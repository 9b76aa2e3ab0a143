# OpenSSH's sshd takes the example's key login and forwards its connection
# to python3's http.server; sshd's log shows the forwarded connection.
# sshd runs as root (privilege separation); elsewhere the example is skipped.
needs openssh-client ssh-keygen
needs openssh-server /usr/sbin/sshd
[ "$(id -u)" = 0 ] || { echo "ssh_tunnel: skipped, sshd needs root"; exit 77; }
ssh-keygen -q -N '' -t ed25519 -f host_key
ssh-keygen -q -N '' -t ed25519 -f client_key
cp client_key.pub authorized_keys
ssh_port=$(free_port)
cat >sshd_config <<CONF
Port $ssh_port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
AllowTcpForwarding yes
LogLevel DEBUG1
CONF
mkdir -p /run/sshd
start_peer sshd.log /usr/sbin/sshd -D -e -f "$work/sshd_config"
echo "fetched through the tunnel" >hello.txt
http_port=$(free_port)
start_peer http.log python3 -m http.server "$http_port" --bind 127.0.0.1
wait_for_port "$ssh_port"
wait_for_port "$http_port"
./example "$ssh_port" "$http_port" "$(id -un)" >out.txt || fail "the example failed: $(cat out.txt)"
grep -qx "page received" out.txt || fail "no page: $(cat out.txt)"
grep -q "direct.tcpip.*port $http_port" sshd.log || fail "sshd forwarded nothing: $(cat sshd.log)"
