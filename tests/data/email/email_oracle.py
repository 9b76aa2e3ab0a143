"""What python3's email package reads in a message file, one fact a line.

  maxline|N                  longest line in octets, CR LF not counted
  field|NAME|VALUE           each top-level field, decoded (policy=default)
  rawnames|N1,N2,...         top-level field names as compat32 reads them
  addr|FIELD|NAME|ADDRESS    each address of From, Sender, Reply-To, To, Cc, Bcc
  part|DEPTH|TYPE|FILENAME|CHARSET|HEX    each part; HEX is the decoded body
  text|DEPTH|HEX             a text part's body decoded by its charset, as UTF-8
  date|ISO                   the Date field through email.utils
  msgid|VALUE                the Message-ID as email.utils splits it
"""
import email
import email.policy
import email.utils
import sys


def walk(part, depth, out):
    ctype = part.get_content_type()
    if part.is_multipart():
        out.append("part|%d|%s|-|-|-" % (depth, ctype))
        for sub in part.get_payload():
            walk(sub, depth + 1, out)
        return
    raw = part.get_payload(decode=True) or b""
    charset = part.get_content_charset() or "-"
    out.append("part|%d|%s|%s|%s|%s" % (depth, ctype, part.get_filename() or "-", charset, raw.hex()))
    if part.get_content_maintype() == "text":
        try:
            text = raw.decode(part.get_content_charset() or "us-ascii")
            out.append("text|%d|%s" % (depth, text.encode("utf-8").hex()))
        except (LookupError, UnicodeDecodeError) as e:
            out.append("text|%d|ERROR %s" % (depth, e))


def main():
    data = open(sys.argv[1], "rb").read()
    out = []
    lines = data.split(b"\r\n")
    out.append("maxline|%d" % max(len(l) for l in lines))
    msg = email.message_from_bytes(data, policy=email.policy.default)
    for name, value in msg.items():
        out.append("field|%s|%s" % (name, str(value)))
    old = email.message_from_bytes(data, policy=email.policy.compat32)
    out.append("rawnames|" + ",".join(old.keys()))
    for field in ("From", "Sender", "Reply-To", "To", "Cc", "Bcc"):
        for name, addr in email.utils.getaddresses(old.get_all(field, [])):
            decoded = str(email.header.make_header(email.header.decode_header(name))) if name else ""
            out.append("addr|%s|%s|%s" % (field, decoded, addr))
    walk(msg, 0, out)
    if msg["Date"]:
        out.append("date|%s" % email.utils.parsedate_to_datetime(str(msg["Date"])).isoformat())
    if msg["Message-ID"]:
        out.append("msgid|%s" % email.utils.parseaddr(str(msg["Message-ID"]))[1])
    print("\n".join(out))


if __name__ == "__main__":
    import email.header
    main()
