// The user-authentication messages a server sends (RFC 4252 section 5,
// RFC 4256 section 3.2), the infoRequest document offered to applications,
// and the two texts applications hand in: the |old|new| password form and
// the keyboard-interactive responses.
#include <cstdio>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"
#include "text/lvUtf.h"
#include "xml/ClsXml.h"

namespace {

// Texts from the server should be UTF-8 (RFC 4252 section 5.4); other bytes
// are read as Latin-1 so that they still make well-formed UTF-8.
void takeServerText(const unsigned char* p, uint32_t n, StringBuffer& out, const char* what, LogBase& log) {
    out.clear();
    if (_lvUtf::isValidUtf8(p, n, n + 1)) {
        out.appendN(reinterpret_cast<const char*>(p), n);
        return;
    }
    log.LogInfo("The server sent text that is not UTF-8; it is read as Latin-1.");
    log.LogData("field", what);
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out.appendChar(char(c));
        } else {
            out.appendChar(char(0xC0 | (c >> 6)));
            out.appendChar(char(0x80 | (c & 0x3F)));
        }
    }
}

bool readText(SshMessageReader& r, StringBuffer& out, const char* what, LogBase& log) {
    const unsigned char* p = nullptr;
    uint32_t n = 0;
    if (!r.string(p, n) || n > SshMessage::kMaxTextString) return false;
    takeServerText(p, n, out, what, log);
    return true;
}

// Element text for the infoRequest document: the XML specials escaped and
// the control characters that XML 1.0 cannot carry replaced.
void appendXmlText(const StringBuffer& text, StringBuffer& out) {
    StringBuffer t;
    for (const char* s = text.getString(); *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        t.appendChar(c < 0x20 && c != '\t' && c != '\n' && c != '\r' ? '?' : char(c));
    }
    t.encodeXMLSpecial();
    out.append(t);
}

bool containsNoCase(const StringBuffer& text, const char* what) { return text.containsSubstringNoCase(what); }

// The count must fit in what is left: each prompt takes at least a length
// field and an echo flag.
bool promptCountFits(uint32_t count, const SshMessageReader& r, LogBase& log) {
    if (count > SshTransport::kMaxInfoPrompts) {
        log.LogError("The info request has more prompts than allowed.");
        log.LogDataUint32("numPrompts", count);
        return false;
    }
    if (uint64_t(count) * 5 > r.remaining()) {
        log.LogError("The info request is shorter than its prompt count.");
        return false;
    }
    return true;
}

// The fixed fields of an info request, logged: name, instruction, language
// and the prompt count. `marks` names the five steps in the error texts of
// the caller ("12345" or "abcde").
struct InfoRequestHead {
    StringBuffer name, instruction, language;
    uint32_t count = 0;
};

bool readInfoRequestHead(SshMessageReader& r, const char* marks, InfoRequestHead& head, LogBase& log) {
    unsigned char type = 0;
    int failed = -1;
    if (!r.byte(type) || type != sshmsg::kUserauthInfoRequest)
        failed = 0;
    else if (!readText(r, head.name, "name", log))
        failed = 1;
    else if (!readText(r, head.instruction, "instruction", log))
        failed = 2;
    else if (!readText(r, head.language, "language", log))
        failed = 3;
    else if (!r.u32(head.count))
        failed = 4;
    if (failed >= 0) {
        StringBuffer error("Error parsing userauth info request (");
        error.appendChar(marks[failed]);
        error.appendChar(')');
        log.LogError(error.getString());
        return false;
    }
    log.LogDataSb("name", head.name);
    log.LogDataSb("instruction", head.instruction);
    log.LogDataSb("language", head.language);
    log.LogDataUint32("numPrompts", head.count);
    return promptCountFits(head.count, r, log);
}

}  // namespace

bool SshTransport::parseUserAuthFailMsg(const DataBuffer& payload, ExtPtrArraySb& methods, bool& partialSuccess,
                                        LogBase& log) {
    methods.setOwnsObjects(true);
    methods.removeAllSbs();
    partialSuccess = false;
    SshMessageReader r(payload);
    unsigned char type = 0;
    if (!r.byte(type) || type != sshmsg::kUserauthFailure) {
        log.LogError("Error parsing userauth failure (1)");
        return false;
    }
    StringBuffer list;
    if (!readText(r, list, "authList", log)) {
        log.LogError("Error parsing userauth failure (2)");
        return false;
    }
    if (list.getSize() && !list.split(methods, ',', false, false)) return false;
    if (unsigned(methods.getSize()) > kMaxAuthMethods) {
        log.LogError("The server lists more authentication methods than allowed.");
        methods.removeAllSbs();
        return false;
    }
    if (!r.boolean(partialSuccess)) {
        log.LogError("Error parsing userauth failure (3)");
        methods.removeAllSbs();
        return false;
    }
    return true;
}

bool SshTransport::parseUserAuthInfoRequest(const DataBuffer& payload, ExtPtrArraySb& prompts, LogBase& log,
                                            bool& passwordChangeRequested) {
    LogContextExitor ctx(log, "parseUserAuthInfoRequest");
    prompts.setOwnsObjects(true);
    prompts.removeAllSbs();
    SshMessageReader r(payload);
    InfoRequestHead head;
    if (!readInfoRequestHead(r, "12345", head, log)) return false;
    const StringBuffer& instruction = head.instruction;
    const uint32_t count = head.count;
    if (containsNoCase(instruction, "expired") || containsNoCase(instruction, "new password"))
        passwordChangeRequested = true;
    for (uint32_t i = 0; i < count; ++i) {
        StringBuffer prompt;
        bool echo = false;
        if (!readText(r, prompt, "prompt", log)) {
            log.LogError("Error parsing userauth info request (6)");
            prompts.removeAllSbs();
            return false;
        }
        if (!r.boolean(echo)) {
            log.LogError("Error parsing userauth info request (7)");
            prompts.removeAllSbs();
            return false;
        }
        log.LogDataSb("prompt", prompt);
        log.LogDataBool("echo", echo);
        if (containsNoCase(prompt, "Password change requested") || containsNoCase(prompt, "new password"))
            passwordChangeRequested = true;
        if (!prompts.appendString(prompt.getString())) return false;
    }
    return true;
}

bool SshTransport::infoRequestToXml(const DataBuffer& payload, StringBuffer& xml, int& numPrompts, LogBase& log) {
    LogContextExitor ctx(log, "infoRequestToXml");
    xml.clear();
    numPrompts = 0;
    SshMessageReader r(payload);
    InfoRequestHead head;
    if (!readInfoRequestHead(r, "abcde", head, log)) return false;
    const StringBuffer &name = head.name, &instruction = head.instruction;
    const uint32_t count = head.count;
    StringBuffer doc("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<infoRequest numPrompts=\"");
    doc.append(int(count));
    doc.append("\">\r\n\t<name>");
    appendXmlText(name, doc);
    doc.append("\t</name>\r\n\t<instruction>");
    appendXmlText(instruction, doc);
    doc.append("\t</instruction>\r\n");
    for (uint32_t i = 1; i <= count; ++i) {
        StringBuffer prompt;
        bool echo = false;
        if (!readText(r, prompt, "prompt", log)) {
            log.LogError("Error parsing userauth info request (f)");
            return false;
        }
        if (!r.boolean(echo)) {
            log.LogError("Error parsing userauth info request (g)");
            return false;
        }
        doc.append("\t<prompt");
        doc.append(int(i));
        doc.append(echo ? " echo=\"1\">" : " echo=\"0\">");
        appendXmlText(prompt, doc);
        doc.append("</prompt");
        doc.append(int(i));
        doc.append(">\r\n");
    }
    doc.append("</infoRequest>\r\n");
    numPrompts = int(count);
    return xml.append(doc);
}

bool SshTransport::parseBannerMsg(const DataBuffer& payload, StringBuffer& banner, StringBuffer& language,
                                  LogBase& log) {
    banner.clear();
    language.clear();
    SshMessageReader r(payload);
    unsigned char type = 0;
    if (!r.byte(type) || type != sshmsg::kUserauthBanner) {
        log.LogError("Error parsing banner message (1)");
        return false;
    }
    if (!readText(r, banner, "banner", log)) {
        log.LogError("Error parsing banner message (2)");
        return false;
    }
    if (!readText(r, language, "language", log)) {
        log.LogError("Error parsing banner message (3)");
        banner.clear();
        return false;
    }
    return true;
}

bool SshTransport::parseOldNewPasswords(const StringBuffer& text, StringBuffer& oldPassword,
                                        StringBuffer& newPassword) {
    oldPassword.secureClear();
    newPassword.secureClear();
    oldPassword.setSecureBuf(true);
    newPassword.setSecureBuf(true);
    const char* s = text.getString();
    const unsigned n = text.getSize();
    if (n <= 4 || s[0] != '|' || s[n - 1] != '|') return false;
    unsigned bars = 0;
    for (unsigned i = 0; i < n; ++i) bars += s[i] == '|';
    if (bars != 3) return false;
    // Between the outer bars: split at a "|" that no backslash precedes.
    unsigned parts = 1;
    for (unsigned i = 1; i + 1 < n; ++i) {
        if (s[i] == '|' && s[i - 1] != '\\') {
            ++parts;
            continue;
        }
        (parts == 1 ? oldPassword : newPassword).appendChar(s[i]);
    }
    if (parts == 2) return true;
    oldPassword.secureClear();
    newPassword.secureClear();
    return false;
}

bool SshTransport::readKeyboardResponses(const StringBuffer& text, ExtPtrArraySb& responses, LogBase& log) {
    responses.setOwnsObjects(true);
    responses.removeAllSbs();
    if (!text.containsSubstring("<response")) {
        StringBuffer* one = StringBuffer::createNewSB(text.getString());
        if (!one) return false;
        one->setSecureBuf(true);
        return responses.appendSb(one);
    }
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    bool ok = xml->loadXml(text, true, log);
    if (!ok) {
        // The text holds the secrets: only its size is logged.
        log.LogError("badResponseXml");
        log.LogDataUint32("responseXmlSize", text.getSize());
    }
    const int count = ok ? xml->get_NumChildren() : 0;
    if (ok && unsigned(count) > kMaxInfoPrompts) {
        log.LogError("More responses than an info request may ask for.");
        ok = false;
    }
    for (int i = 1; ok && i <= count; ++i) {
        char tag[32];
        snprintf(tag, sizeof tag, "response%d", i);
        StringBuffer* value = StringBuffer::createNewSB("");
        if (!value) {
            ok = false;
            break;
        }
        value->setSecureBuf(true);
        if (!xml->transferChildContentUtf8_sc(tag, *value)) {
            log.LogError("invalidResponseXml");
            log.LogData("missing", tag);
            delete value;
            ok = false;
            break;
        }
        value->decodePreDefinedXmlEntities(0);
        ok = responses.appendSb(value);
    }
    xml->deleteSelf();
    if (!ok) responses.removeAllSbs();
    return ok;
}
