// The address fields of an email: From, Reply-To, the recipient lists and
// the SMTP envelope taken from them.
#include <cstring>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringPair.h"
#include "core/lvStr.h"
#include "email/Email2.h"
#include "text/ContentCoding.h"

namespace {

const char* const kBounceField = "ZOD-Bounce-Address";

int codePageOrUtf8(const _lvEmailCommon* common) {
    const int cp = common ? common->m_charset.getCodePage() : 0;
    return cp ? cp : 65001;
}

// Removes every '<' and '>' and trims.
void cleanEnvelopeText(StringBuffer& s) {
    s.removeCharOccurances('<');
    s.removeCharOccurances('>');
    s.trim2();
}

}  // namespace

bool Email2::checkAddressText(const char* address, LogBase& log) {
    const char* reason = nullptr;
    if (!address || !*address) {
        reason = "The address is empty.";
    } else if (strpbrk(address, "\r\n")) {
        reason = "The address holds a line break.";
    } else {
        StringBuffer t(address);
        t.trim2();
        int depth = 0;
        for (unsigned i = 0; i < t.getSize() && depth >= 0; ++i) {
            if (t.charAt(i) == '<') ++depth;
            if (t.charAt(i) == '>') --depth;
            if (depth > 1) depth = -1;
        }
        if (t.equals("<>"))
            reason = "The address is the null path <>.";
        else if (depth != 0)
            reason = "The address has unbalanced angle brackets.";
    }
    if (!reason) return true;
    log.LogError(reason);
    log.LogData("address", address ? address : "");
    return false;
}

bool Email2::qbChooseForEmailAddrEncoding(int codePage) {
    switch (codePage) {
        case 932:
        case 936:
        case 949:
        case 950:
        case 874:
        case 1361:
        case 52936:
        case 1200:
        case 1201:
        case 1256:
        case 28596:
        case 20866:
        case 21866: return false;
        default: return !(codePage >= 50001 && codePage <= 64999);
    }
}

// ---- From ----

void Email2::updateFromInHeader(LogBase& log) {
    if (!isValid()) return;
    const int cp = codePageOrUtf8(m_common);
    StringBuffer value;
    msg().from.emitSelfAsMimeField(cp, true, true, qbChooseForEmailAddrEncoding(cp), value, log);
    m_header.replaceMimeFieldUtf8("From", value.getString(), log);
    if (!m_header.hasField(kBounceField))
        m_header.replaceMimeFieldUtf8(kBounceField, msg().from.m_address.getString(), log);
}

namespace {

// The bounce address follows From for as long as it was From that set it:
// a field still holding the previous From address moves to the new one.
void followFrom(MimeHeader& header, const StringBuffer& before, const StringBuffer& after, LogBase& log) {
    StringBuffer current;
    if (before.getSize() == 0 || before.equals(after) || !header.getMimeFieldUtf8(kBounceField, current)) return;
    if (current.equals(before)) header.replaceMimeFieldUtf8(kBounceField, after.getString(), log);
}

}  // namespace

void Email2::setFromFullUtf8(const char* text, LogBase& log) {
    if (!isValid() || !text) return;
    StringBuffer before(msg().from.m_address);
    _lvEmailAddress parsed;
    if (!parsed.loadSingleEmailAddr(text, 0, log)) return;
    if (parsed.m_address.getSize() && !checkAddressText(parsed.m_address.getString(), log)) return;
    msg().from.copyEmailAddress(parsed);
    updateFromInHeader(log);
    followFrom(m_header, before, msg().from.m_address, log);
}

void Email2::setFromName(const char* text, LogBase& log) {
    if (!isValid()) return;
    msg().from.m_friendlyName.clear();
    if (!text || !*text) return;
    msg().from.m_friendlyName.setString(text);
    msg().from.m_friendlyName.removeCharOccurances('\n');
    msg().from.m_friendlyName.removeCharOccurances('\r');
    updateFromInHeader(log);
}

void Email2::setFromAddr(const char* text, LogBase& log) {
    if (!isValid() || !text || !strchr(text, '@') || !checkAddressText(text, log)) return;
    StringBuffer before(msg().from.m_address);
    msg().from.m_address.setString(text);
    updateFromInHeader(log);
    followFrom(m_header, before, msg().from.m_address, log);
}

void Email2::getFromFullUtf8(StringBuffer& out, LogBase& log) {
    if (!isValid()) return;
    if (msg().from.m_address.getSize() == 0) {
        m_header.getMimeFieldUtf8("From", out);
        return;
    }
    StringBuffer rendered;
    msg().from.emitSelfAsMimeField(codePageOrUtf8(m_common), true, false, false, rendered, log);
    if (rendered.getSize() == 0) m_header.getMimeFieldUtf8("From", rendered);
    rendered.removeCharOccurances('\r');
    rendered.removeCharOccurances('\n');
    out.append(rendered);
}

void Email2::getFromNameUtf8(StringBuffer& out, LogBase&) {
    if (!isValid()) return;
    StringBuffer field;
    if (msg().from.m_friendlyName.getSize() == 0 && msg().from.m_address.getSize() == 0 &&
        m_header.getMimeFieldUtf8("From", field) && field.getSize()) {
        field.chopAtFirstChar('<');
        field.trim2();
        const char* q = field.findFirstChar('"');
        if (q) field.removeChunk(static_cast<unsigned>(q - field.getString()), 1);
        q = field.findLastChar('"');
        if (q) field.removeChunk(static_cast<unsigned>(q - field.getString()), 1);
        msg().from.m_friendlyName.setString(field);
    }
    out.append(msg().from.m_friendlyName);
}

void Email2::getFromAddrUtf8(StringBuffer& out) const {
    if (!isValid()) return;
    StringBuffer a(msg().from.m_address);
    a.removeCharOccurances('\r');
    a.removeCharOccurances('\n');
    out.append(a);
}

void Email2::setReplyToUtf8(const char* text, LogBase& log) {
    if (!isValid()) return;
    StringBuffer t(text ? text : "");
    t.trim2();
    _lvEmailAddress parsed;
    if (t.getSize() == 0 || !parsed.loadSingleEmailAddr(t.getString(), 0, log) ||
        (parsed.m_address.getSize() && !checkAddressText(parsed.m_address.getString(), log))) {
        m_header.removeMimeField("Reply-To", true);
        return;
    }
    const int cp = codePageOrUtf8(m_common);
    StringBuffer value;
    parsed.emitSelfAsMimeField(cp, true, true, qbChooseForEmailAddrEncoding(cp), value, log);
    m_header.replaceMimeFieldUtf8("Reply-To", value.getString(), log);
}

void Email2::getSmtpReversePathUtf8(StringBuffer& out, LogBase& log) {
    out.clear();
    if (!isValid()) return;
    LogContextExitor ctx(log, "getSmtpReversePath");
    auto take = [&](StringBuffer& candidate, const char* how) {
        cleanEnvelopeText(candidate);
        if (candidate.getSize() == 0) return false;
        // An envelope sender with a line break would end the MAIL command.
        if (!checkAddressText(candidate.getString(), log)) return false;
        out.setString(candidate);
        log.LogDataSb(how, out);
        return true;
    };
    StringBuffer c;
    if (m_header.getMimeFieldUtf8(kBounceField, c) && take(c, "fromZodBounceAddr")) return;
    c.clear();
    if (m_header.getMimeFieldUtf8("Return-Path", c) && take(c, "fromReturnPath")) return;
    c.setString(msg().from.m_address);
    if (take(c, "fromAddr822")) return;
    c.clear();
    if (m_header.getMimeFieldUtf8("From", c)) {
        msg().from.loadSingleEmailAddr(c.getString(), 0, log);
        c.setString(msg().from.m_address);
        if (take(c, "fromMimeHeader")) return;
    }
    c.clear();
    if (m_header.getMimeFieldUtf8("Reply-To", c) && take(c, "fromReplyTo")) return;
    log.LogInfo("fromNothing");
}

// ---- recipients ----

ExtPtrArray* Email2::recipientList(int kind) { return kind == kBcc ? &msg().bcc : kind == kCc ? &msg().cc : &msg().to; }

const ExtPtrArray* Email2::recipientList(int kind) const {
    return kind == kBcc ? &msg().bcc : kind == kCc ? &msg().cc : &msg().to;
}

int Email2::getNumRecipients(int kind) const { return isValid() ? recipientList(kind)->getSize() : 0; }

bool Email2::getRecipientAddrUtf8(int kind, int index, StringBuffer& out) const {
    if (!isValid()) return false;
    const auto* a = static_cast<const _lvEmailAddress*>(recipientList(kind)->elementAt(index));
    return a && out.append(a->m_address);
}

bool Email2::getRecipientNameUtf8(int kind, int index, StringBuffer& out) const {
    if (!isValid()) return false;
    const auto* a = static_cast<const _lvEmailAddress*>(recipientList(kind)->elementAt(index));
    return a && out.append(a->m_friendlyName);
}

bool Email2::getRecipientFullUtf8(int kind, int index, StringBuffer& out, LogBase& log) const {
    if (!isValid()) return false;
    auto* a = static_cast<_lvEmailAddress*>(recipientList(kind)->elementAt(index));
    if (!a) return false;
    a->emitSelfAsMimeField(65001, true, false, false, out, log);
    return true;
}

void Email2::getAllRecipients(int kind, StringBuffer& out, LogBase& log) const {
    if (!isValid() || kind < kTo || kind > kBcc) return;
    const int cp = codePageOrUtf8(m_common);
    _lvEmailAddress::emitAsMimeField(*recipientList(kind), cp, true, true, qbChooseForEmailAddrEncoding(cp), out, log);
}

void Email2::getAllRecipientAddresses(StringBuffer& out) const {
    out.clear();
    if (!isValid()) return;
    for (int kind = kTo; kind <= kBcc; ++kind) {
        const ExtPtrArray& list = *recipientList(kind);
        for (int i = 0; i < list.getSize(); ++i) {
            const auto* a = static_cast<const _lvEmailAddress*>(list.elementAt(i));
            if (!a) continue;
            if (out.getSize()) out.appendChar(',');
            out.append(a->m_address);
        }
    }
}

void Email2::setRecipientField(int kind, const char* fieldName, LogBase& log) {
    StringBuffer value;
    getAllRecipients(kind, value, log);
    m_header.replaceMimeFieldUtf8(fieldName, value.getString(), log);
}

namespace {

// Printable 7-bit text (and tabs) alone, with no NUL inside.
bool cleanFieldText(const StringBuffer& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.getString());
    for (unsigned i = 0; i < text.getSize(); ++i)
        if ((p[i] < 0x20 && p[i] != '\t') || p[i] > 0x7E) return false;
    return true;
}

void makeUtf8(StringBuffer& text, LogBase& log) {
    if (!text.isValidUtf8()) text.convertEncoding(1252, 65001, log);
}

}  // namespace

// A recipient field of raw 8-bit bytes, NULs or control characters goes
// out again as the list read from it, not as its raw text: that text
// decodes otherwise on the next reading (or splits at commas an encoded
// word hid), which would change the recipients.
void Email2::rewriteDamagedRecipientFields(const MimeHeader& source, LogBase& log) {
    const struct {
        int kind;
        const char* name;
    } fields[] = {{kTo, "To"}, {kCc, "Cc"}, {kBcc, "Bcc"}};
    for (const auto& f : fields) {
        StringBuffer raw;
        if (!source.getMimeFieldUtf8(f.name, raw) || cleanFieldText(raw)) continue;
        ExtPtrArray* list = recipientList(f.kind);
        for (int i = 0; i < list->getSize(); ++i) {
            if (auto* a = static_cast<_lvEmailAddress*>(list->elementAt(i))) {
                makeUtf8(a->m_friendlyName, log);
                makeUtf8(a->m_address, log);
            }
        }
        if (!m_header.hasField(f.name)) continue;
        setRecipientField(f.kind, f.name, log);
        // The list becomes what the field now reads as, which is what the
        // next reading of the written field gives.
        StringBuffer written;
        m_header.getMimeFieldUtf8(f.name, written);
        ExtPtrArray reread;
        _lvEmailAddress::parseAndLoadList(written.getString(), reread, 0, log);
        list->removeAllObjects();
        for (int i = 0; i < reread.getSize(); ++i) {
            auto* a = static_cast<_lvEmailAddress*>(reread.elementAt(i));
            if (!a) continue;
            if (a->m_friendlyName.containsSubstringNoCase("?Q?") || a->m_friendlyName.containsSubstringNoCase("?B?"))
                ContentCoding::QB_DecodeToUtf8(a->m_friendlyName, log);
            list->appendObject(a);
        }
    }
}

bool Email2::addRecipient(int kind, const char* name, const char* address, LogBase& log) {
    if (!isValid() || !address || !*address || !checkAddressText(address, log)) return false;
    _lvEmailAddress* a = _lvEmailAddress::createNewObject();
    if (!a) return false;
    if (name) {
        a->m_friendlyName.setString(name);
        a->m_friendlyName.trim2();
    }
    a->m_address.setString(address);
    a->m_address.trim2();
    recipientList(kind)->appendObject(a);
    if (kind == kCc)
        setRecipientField(kCc, "Cc", log);
    else if (kind == kBcc) {
        if (log.m_uncommonOptions.containsSubstringNoCase("UseBccHeader")) setRecipientField(kBcc, "Bcc", log);
    } else if (kind == kTo)
        setRecipientField(kTo, "To", log);
    return true;
}

int Email2::addMultipleRecip(int kind, const char* list, LogBase& log) {
    if (!isValid() || !list) return 0;
    ExtPtrArray parsed;
    parsed.setOwnsObjects(true);
    _lvEmailAddress::parseAndLoadList(list, parsed, 0, log);
    ExtPtrArray& target = *recipientList(kind);
    int added = 0;
    while (parsed.getSize()) {
        auto* a = static_cast<_lvEmailAddress*>(parsed.removeAt(0));
        if (!a) continue;
        if (!checkAddressText(a->m_address.getString(), log)) {
            delete a;
            continue;
        }
        target.appendObject(a);
        ++added;
    }
    if (kind == kCc)
        setRecipientField(kCc, "CC", log);
    else if (kind == kTo)
        setRecipientField(kTo, "To", log);
    return added;
}

void Email2::clearRecipients(int kind) {
    if (!isValid()) return;
    recipientList(kind)->removeAllObjects();
    m_header.removeMimeField(kind == kCc ? "Cc" : kind == kBcc ? "Bcc" : "To", true);
}

void Email2::clearBccFromHeader() {
    if (isValid()) m_header.removeMimeField("Bcc", true);
}

void Email2::copyRecipients(const Email2& other) {
    if (!isValid() || !other.isValid() || &other == this) return;
    LogNull log;
    for (int kind = kTo; kind <= kBcc; ++kind) {
        if (other.recipientList(kind)->getSize() == 0) continue;
        StringBuffer rendered;
        const int cp = codePageOrUtf8(m_common);
        _lvEmailAddress::emitAsMimeField(*other.recipientList(kind), cp, true, true, qbChooseForEmailAddrEncoding(cp),
                                         rendered, log);
        addMultipleRecip(kind, rendered.getString(), log);
    }
}

bool Email2::getAllRecipientAddressesA(ExtPtrArraySb& out, const ExtPtrArray* patterns, LogBase& log) const {
    if (!isValid()) return false;
    LogContextExitor ctx(log, "getAllRecipientAddressesA");
    for (int kind = kTo; kind <= kBcc; ++kind) {
        const ExtPtrArray& list = *recipientList(kind);
        for (int i = 0; i < list.getSize(); ++i) {
            const auto* a = static_cast<const _lvEmailAddress*>(list.elementAt(i));
            if (!a) continue;
            StringBuffer addr(a->m_address);
            if (patterns) replaceStringsSb(*patterns, addr);
            addr.trim2();
            if (addr.getSize() == 0 || !checkAddressText(addr.getString(), log)) continue;
            bool seen = false;
            for (int j = 0; j < out.getSize() && !seen; ++j) {
                const StringBuffer* s = out.sbAt(j);
                seen = s && s->equalsIgnoreCase(addr);
            }
            if (!seen && !out.appendString(addr.getString())) return false;
        }
    }
    return true;
}
