# python3's smtpd module takes the message and keeps what arrived; python3's
# email parser then checks the envelope, the headers and that the
# attachment's bytes are the file's.
# Python 3.12 dropped smtpd; Debian 12's python3 (3.11) has it.
python3 -W ignore -c "import smtpd" 2>/dev/null ||
  { echo "$name: skipped, python3's smtpd module is missing (Debian 12's python3 has it)"; exit 77; }
head -c 20000 /dev/urandom >report.pdf
cat >smtp_server.py <<'PY'
import smtpd, asyncore, sys
class Keep(smtpd.SMTPServer):
    def process_message(self, peer, mailfrom, rcpttos, data, **kw):
        open("envelope.txt", "w").write("%s %s\n" % (mailfrom, " ".join(rcpttos)))
        open("received.eml", "wb").write(data)
Keep(("127.0.0.1", int(sys.argv[1])), None, decode_data=False)
asyncore.loop()
PY
port=$(free_port)
start_peer smtp.log python3 -W ignore smtp_server.py "$port"
wait_for_port "$port"
./example "$port" report.pdf >out.txt || fail "the example failed: $(cat out.txt)"
grep -qx "attached as application/pdf" out.txt || fail "attachment type: $(cat out.txt)"
grep -qx "ann@example.test bob@example.test" envelope.txt || fail "envelope: $(cat envelope.txt)"
python3 - >check.txt 2>&1 <<'PY' || fail "the message is not what was sent: $(cat check.txt)"
import email, email.policy
msg = email.message_from_binary_file(open("received.eml", "rb"), policy=email.policy.default)
assert msg["Subject"] == "Quarterly report", msg["Subject"]
assert msg["To"].addresses[0].addr_spec == "bob@example.test", msg["To"]
assert msg.get_body(("plain",)).get_content() == "The report is attached.\n"
parts = list(msg.iter_attachments())
assert [p.get_filename() for p in parts] == ["report.pdf"], parts
assert parts[0].get_content_type() == "application/pdf"
assert parts[0].get_payload(decode=True) == open("report.pdf", "rb").read()
PY
