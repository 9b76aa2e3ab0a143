# Dovecot's IMAP server over TLS (dovecot.sh); python3's imaplib checks
# afterwards which message carries the flag.
. "$dir/pki.sh"
. "$dir/dovecot.sh"
make_pki
seed_mail
start_dovecot
./example "$imaps_port" >out.txt || fail "the example failed: $(cat out.txt) $(cat dovecot.log)"
grep -qx "found: 1" out.txt || fail "search: $(cat out.txt)"
grep -qx "subject: invoice 2026-117" out.txt || fail "fetched: $(cat out.txt)"
grep -qx "flagged" out.txt || fail "not flagged: $(cat out.txt)"
flagged=$(python3 - "$imaps_port" <<'PY'
import imaplib, ssl, sys
m = imaplib.IMAP4_SSL("127.0.0.1", int(sys.argv[1]), ssl_context=ssl.create_default_context(cafile="ca.pem"))
m.login("mbx", "mbxpass")
m.select("INBOX", readonly=True)
print(m.search(None, "FLAGGED")[1][0].decode())
m.logout()
PY
) || fail "imaplib failed"
[ "$flagged" = 2 ] || fail "the flagged message is '$flagged', not message 2"
