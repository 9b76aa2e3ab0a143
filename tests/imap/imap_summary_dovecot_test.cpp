// Summaries of dovecot's BODYSTRUCTURE for messages built by python3's email
// package, against python's own walk of each message: part numbers, types,
// sizes and encodings, the attachments as the summary judges them, each
// attachment fetched by its part number against python's decoded part, and
// the message fetched without its attachments re-parsed by python.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ImapComponentTest.h"
#include "ImapPeers.h"
#include "ImapSession.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "email/ClsEmail.h"
#include "imap/ClsImap.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"
#include "util/ClsBinData.h"

using imaptest::Dovecot;
using imaptest::field;
using imaptest::Pki;

namespace {

// Built on first use and shared by both tests, so one server serves the whole run.
const Dovecot& dovecot() {
    static Dovecot d;
    return d;
}

// Builds the messages, appends them to the mailbox Walk (UID i + 1 for
// msgs[i]) and prints per message "<uid> <description>", where the
// description is python's walk: each part "[number]TYPE/SUBTYPE" with the
// size and encoding of a leaf, "*" after a part the summary's rules judge
// an attachment, then " | " and the attachments "number:name:size:ENC" in
// the order they are judged; or "FAIL <error>" for a structure past the
// bounds. Writes <uid>.eml (the raw message) and <uid>-<number>.bin (each
// attachment decoded) into the directory.
const char* kWalkPy = R"PY(
import email, subprocess, sys
from email import policy
from email.charset import Charset, QP
from email.mime.application import MIMEApplication
from email.mime.image import MIMEImage
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.utils import collapse_rfc2231_value
OUT, CERT, KEY = sys.argv[1:4]
# Headers go out as they were set, encoded words and all.
CRLF = policy.compat32.clone(linesep='\r\n')

def multi(sub, *parts):
    m = MIMEMultipart(sub)
    for p in parts: m.attach(p)
    return m
def app(sub, data, disposition=None, **params):
    a = MIMEApplication(data, sub)
    if disposition: a.add_header('Content-Disposition', disposition, **params)
    return a
def text(body, sub='plain', disposition=None, qp=False, **params):
    cs = Charset('utf-8' if qp else 'us-ascii')
    if qp: cs.body_encoding = QP
    t = MIMEText(body, sub, cs)
    if disposition: t.add_header('Content-Disposition', disposition, **params)
    return t
def image(disposition=None, **params):
    i = MIMEImage(png, 'png')
    if disposition: i.add_header('Content-Disposition', disposition, **params)
    return i
def nest(m, levels, wrap):
    for i in range(levels): m = wrap(m)
    return m

png = b'\x89PNG\r\n\x1a\n' + bytes(range(200))
content = text('Signed content.\n')
signature = subprocess.run(['openssl', 'cms', '-sign', '-binary', '-outform', 'DER', '-signer', CERT, '-inkey', KEY],
                           input=content.as_bytes(policy=CRLF), capture_output=True, check=True).stdout
signed = multi('signed', content, app('pkcs7-signature', signature, 'attachment', filename='smime.p7s'))
signed.set_param('protocol', 'application/pkcs7-signature')
signed.set_param('micalg', 'sha-256')
continued = app('octet-stream', b'continued name')
continued['Content-Disposition'] = "attachment; filename*0*=utf-8''n%C3%A4me%20; filename*1*=%E2%82%AC; filename*2=.bin"
starred = app('octet-stream', b'starred type name')
del starred['Content-Type']
starred['Content-Type'] = "application/octet-stream; name*=utf-8''%C3%B6l%20%E2%82%AC.dat"
encoded = app('octet-stream', b'encoded-word name')
encoded.set_param('name', '=?utf-8?B?w6TDtsO8?=  =?utf-8?Q?_und_=E2=82=AC?= =?utf-8?B?LnR4dA==?=')

msgs = [
    text('Just a line.\n'),
    multi('mixed', text('The body.\n'), app('pdf', b'%PDF-1.4 ' + bytes(range(256)) * 8, 'attachment', filename='a.pdf'),
          text('Notes\n', disposition='attachment', filename='notes.txt'), image()),
    multi('mixed', multi('alternative', text('plain'), text('<b>html</b>', 'html')), text('after the alternative\n'),
          app('zip', b'PK' * 100)),
    multi('mixed', multi('related', text('<img src="cid:l">', 'html'),
                         image('inline', filename='logo.PNG'), app('pdf', b'%PDF rel')),
          app('pdf', b'%PDF att', 'attachment', filename='r.pdf')),
    multi('alternative', text('plain'), text('<p>caf\u00e9</p>', 'html', 'inline', True, filename='page.html'),
          text('<p>named</p>', 'html', name='only-type.html')),
    signed,
    multi('mixed', text('see inside'), MIMEMessage(MIMEMessage(multi('mixed', text('inner'), app('pdf', b'in')))),
          text('after', disposition='inline', filename='after.txt')),
    multi('mixed', text('names'), app('pdf', b'2231', 'attachment', filename=('utf-8', '', 'n\u00e4me \u20ac.pdf')),
          continued, starred, encoded),
    nest(text('forty levels down'), 40, lambda m: multi('mixed', m)),
    nest(text('forty messages down'), 40, MIMEMessage),
    multi('mixed', *[text('child %d' % i) for i in range(500)]),
    nest(text('one level too deep'), 41, lambda m: multi('mixed', m)),
    nest(text('one message too deep'), 41, MIMEMessage),
    multi('mixed', *[text('child %d' % i) for i in range(501)]),
]
fails = {11: '5', 12: '5', 13: '2'}

def dispo_filename(p):
    v = p.get_param('filename', header='content-disposition')
    return '' if v is None else collapse_rfc2231_value(v)

# The summary's rules on python's tree; returns the part list and appends
# the attachments of this body (children first) to atts.
def walk(m, num, atts):
    ctype = m.get_content_type().upper()
    if m.get_content_maintype() != 'multipart':
        body = m.get_payload(decode=False)
        raw = body[0].as_bytes(policy=CRLF) if isinstance(body, list) else body.encode('ascii', 'surrogateescape')
        cte = m.get('Content-Transfer-Encoding', '7bit').upper()
        return [['[%s]%s %d %s' % (num, ctype, len(raw), cte), m, num, len(raw), cte]]
    out = [['[%s]%s' % (num, ctype), m, num, 0, '']]
    children = []
    for i, c in enumerate(m.get_payload()):
        sub = walk(c, '%s.%d' % (num, i + 1) if num else str(i + 1), atts)
        children.append(sub[0])
        out += sub
    alt = rel = False
    for i, entry in enumerate(children):
        c = entry[1]
        if c.get_content_subtype() == 'alternative': alt = True; continue
        if c.get_content_subtype() == 'related': rel = True; continue
        t, parent = c.get_content_maintype(), m.get_content_subtype()
        disp = (c.get_content_disposition() or '').lower()
        exact = dispo_filename(c)
        name = exact
        if not name:
            name = c.get_param('name') or ''
            if isinstance(name, tuple): name = collapse_rfc2231_value(name)
            if ('?Q?' in name or '?B?' in name) and '=?' in name and '?=' in name:
                name = name.replace('?=  =?', '?==?').replace('?= =?', '?==?')
        if t in ('multipart', 'message'): judged = False
        elif parent == 'mixed' and i >= 1 and (alt or rel): judged = True
        elif parent == 'mixed' and t != 'text': judged = True
        elif disp == 'attachment': judged = True
        elif parent == 'related' and name.lower().endswith(('.jpg', '.js', '.png', '.gif')): judged = False
        elif parent != 'related' and t in ('application', 'audio', 'video', 'fax'): judged = True
        elif disp == 'inline' and exact: judged = True
        else: judged = False
        if judged:
            entry[0] += '*'
            atts.append('%s:%s:%d:%s' % (entry[2], name, entry[3], entry[4]))
            open('%s/%d-%s.bin' % (OUT, uid, entry[2]), 'wb').write(c.get_payload(decode=True))
    return out

M.create('Walk')
for i, built in enumerate(msgs):
    raw = built.as_bytes(policy=CRLF)
    M.append('Walk', None, None, raw)
    uid = i + 1
    open('%s/%d.eml' % (OUT, uid), 'wb').write(raw)
    if i in fails:
        print(uid, 'FAIL', fails[i])
        continue
    atts = []
    parts = walk(email.message_from_bytes(raw), '', atts)
    print(uid, ' '.join(p[0] for p in parts) + ' |' + ''.join(' ' + a for a in atts))
)PY";

// What a python3 re-parse finds wrong with a message fetched without its
// attachments, against the original: it must be the original's header
// with one part, part 1 of the original whole (its leaves decoded equal).
const char* kKeptPy = R"PY(
import email, sys
from email import policy
orig = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
kept = email.message_from_bytes(open(sys.argv[2], 'rb').read(), policy=policy.default)
def leaves(m):
    if m.is_multipart():
        return [(m.get_content_type(), None)] + [l for c in m.get_payload() for l in leaves(c)]
    return [(m.get_content_type(), m.get_payload(decode=True))]
problems = []
if kept.defects: problems.append('defects %r' % kept.defects)
if kept.get_content_type() != orig.get_content_type(): problems.append('type ' + kept.get_content_type())
if kept['Subject'] != orig['Subject'] or kept['Message-ID'] != orig['Message-ID']: problems.append('header')
if len(kept.get_payload()) != 1: problems.append('%d parts' % len(kept.get_payload()))
elif leaves(kept.get_payload()[0]) != leaves(orig.get_payload()[0]): problems.append('part 1 differs')
print(' '.join(problems) or 'OK')
)PY";

// Types and encodings are compared in upper case because python's walk prints them that way. File
// names do not go through here and must match exactly.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
    return s;
}

// The same description as the python walk, from a summary.
std::string describe(const ImapMsgSummary& s) {
    std::string out;
    // Parts are listed parent first, then children, the order in which the python walk builds its
    // list. A top-level part has an empty number, so the first message, "Just a line." with its
    // CRLF, reads "[]TEXT/PLAIN 14 7BIT |".
    for (int i = 0; i < s.m_parts.getSize(); ++i) {
        const ImapMsgPart* p = s.partAt(i);
        out += (i ? " [" : "[") + std::string(p->m_partNumber.getString()) + "]" + upper(p->m_type.getString()) + "/" +
               upper(p->m_subtype.getString());
        // Only a multipart lacks a size and encoding. A message/rfc822 part is treated as a leaf
        // and gets both, and the walk does not go into it either.
        if (!p->m_type.equalsIgnoreCase("multipart"))
            out += " " + std::string(p->m_size.getString()) + " " + upper(p->m_encoding.getString());
        // The star and the list after the bar are two separate views of the same judgement,
        // m_isAttachment on the part and an entry in m_attachments. Printing both means a
        // disagreement between them shows up as a difference.
        if (p->m_isAttachment) out += "*";
    }
    out += " |";
    // Attachments of nested bodies come before those of the body around them, so this order can
    // differ from the order of the parts. In the third message the text after the alternative is
    // "[2]TEXT/PLAIN 23 7BIT*" among the parts and "2::23:7BIT" here, with nothing between the
    // colons because it has no name.
    for (int i = 0; i < s.m_attachments.getSize(); ++i) {
        const ImapAttachment* a = s.attachmentAt(i);
        // The size is a number on the attachment but text on the part, hence the conversion here
        // and not above.
        out += " " + std::string(a->m_partNumber.getString()) + ":" + a->m_filename.getString() + ":" +
               std::to_string(a->m_size) + ":" + upper(a->m_encoding.getString());
    }
    return out;
}

// The first part of two descriptions that differs, with its neighbours;
// empty when they are equal. Keeps failures of 500-part trees readable.
std::string difference(const std::string& ours, const std::string& theirs) {
    if (ours == theirs) return "";
    // Stops at the first differing character or at the end of the shorter string, so a string that
    // is a prefix of the other is handled too.
    size_t i = 0;
    while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
    // Goes back to the bracket that opens the part holding the difference. Both strings are equal
    // up to i, so this start is right for either of them and never lies past the end of theirs. A
    // difference in the attachment list goes back to the last part, since that list has no
    // brackets.
    const size_t from = ours.rfind('[', i) == std::string::npos ? 0 : ours.rfind('[', i);
    return "ours:   ..." + ours.substr(from, 160) + "\npython: ..." + theirs.substr(from, 160);
}

// Gives the first error code logged, as text; the 24 is the length of the prefix with its equals
// sign. "(none)" can equal no expected code, so a missing code fails the comparison and says why.
std::string bodyError(const lvtest::RecordingLog& log) {
    for (const std::string& line : log.lines)
        if (line.rfind("parseBodyStructureError=", 0) == 0) return line.substr(24);
    return "(none)";
}

// Built from pointer and length, so zero bytes in a PDF or image are kept.
std::string bytes(const DataBuffer& d) { return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()); }

// Holds what both tests compare against, made once: the mailbox on the server, python's
// description of each message, and the directory with the raw messages and decoded attachments.
// The constructor reports no failure itself. It leaves expected short, and each test checks its
// size before using it.
struct Walked {
    Walked() {
        dir.write("walk.py", kWalkPy);
        dir.write("kept.py", kKeptPy);
        const Pki& p = Pki::get();
        // The script runs inside an imaplib session that supplies M, the connection the script
        // uses without opening it. sys.argv is set by hand because exec passes no arguments: the
        // script takes the directory, certificate and key from positions 1 to 3, the last two to
        // sign the signed message.
        const std::string out =
            dovecot().imaplib("sys.argv = ['walk', '" + dir.path() + "', '" + p.file("client.pem") + "', '" +
                              p.file("client.key") + "']\nexec(open('" + dir.file("walk.py") + "').read())");
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            uint32_t uid = 0;
            // Each line must carry the next UID in sequence. The first one that does not, such as
            // a line of a python traceback, ends the reading, so index and UID cannot drift apart.
            if (!(fields >> uid) || uid != expected.size() + 1) break;
            // Drops the UID and its space: "12 FAIL 5" is stored as "FAIL 5" at index 11.
            expected.push_back(line.substr(line.find(' ') + 1));
        }
        // The whole output is kept so that a failed size check can show what python printed.
        script = out;
    }
    // Still needs the server at exit. The constructor calls dovecot(), so that static is complete
    // before this one and is therefore destroyed after it. The mailbox goes first, then the
    // members, the directory among them.
    ~Walked() { dovecot().imaplib("M.delete('Walk')"); }
    TempDir dir;
    std::vector<std::string> expected;  // index uid - 1
    std::string script;
};

// Either test can run first or alone: whichever calls this first builds the mailbox, and the other
// reuses it.
const Walked& walked() {
    static Walked w;
    return w;
}

}  // namespace

// Reads each structure twice, alone and then in one response with all the others. The 14 messages
// include pairs on either side of the bounds: 40 nested multiparts, 40 nested messages and 500
// children must parse, while 41, 41 and 501 must fail.
TEST(ImapSummaryDovecot, SummariesEqualPythonsWalk) {
    const Walked& w = walked();
    // Without this check a script that stopped early would leave the loops below with little or
    // nothing to compare, and the test would pass.
    ASSERT_EQ(w.expected.size(), 14u) << w.script;
    imaptest::Session s(dovecot(), imaptest::Kind::kPlain);
    ASSERT_TRUE(s.connected) << s.log.all();
    StringBuffer final;
    ASSERT_TRUE(s.login("LOGIN", "mbx", "mbxpass", final)) << s.log.all();
    ImapResultSet sel;
    bool got = false;
    ASSERT_TRUE(s.imap.selectMailbox("Walk", true, sel, got, s.log, s.sp)) << imaptest::joined(sel);

    // One message per FETCH, as a header-only email is made.
    for (uint32_t uid = 1; uid <= w.expected.size(); ++uid) {
        SCOPED_TRACE("uid " + std::to_string(uid));
        const std::string& want = w.expected[uid - 1];
        ImapResultSet rs;
        ASSERT_TRUE(s.imap.fetchSummary_u(uid, true, rs, s.log, s.sp));
        ASSERT_TRUE(s.ok(rs)) << imaptest::joined(rs);
        // A new log for each message, so that an error code found in it belongs to this message
        // and not to an earlier one.
        lvtest::RecordingLog log;
        ImapMsgSummary summary;
        // The item list has to name what was fetched; the raw command further down asks for the
        // same items.
        const bool parsed = rs.parseSummary(summary, "(UID FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])", log);
        // UIDs 12 to 14 are past the bounds. The parse must fail with the exact code python's side
        // expects, 5 for depth and 2 for the number of children, so failing for another reason
        // does not pass.
        if (want.rfind("FAIL ", 0) == 0) {
            EXPECT_FALSE(parsed);
            EXPECT_EQ(bodyError(log), want.substr(5)) << log.all();
            EXPECT_TRUE(log.hasError("Error parsing BODYSTRUCTURE.")) << log.all();
            continue;
        }
        ASSERT_TRUE(parsed) << log.all() << imaptest::joined(rs);
        // Compared through difference() and not directly, as the description of the 500-child
        // message would flood the output.
        EXPECT_EQ(difference(describe(summary), want), "") << imaptest::joined(rs).substr(0, 2000);
        EXPECT_EQ(summary.m_uid, uid);
        // The .eml file holds the same CRLF bytes that were appended to the mailbox, so its length
        // is the size the server should report.
        EXPECT_EQ(summary.m_totalSize, w.dir.read(std::to_string(uid) + ".eml").size());
    }

    // All of them in one FETCH, as a list of messages is made: the same
    // trees, each keyed by its own UID; the structures past the bounds
    // keep what came before the failure.
    ImapResultSet rs;
    // The range takes in the three messages past the bounds, so their failures sit in the same
    // response as the good structures.
    ASSERT_TRUE(s.imap.sendRawCommand("UID FETCH 1:* (UID FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])", rs,
                                      s.log, s.sp));
    ASSERT_TRUE(s.ok(rs));
    ExtPtrArray summaries;
    // The array owns the summaries, and the pointers taken from it in the loop are only borrowed.
    summaries.setOwnsObjects(true);
    // Unlike the single parse, this succeeds although three structures fail, and it still yields
    // one entry for each message.
    ASSERT_TRUE(rs.parseMultipleSummaries(summaries, s.log));
    ASSERT_EQ(summaries.getSize(), int(w.expected.size()));
    for (int i = 0; i < summaries.getSize(); ++i) {
        const ImapMsgSummary* m = static_cast<ImapMsgSummary*>(summaries.elementAt(i));
        // Checked for the failed structures too: only their trees are left out of the comparison.
        EXPECT_EQ(m->m_uid, uint32_t(i + 1));
        if (w.expected[size_t(i)].rfind("FAIL ", 0) != 0) {
            EXPECT_EQ(difference(describe(*m), w.expected[size_t(i)]), "") << i + 1;
        }
    }
}

// Goes through the public client instead of the engine, and follows a header-only email through to
// its attachments. The part numbers stored in that email lead to the bytes, and python's files say
// what the bytes must be.
TEST(ImapSummaryDovecot, PartsByNumberAndMessagesWithoutAttachments) {
    const Walked& w = walked();
    ASSERT_EQ(w.expected.size(), 14u) << w.script;
    imaptest::ImapClient imap(30);
    ASSERT_TRUE(imap.open(dovecot().port(), "mbx", "mbxpass", "Walk")) << imap.errors();
    imap.c->put_PeekMode(true);
    // Counted so that the totals can be checked at the end. If a header reported no attachments
    // the inner loop would not run, and nothing inside it would fail. A change to the messages in
    // the script may need new totals.
    int attachments = 0, rebuilt = 0;
    for (uint32_t uid = 1; uid <= w.expected.size(); ++uid) {
        const std::string& want = w.expected[uid - 1];
        if (want.rfind("FAIL ", 0) == 0) {
            // A header that cannot be summarised is a failure, not an
            // email without parts.
            EXPECT_EQ(imap.c->FetchSingleHeader(uid, true, nullptr), nullptr) << uid;
            EXPECT_NE(imap.errors().find("Error parsing BODYSTRUCTURE."), std::string::npos);
            continue;
        }
        SCOPED_TRACE("uid " + std::to_string(uid));
        ClsEmail* header = imap.c->FetchSingleHeader(uid, true, nullptr);
        ASSERT_TRUE(header) << imap.errors();
        // Each attachment by its part number, decoded, is python's part.
        const int n = imap.c->GetMailNumAttach(*header);
        for (int i = 0; i < n; ++i) {
            // The header fields count from 1 while FetchAttachmentBytes counts from 0, hence the i
            // + 1. The part number read here is used only to find python's file: part 2 of UID 2
            // is in 2-2.bin.
            const std::string part = field(*header, ("zod-imap-attach-pt-" + std::to_string(i + 1)).c_str());
            DataBuffer got;
            ASSERT_TRUE(imap.c->FetchAttachmentBytes(*header, i, nullptr, got)) << imap.errors();
            EXPECT_TRUE(bytes(got) == w.dir.read(std::to_string(uid) + "-" + part + ".bin")) << part;
            ++attachments;
        }
        // The email belongs to the test from the moment it is returned, and is released once its
        // last attachment has been fetched.
        header->deleteSelf();

        // Without its attachments: python re-parses what came.
        const std::string orig = w.dir.file(std::to_string(uid) + ".eml");
        // Turned off for this one fetch and back on straight after, so that the next message's
        // header fetch runs with the same setting as the first.
        imap.c->put_AutoDownloadAttachments(false);
        ClsBinData* bd = ClsBinData::createNewCls();
        ASSERT_TRUE(imap.c->FetchSingleBd(uid, true, *bd, nullptr)) << imap.errors();
        // The bytes are copied out before bd is released on the next line.
        const std::string kept = bytes(bd->m_data);
        bd->deleteSelf();
        imap.c->put_AutoDownloadAttachments(true);
        // A message that comes back byte for byte has had nothing removed, so it is not counted
        // and python is not asked about it.
        if (kept == w.dir.read(std::to_string(uid) + ".eml")) continue;  // nothing to leave out
        ++rebuilt;
        const std::string path = w.dir.file(std::to_string(uid) + "-kept.eml");
        w.dir.write(std::to_string(uid) + "-kept.eml", kept);
        // The script prints one line, either OK or the problems it found. Standard error is joined
        // to it, so a python traceback also fails the comparison and appears in the failure text.
        EXPECT_EQ(toolOutput("/usr/bin/python3 " + w.dir.file("kept.py") + " " + orig + " " + path + " 2>&1"), "OK\n")
            << kept.substr(0, 3000);
    }
    // The fixture's attachments, and the messages that have some to leave.
    EXPECT_EQ(attachments, 12);
    EXPECT_EQ(rebuilt, 6);
}
