# OpenSSH's sshd on 127.0.0.1 taking the example's key login (client_key),
# with TCP forwarding and the sftp subsystem. sshd runs as root (privilege
# separation); elsewhere the example is skipped.
# start_sshd: sets ssh_port; host_key.pub is the server's key.
needs openssh-client ssh-keygen
needs openssh-server /usr/sbin/sshd
[ "$(id -u)" = 0 ] || { echo "$name: skipped, sshd needs root"; exit 77; }
start_sshd() {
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
Subsystem sftp internal-sftp
LogLevel DEBUG1
CONF
  mkdir -p /run/sshd
  start_peer sshd.log /usr/sbin/sshd -D -e -f "$work/sshd_config"
  wait_for_port "$ssh_port"
}
