# Dovecot's POP3 server over TLS (dovecot.sh); python3's poplib reads the
# mailbox's UIDLs before, and its count after, the example's deletion.
. "$dir/pki.sh"
. "$dir/dovecot.sh"
make_pki
seed_mail
start_dovecot
poplib() {
  python3 - "$pop3s_port" "$1" <<'PY'
import poplib, ssl, sys
context = ssl.create_default_context(cafile="ca.pem")
p = poplib.POP3_SSL("127.0.0.1", int(sys.argv[1]), context=context)
p.user("mbx"); p.pass_("mbxpass")
print(eval(sys.argv[2]))
p.quit()
PY
}
second=$(poplib 'p.uidl(2).split()[2].decode()') || fail "poplib failed"
./example "$pop3s_port" >out.txt || fail "the example failed: $(cat out.txt) $(cat dovecot.log)"
grep -qx "messages: 3" out.txt || fail "count: $(cat out.txt)"
grep -qx "uidl of the second: $second" out.txt || fail "UIDL: $(cat out.txt)"
grep -qx "subject: invoice 2026-117" out.txt || fail "fetched: $(cat out.txt)"
grep -qx "deleted" out.txt || fail "not deleted: $(cat out.txt)"
[ "$(poplib 'p.stat()[0]')" = 2 ] || fail "the server still holds 3 messages"
