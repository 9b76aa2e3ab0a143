// Outside text through the email's header setters and address parsers into
// the MIME writer: no crash, no written line past 998 octets, no line end
// but CR LF in the header, and the output parses again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/LogBase.h"
#include "core/StringPair.h"
#include "email/Email2.h"
#include "mime/MimeMessage2.h"
#include "platform/lvIoParams.h"

namespace {

// Pieces of the input separated by 0x00 bytes (which no setter could take).
std::vector<std::string> pieces(const uint8_t* data, size_t size) {
    // Starting with one empty string keeps out.back() valid from the first byte on. The padding to
    // nine lets the caller index p[0] to p[8] unchecked: the bytes "a", 0, "b" give "a", "b" and
    // seven empty strings.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            out.emplace_back();
        else
            out.back() += static_cast<char>(data[i]);
    }
    while (out.size() < 9) out.emplace_back();
    return out;
}

void checkWritten(const std::string& mime) {
    // Without a blank line this is npos, so the whole text is held to the header's line-end rule.
    const size_t headerEnd = mime.find("\r\n\r\n");
    size_t run = 0;
    for (size_t i = 0; i < mime.size(); ++i) {
        const char c = mime[i];
        if (c == '\r' || c == '\n') {
            if (i < headerEnd && (c == '\r' ? i + 1 >= mime.size() || mime[i + 1] != '\n' : mime[i - 1] != '\r'))
                abort();
            // Line-end characters are not counted: a line of 998 octets passes and the 999th
            // aborts, in the body as well as in the header.
            run = 0;
        } else if (++run > 998) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::vector<std::string> p = pieces(data, size);
    LogNull log;
    _lvEmailCommon* common = _lvEmailCommon::createNewObject();
    Email2* e = Email2::createNewObject(common);
    if (!e) return 0;
    // Multiplying by 257 repeats the byte in both halves of a 16-bit number: 0x41 gives 0x4141, or
    // 16705. One input byte thus reaches values from 257 to 65535, most of which name no code
    // page.
    if (!p[8].empty()) e->set_charset(static_cast<unsigned char>(p[8][0]) * 257);
    e->setHeaderField("Subject", p[0].c_str(), log);
    e->setFromFullUtf8(p[1].c_str(), log);
    e->addMultipleRecip(Email2::kTo, p[2].c_str(), log);
    e->addRecipient(Email2::kCc, p[3].c_str(), p[4].c_str(), log);
    e->setHeaderField(p[5].c_str(), p[6].c_str(), log);
    // Pieces 5 and 6 trade places here, so each text is tried in both argument positions.
    e->addHeaderField2(p[6].c_str(), p[5].c_str(), log);
    e->setReplyToUtf8(p[7].c_str(), log);
    DataBuffer body;
    body.append(p[7].data(), static_cast<uint32_t>(p[7].size()));
    e->chooseCharsetIfNecessary(body, log);
    // The code page is read only after chooseCharsetIfNecessary has had its chance to change it.
    Email2::replaceEmailBody(*e, body, true, e->get_charset_codepage(), "text/plain", log);

    ExtPtrArray patterns;
    // The array frees the pair it holds. It has to outlive the loop below, which passes it to
    // getAllRecipientAddressesA.
    patterns.setOwnsObjects(true);
    if (!p[3].empty()) patterns.appendObject(StringPair::createNewObject2(p[3].c_str(), p[6].c_str()));
    Email2* copy = e->cloneAndReplace_v3(false, patterns, log);
    for (Email2* m : {e, copy}) {
        if (!m) continue;
        m->safeguardBodies(log);
        StringBuffer out;
        _lvIoParams io;
        m->assembleMimeBody2(out, nullptr, false, nullptr, io, log, 0, false);
        // Passing the size keeps any zero bytes, at which a plain C string would stop.
        const std::string mime(out.getString(), out.getSize());
        checkWritten(mime);
        MimeMessage2 again;
        // Unlike the setters' results, this one counts: output that does not load again, or loads
        // with no header field, aborts the run.
        if (!again.loadMimeComplete(out, log, true) || again.getNumHeaderFields() == 0) abort();
        StringBuffer path;
        m->getSmtpReversePathUtf8(path, log);
        ExtPtrArraySb envelope;
        envelope.setOwnsObjects(true);
        m->getAllRecipientAddressesA(envelope, &patterns, log);
    }
    delete copy;
    delete e;
    return 0;
}
