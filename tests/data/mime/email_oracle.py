"""What python3's email package makes of messages and header values, printed
in the forms the mime tests compare against.

  structure FILE        one line per part: depth|type|digest of the body
  roundtrip FILE OUT    the message flattened by BytesGenerator into OUT
  addresses VALUE       one line per address: name|address
  header VALUE          the decoded value of a header line "Name: value"
  filename FILE         the filename of each part that has one
"""
import email
import email.generator
import email.policy
import email.utils
import hashlib
import io
import sys
from email.header import decode_header, make_header


def body_digest(part):
    raw = part.get_payload(decode=True) or b""
    ctype = part.get_content_type()
    charset = part.get_content_charset()
    if ctype.startswith("text/") and charset:
        try:
            raw = raw.decode(charset, "replace").encode("utf-8")
        except LookupError:
            pass
    raw = raw.replace(b"\r\n", b"\n").rstrip(b"\r\n")
    return hashlib.sha256(raw).hexdigest()[:16]


def walk(part, depth, out):
    ctype = part.get_content_type()
    if part.is_multipart() and ctype.startswith("multipart/"):
        out.append("%d|%s|-" % (depth, ctype))
        for sub in part.get_payload():
            walk(sub, depth + 1, out)
    elif ctype.startswith("message/") or ctype.startswith("multipart/") or part.is_multipart():
        out.append("%d|%s|-" % (depth, ctype))
    else:
        out.append("%d|%s|%s" % (depth, ctype, body_digest(part)))


def load(path):
    with open(path, "rb") as f:
        return email.message_from_bytes(f.read(), policy=email.policy.default)


def main():
    cmd = sys.argv[1]
    if cmd == "structure":
        out = []
        walk(load(sys.argv[2]), 0, out)
        print("\n".join(out))
    elif cmd == "roundtrip":
        buf = io.BytesIO()
        email.generator.BytesGenerator(buf, policy=email.policy.default).flatten(load(sys.argv[2]))
        with open(sys.argv[3], "wb") as f:
            f.write(buf.getvalue())
    elif cmd == "addresses":
        for name, addr in email.utils.getaddresses([sys.argv[2]]):
            print("%s|%s" % (name, addr))
    elif cmd == "header":
        print(str(make_header(decode_header(sys.argv[2]))))
    elif cmd == "parsedheader":
        msg = load(sys.argv[2])
        for name in sys.argv[3:]:
            print("%s|%s" % (name, msg.get(name)))
    elif cmd == "filename":
        for part in load(sys.argv[2]).walk():
            name = part.get_filename()
            if name is not None:
                print(name)
    elif cmd == "param":
        msg = load(sys.argv[2])
        print(email.utils.collapse_rfc2231_value(msg.get_param(sys.argv[3], header="content-type")))


if __name__ == "__main__":
    main()
