# Dovecot on 127.0.0.1 with one mailbox (user mbx, password mbxpass) holding
# the messages mail/*.eml in name order, POP3 and IMAP each with TLS from
# the first byte under the test CA's server certificate. It runs as root
# and delivers as nobody; elsewhere the example is skipped.
# start_dovecot: sets pop3s_port and imaps_port.
needs dovecot-core /usr/sbin/dovecot
needs dovecot-pop3d /usr/lib/dovecot/pop3
needs dovecot-imapd /usr/lib/dovecot/imap
[ "$(id -u)" = 0 ] || { echo "$name: skipped, dovecot needs root"; exit 77; }
start_dovecot() {
  chmod 755 "$work"
  mkdir -p maildir/Maildir/new maildir/Maildir/cur maildir/Maildir/tmp run state
  i=0
  for message in mail/*.eml; do
    i=$((i + 1))
    cp "$message" "maildir/Maildir/cur/$((1000000000 + i)).M$i.example:2,"
  done
  chown -R nobody:nogroup maildir
  echo "mbx:{PLAIN}mbxpass::::::" >passwd
  pop3s_port=$(free_port)
  imaps_port=$(free_port)
  cat >dovecot.conf <<CONF
base_dir = $work/run
state_dir = $work/state
log_path = $work/dovecot.log
instance_name = example-$pop3s_port
protocols = pop3 imap
listen = 127.0.0.1
ssl = required
ssl_cert = <$work/server.pem
ssl_key = <$work/server.key
ssl_dh = </usr/share/dovecot/dh.pem
passdb {
  driver = passwd-file
  args = scheme=PLAIN $work/passwd
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$work/maildir
}
mail_location = maildir:~/Maildir
service pop3-login {
  inet_listener pop3 {
    port = 0
  }
  inet_listener pop3s {
    port = $pop3s_port
    ssl = yes
  }
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = $imaps_port
    ssl = yes
  }
}
CONF
  # In the foreground, so that the example's end stops it: dovecot's master
  # ends its own children on SIGTERM.
  start_peer dovecot.out /usr/sbin/dovecot -F -c "$work/dovecot.conf"
  wait_for_port "$pop3s_port"
  wait_for_port "$imaps_port"
}
# Three messages; the second is the one with an invoice.
seed_mail() {
  mkdir -p mail
  for n in 1 2 3; do
    subject="note $n"
    [ $n = 2 ] && subject="invoice 2026-117"
    printf 'From: Ann <ann@example.test>\r\nTo: mbx@example.test\r\nSubject: %s\r\nDate: Mon, 28 Dec 2026 10:0%s:00 +0000\r\nMessage-ID: <m%s@example.test>\r\n\r\nBody of message %s.\r\n' \
      "$subject" "$n" "$n" "$n" >mail/$n.eml
  done
}
