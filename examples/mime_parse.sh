# A message written by python3's email package: an encoded subject, a
# quoted-printable text part and a base64 text attachment.
python3 - <<'PY'
from email.message import EmailMessage
from email.policy import SMTP
m = EmailMessage()
m["From"] = "sender@example.com"
m["To"] = "rcpt@example.com"
m["Subject"] = "Grüße aus Köln"
m.set_content("Zwei Grüße\n", cte="quoted-printable")
m.add_attachment("Anhang-Text", subtype="plain", filename="a.txt", cte="base64")
open("message.eml", "wb").write(m.as_bytes(policy=SMTP))
PY
./example >out.txt || fail "the example failed: $(cat out.txt)"
grep -qx "subject Grüße aus Köln" out.txt || fail "subject differs: $(cat out.txt)"
grep -qx "parts 2" out.txt || fail "part count differs: $(cat out.txt)"
grep -q "^part 0 text/plain Zwei Grüße" out.txt || fail "first part differs: $(cat out.txt)"
grep -q "^part 1 text/plain Anhang-Text" out.txt || fail "attachment differs: $(cat out.txt)"
