"""Prints, for each message file, the plain-text body python3's email
package finds: "NAME|HEX" (the UTF-8 text, line ends as LF), or "NAME|-"
when it finds none or cannot decode it."""
import email
import email.policy
import os
import sys

for path in sys.argv[1:]:
    name = os.path.basename(path)
    try:
        msg = email.message_from_bytes(open(path, "rb").read(), policy=email.policy.default)
        part = msg.get_body(preferencelist=("plain",))
        text = part.get_content() if part is not None else None
    except Exception:
        text = None
    if not isinstance(text, str):
        print("%s|-" % name)
    else:
        print("%s|%s" % (name, text.replace("\r\n", "\n").encode("utf-8").hex()))
