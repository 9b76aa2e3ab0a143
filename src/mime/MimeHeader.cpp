#include "mime/MimeHeader.h"

#include <strings.h>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/lvStr.h"
#include "mime/BoundaryGen.h"
#include "mime/_lvContentType.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"
#include "text/CharsetNaming.h"
#include "text/EncodingConvert.h"
#include "text/lvCharset.h"

namespace {

const char* findIn(const char* text, unsigned n, const char* s) {
    return reinterpret_cast<const char*>(DataBuffer::findBytes2(text, n, s, static_cast<uint32_t>(strlen(s))));
}

bool has8bit(const char* p, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) & 0x80) return true;
    return false;
}

bool convertsFrom(int codePage, const char* p, unsigned n, LogBase& log) {
    if (codePage <= 0) return false;
    EncodingConvert ec;
    LogNull quiet(log);
    DataBuffer out;
    return ec.EncConvert(codePage, 65001, reinterpret_cast<const unsigned char*>(p), n, out, quiet) &&
           !ec.foundErrors();
}

bool validUtf8(const char* p, unsigned n) {
    unsigned i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        unsigned extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (extra == 9 || (extra && c < 0xC2) || i + extra >= n + (extra ? 0 : 1)) return false;
        for (unsigned k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(p[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

bool isContentField(const MimeField& f) {
    return f.nameEquals("Content-Type") || f.nameEquals("Content-Transfer-Encoding") ||
           f.nameEquals("Content-Disposition");
}

// Whether a double quote (not escaped by a backslash) is still open at the
// end of the text.
bool endsInsideQuotes(const StringBuffer& text) {
    bool inQuotes = false;
    const char* p = text.getString();
    for (unsigned i = 0; i < text.getSize(); ++i) {
        if (inQuotes && p[i] == '\\' && i + 1 < text.getSize())
            ++i;
        else if (p[i] == '"')
            inQuotes = !inQuotes;
    }
    return inQuotes;
}

}  // namespace

MimeHeader::MimeHeader() { m_fields.setOwnsObjects(true); }

MimeHeader::~MimeHeader() {}

void MimeHeader::clear() {
    m_fields.removeAllObjects();
    m_detectedCodePage = 0;
}

MimeField* MimeHeader::getMimeField(int index) const {
    auto* f = static_cast<MimeField*>(m_fields.elementAt(index));
    return f && f->isValid() ? f : nullptr;
}

MimeField* MimeHeader::getMimeFieldByName(const char* name) const {
    if (!name || !*name) return nullptr;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (f && f->nameEquals(name)) return f;
    }
    return nullptr;
}

bool MimeHeader::getFieldNameUtf8(int index, StringBuffer& out) const {
    MimeField* f = getMimeField(index);
    return f && out.append(f->m_mfName);
}

bool MimeHeader::getFieldValueUtf8(int index, StringBuffer& out) const {
    MimeField* f = getMimeField(index);
    return f && out.append(f->m_value);
}

bool MimeHeader::getMimeFieldUtf8(const char* name, StringBuffer& out) const {
    MimeField* f = getMimeFieldByName(name);
    return f && out.append(f->m_value);
}

bool MimeHeader::getMimeFieldUtf8_2(const char* name, unsigned nameLength, StringBuffer& out) const {
    if (!name || nameLength == 0) return false;
    StringBuffer n;
    n.appendN(name, nameLength);
    return getMimeFieldUtf8(n.getString(), out);
}

bool MimeHeader::getMimeFieldStartingWith(const char* name, const char* prefix, StringBuffer& out) const {
    if (!name || !prefix) return false;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (f && f->nameEquals(name) && f->m_value.beginsWith(prefix)) return out.append(f->m_value);
    }
    return false;
}

bool MimeHeader::hasHeaderMatchingUtf8(const char* name, const char* pattern, bool ignoreCase, LogBase&) const {
    if (!name || !pattern) return false;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (f && f->nameEquals(name) && wildcardMatch(f->m_value.getString(), pattern, !ignoreCase)) return true;
    }
    return false;
}

bool MimeHeader::hasFieldWithValueIgnoreCaseUtf8(const char* name, const char* value) const {
    if (!name || !value) return false;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (f && f->nameEquals(name) && f->m_value.equalsIgnoreCase(value)) return true;
    }
    return false;
}

bool MimeHeader::getSubFieldUtf8(const char* name, const char* attribute, StringBuffer& out) const {
    out.clear();
    MimeField* f = getMimeFieldByName(name);
    if (!f || !attribute || !f->m_value.containsSubstringNoCase(attribute)) return false;
    ExtPtrArraySb pieces;
    f->m_value.split(pieces, ';', true, true);
    bool found = false;
    for (int i = 0; i < pieces.getSize() && !found; ++i) {
        StringBuffer* piece = pieces.sbAt(i);
        if (!piece) continue;
        const char* eq = piece->findFirstChar('=');
        if (!eq) continue;
        StringBuffer key, value;
        key.appendN(piece->getString(), static_cast<unsigned>(eq - piece->getString()));
        key.trim2();
        if (!key.equalsIgnoreCase(attribute)) continue;
        value.append(eq + 1);
        value.trim2();
        if (value.charAt(0) == '"') value.removeChunk(0, 1);
        value.trim2();
        if (value.lastChar() == '"') value.shorten(1);
        out.append(value);
        found = true;
    }
    pieces.removeAllSbs();
    return found;
}

unsigned MimeHeader::getMimeHeaderSize() const {
    unsigned total = 0;
    for (int i = 0; i < m_fields.getSize(); ++i)
        if (MimeField* f = getMimeField(i)) total += f->getMimeFieldSize();
    return total;
}

// ---- adding, replacing, removing ----------------------------------------

void MimeHeader::addMimeField(const char* name, const char* value, bool prepend, LogBase& log) {
    if (!value) return;
    MimeField* f = MimeField::createNewObject();
    if (!f) return;
    f->setMfContents(name, value, m_control, log);
    const bool stored = prepend ? m_fields.insertAt(0, f) : m_fields.appendObject(f);
    if (!stored) delete f;
}

void MimeHeader::addMimeFieldAllowEmpty(const char* name, const char* value, LogBase& log) {
    MimeField* f = MimeField::createNewObject();
    if (!f) return;
    f->setMfContents(name, value ? value : "", m_control, log);
    m_fields.appendObject(f);
}

void MimeHeader::appendMimeField(MimeField* field) {
    if (field) m_fields.appendObject(field);
}

void MimeHeader::prependMimeField(MimeField* field) {
    if (field) m_fields.insertAt(0, field);
}

void MimeHeader::appendMf_noDupContentType(MimeField* field, LogBase& log) {
    if (!field) return;
    if (!field->nameEquals("Content-Type")) {
        if (!m_fields.appendObject(field)) delete field;
        return;
    }
    replaceMimeFieldUtf8(field->m_mfName.getString(), field->m_value.getString(), log);
    if (m_control.m_charsetSink && m_control.m_contentTypeSink)
        m_control.m_contentTypeSink->loadFromMimeHeaderValue(field->m_value.getString(), *m_control.m_charsetSink, log);
    delete field;
}

void MimeHeader::replaceMimeFieldUtf8_a(const char* name, const char* value, bool prepend, bool allowEmpty,
                                        LogBase& log) {
    if (!name || !*name) return;
    bool blank = !value;
    if (value && !allowEmpty) {
        StringBuffer t(value);
        t.trim2();
        blank = t.getSize() == 0;
    }
    if (blank) {
        removeMimeField(name, true);
        return;
    }
    MimeField* f = getFirstAndRemoveDuplicates(name);
    if (f) {
        f->setMfContents(name, value, m_control, log);
        return;
    }
    addMimeField(name, value, prepend, log);
}

MimeField* MimeHeader::getFirstAndRemoveDuplicates(const char* name) {
    if (!name || !*name) return nullptr;
    MimeField* first = nullptr;
    for (int i = 0; i < m_fields.getSize();) {
        MimeField* f = getMimeField(i);
        if (f && f->nameEquals(name)) {
            if (!first) {
                first = f;
            } else {
                delete static_cast<MimeField*>(m_fields.removeAt(i));
                continue;
            }
        }
        ++i;
    }
    return first;
}

void MimeHeader::removeMimeField(const char* name, bool all) {
    if (!name || !*name) return;
    for (int i = 0; i < m_fields.getSize();) {
        MimeField* f = getMimeField(i);
        if (f && f->nameEquals(name)) {
            delete static_cast<MimeField*>(m_fields.removeAt(i));
            if (!all) return;
            continue;
        }
        ++i;
    }
}

void MimeHeader::removeMimeFieldAtIndex(int index) { LumvekObject::deleteObject(m_fields.removeAt(index)); }

void MimeHeader::removeHeadersBeginningWith(const char* prefix) {
    if (!prefix) return;
    for (int i = 0; i < m_fields.getSize();) {
        MimeField* f = getMimeField(i);
        if (f && f->m_mfName.beginsWithIgnoreCase(prefix)) {
            delete static_cast<MimeField*>(m_fields.removeAt(i));
            continue;
        }
        ++i;
    }
}

void MimeHeader::removeEmpty() {
    for (int i = 0; i < m_fields.getSize();) {
        MimeField* f = getMimeField(i);
        StringBuffer v;
        if (f) {
            v.setString(f->m_value);
            v.trim2();
        }
        if (!f || v.getSize() == 0) {
            LumvekObject::deleteObject(m_fields.removeAt(i));
            continue;
        }
        ++i;
    }
}

void MimeHeader::removeHeaderFieldsAfterSig() {
    for (int i = 0; i < m_fields.getSize();) {
        MimeField* f = getMimeField(i);
        if (!f || !isContentField(*f)) {
            LumvekObject::deleteObject(m_fields.removeAt(i));
            continue;
        }
        ++i;
    }
}

void MimeHeader::moveToBottom(const char* name, LogBase&) {
    MimeField* f = getMimeFieldByName(name);
    if (!f) return;
    for (int i = 0; i < m_fields.getSize(); ++i)
        if (m_fields.elementAt(i) == f) {
            m_fields.movePtr(i, -1);
            return;
        }
}

void MimeHeader::collapseMultiple(const char* name, LogBase& log) {
    MimeField* first = getMimeFieldByName(name);
    if (!first) return;
    bool changed = false;
    for (int i = 0; i < m_fields.getSize();) {
        MimeField* f = getMimeField(i);
        if (f && f != first && f->nameEquals(name)) {
            // A quote left open in one field must not swallow the next.
            if (endsInsideQuotes(first->m_value)) first->m_value.appendChar('"');
            if (first->m_value.getSize() && f->m_value.getSize()) first->m_value.appendChar(',');
            first->m_value.append(f->m_value);
            delete static_cast<MimeField*>(m_fields.removeAt(i));
            changed = true;
            continue;
        }
        ++i;
    }
    if (changed && log.m_verboseMime) {
        log.LogInfo("Updating MIME field...");
        first->logMfNameAndValue(log);
    }
}

void MimeHeader::replacePattern(const char* pattern, const char* replacement, LogBase& log) {
    if (!pattern || !*pattern) return;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (f && f->m_value.replaceAllOccurances(pattern, replacement ? replacement : "") > 0 && log.m_verboseLogging) {
            StringBuffer line("updated ");
            line.append(f->m_mfName);
            line.append(" to [");
            line.append(f->m_value);
            line.append("]");
            log.LogInfo(line.getString());
        }
    }
}

void MimeHeader::setAllowEncoding(bool allow) {
    for (int i = 0; i < m_fields.getSize(); ++i)
        if (MimeField* f = getMimeField(i)) f->m_allowEncoding = allow;
}

bool MimeHeader::getAddBoundary(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getAddBoundary");
    out.clear();
    if (getSubFieldUtf8("Content-Type", "boundary", out)) return true;
    MimeField* ct = getMimeFieldByName("Content-Type");
    if (!ct || !ct->m_value.beginsWithIgnoreCase("multipart")) return false;
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    StringBuffer value(ct->m_value);
    value.append("; boundary=");
    value.append(boundary);
    replaceMimeFieldUtf8("Content-Type", value.getString(), log);
    out.append(boundary);
    return true;
}

// ---- copying ---------------------------------------------------------------

bool MimeHeader::cloneMimeHeader(const MimeHeader& source, LogBase& log) {
    copyMimeHeaderFrom(source, log);
    m_detectedCodePage = source.m_detectedCodePage;
    m_foldFields = source.m_foldFields;
    m_control.m_httpStyle = source.m_control.m_httpStyle;
    m_control.m_emailStyle = source.m_control.m_emailStyle;
    return true;
}

void MimeHeader::copyMimeHeaderFrom(const MimeHeader& source, LogBase&) {
    if (&source == this) return;
    clear();
    for (int i = 0; i < source.m_fields.getSize(); ++i)
        if (MimeField* f = source.getMimeField(i)) m_fields.appendObject(f->cloneMimeField());
}

void MimeHeader::copyMimeHeaderFrom2(const MimeHeader& source, LogBase&) {
    static const char* const kSkipped[] = {"Content-Type", "Content-Transfer-Encoding", "Received",
                                           "Message-ID",   "Content-Disposition",       "Content-ID"};
    if (&source == this) return;
    for (int i = 0; i < source.m_fields.getSize(); ++i) {
        MimeField* f = source.getMimeField(i);
        if (!f) continue;
        bool skip = hasField(f->m_mfName.getString());
        for (const char* n : kSkipped) skip = skip || f->nameEquals(n);
        if (!skip) m_fields.appendObject(f->cloneMimeField());
    }
}

void MimeHeader::addFrom(const MimeHeader& source, LogBase& log) {
    if (&source == this) return;
    for (int i = 0; i < source.m_fields.getSize(); ++i)
        if (MimeField* f = source.getMimeField(i))
            replaceMimeFieldUtf8(f->m_mfName.getString(), f->m_value.getString(), log);
}

// ---- writing ---------------------------------------------------------------

void MimeHeader::getMimeHeader(StringBuffer& out, const char* skipPrefix, int codePage, bool onlyContentFields,
                               LogBase& log) {
    LogContextExitor ctx(log, "getMimeHeader", log.m_verboseMime);
    if (codePage == 0) codePage = m_detectedCodePage;
    if (codePage == 0 || codePage == 65000) codePage = 65001;
    StringBuffer line;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (!f) continue;
        if (skipPrefix && *skipPrefix && f->m_mfName.beginsWithIgnoreCase(skipPrefix)) continue;
        if (onlyContentFields && !isContentField(*f)) continue;
        f->emitMfEncoded(line, codePage, m_control, log);
        out.append(line);
        out.append("\r\n");
    }
    while (out.lastChar() == '\n' && out.getSize() >= 2 && out.charAt(out.getSize() - 2) == '\r') out.shorten(2);
}

bool MimeHeader::emitSpecificMimeHeader(const char* name, StringBuffer& out, int codePage, LogBase& log) {
    MimeField* f = getMimeFieldByName(name);
    if (!f) return false;
    if (codePage == 0) codePage = m_detectedCodePage;
    if (codePage == 0 || codePage == 65000) codePage = 65001;
    if (!m_foldFields) f->m_allowFolding = false;
    StringBuffer line;
    f->emitMfEncoded(line, codePage, m_control, log);
    if (log.m_verboseLogging) log.LogDataSb("headerField", line);
    out.append(line);
    out.append("\r\n");
    return true;
}

void MimeHeader::logMimeHeader(LogBase& log) const {
    LogContextExitor ctx(log, "mimeHeader");
    for (int i = 0; i < m_fields.getSize(); ++i)
        if (MimeField* f = getMimeField(i)) log.LogDataSb(f->m_mfName.getString(), f->m_value);
}

// ---- reading ---------------------------------------------------------------

int MimeHeader::detectCodePage(const char* h, unsigned n, int knownCodePage, const StringBuffer& charsetClue,
                               LogBase& log) const {
    const bool verbose = log.m_verboseMime;
    const bool eightBit = has8bit(h, n);
    if (findIn(h, n, "?Q?") || findIn(h, n, "?q?") || findIn(h, n, "?B?") || findIn(h, n, "?b?")) {
        if (verbose) log.LogInfo("Header contains Q/B-encodings.");
        int cp = 0;
        if (const char* start = findIn(h, n, "=?")) {
            StringBuffer name;
            const char* end = h + n;
            for (const char* p = start + 2; p < end && *p != '?'; ++p) name.appendChar(*p);
            cp = CharsetNaming::GetCodePage_p(name.getString());
            if (cp > 0 && cp < 100 && cp != 37) cp = 0;
        }
        if (eightBit && validUtf8(h, n)) cp = 65001;
        return cp;
    }
    if (!eightBit) {
        if (verbose) log.LogInfo("Header is entirely 7-bit with no Q or B encodings");
        return 0;
    }
    if (verbose) log.LogInfo("Header contains 8bit chars");
    if (knownCodePage != 0) return knownCodePage;
    if (validUtf8(h, n)) return 65001;

    StringBuffer lower;
    lower.appendN(h, n);
    lower.toLowerCase();
    auto digitAfter = [&](const char* marker, char lo, char hi) -> int {
        const char* p = lower.findSubstr(marker);
        if (!p) return -1;
        const char d = p[strlen(marker)];
        return d >= lo && d <= hi ? d - '0' : -1;
    };
    int d;
    if ((d = digitAfter("windows-125", '0', '8')) >= 0 && convertsFrom(1250 + d, h, n, log)) return 1250 + d;
    if (!lower.containsSubstring("windows-125")) {
        if ((d = digitAfter("iso-8859-", '1', '8')) >= 0 && convertsFrom(28590 + d, h, n, log)) return 28590 + d;
        if (!lower.containsSubstring("iso-8859-")) {
            if (lower.containsSubstring("koi8-r") && convertsFrom(20866, h, n, log)) return 20866;
            if (lower.containsSubstring("koi8-u") && convertsFrom(21866, h, n, log)) return 21866;
        }
    }
    // Only the header itself is searched for charset names: a body can be
    // any size and names nothing about the header's bytes.
    static const struct {
        const char* name;
        int codePage;
    } kNamed[] = {{"gb2312", 936},      {"shift_jis", 932}, {"windows-31j", 932}, {"ks_c_5601-1987", 949},
                  {"windows-874", 874}, {"big5", 950},      {"gbk", 936},         {"euc-kr", 51949}};
    for (const auto& e : kNamed)
        if (lower.containsSubstring(e.name) && convertsFrom(e.codePage, h, n, log)) return e.codePage;
    if (lower.containsSubstring("iso-8859-"))
        for (int k = 2; k <= 9; ++k) {
            StringBuffer name("iso-8859-");
            name.append(k);
            if (lower.containsSubstring(name.getString()) && convertsFrom(28590 + k, h, n, log)) return 28590 + k;
        }
    if (lower.containsSubstring("windows-125"))
        for (int k = 0; k <= 7; ++k) {
            StringBuffer name("windows-125");
            name.append(k);
            if (lower.containsSubstring(name.getString()) && convertsFrom(1250 + k, h, n, log)) return 1250 + k;
        }
    if (lower.containsSubstring("koi8-")) {
        if (lower.containsSubstring("koi8-r") && convertsFrom(20866, h, n, log)) return 20866;
        if (lower.containsSubstring("koi8-u") && convertsFrom(21866, h, n, log)) return 21866;
    }
    if (charsetClue.getSize()) {
        const int cp = CharsetNaming::GetCodePage_p(charsetClue.getString());
        if (verbose) log.LogDataSb("usingCharsetClue", charsetClue);
        if (cp > 99) return cp;
    }
    for (unsigned i = 0; i + 1 < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(h[i]);
        if ((c == 0xC2 || c == 0xC3) && (static_cast<unsigned char>(h[i + 1]) & 0x80)) {
            if (verbose) log.LogInfo("Probably utf-8");
            return 65001;
        }
    }
    const int ansi = Psdk::getAnsiCodePage();
    if (ansi != 65001 && convertsFrom(ansi, h, n, log)) {
        StringBuffer sb;
        sb.appendN(h, n);
        unsigned high = 0, improbable = 0;
        sb.countImprobableAnsiChars(high, improbable);
        if (verbose) {
            log.LogDataUint32("num_8bit_chars", high);
            log.LogDataUint32("num_improbable_ansi", improbable);
        }
        if ((high <= 3 && improbable >= 1) || (high >= 4 && high <= 10 && improbable >= 3) ||
            (high >= 11 && improbable >= 4)) {
            if (verbose) log.LogInfo("Using utf-8 because of improbable ANSI bytes...");
            return 65001;
        }
        return ansi;
    }
    if (verbose) log.LogInfo("Not ANSI, checking some common code pages...");
    if (convertsFrom(28591, h, n, log)) return 28591;
    if (convertsFrom(28592, h, n, log)) return 28592;
    return 0;
}

void MimeHeader::endField(StringBuffer& text, LogBase& log) {
    if (text.getSize() == 0) return;
    if (!text.is7bit(0) && m_detectedCodePage != 65001) {
        if (text.containsSubstring("\xEF\xBB\xBF")) {
            text.replaceAllOccurances("\xEF\xBB\xBF", "");
            if (log.m_verboseMime) log.LogInfo("Detected utf-8 BOM in header field.");
        } else {
            const int from = m_detectedCodePage ? m_detectedCodePage : Psdk::getAnsiCodePage();
            if (from != 65001) {
                EncodingConvert ec;
                LogNull quiet(log);
                DataBuffer utf8;
                ec.EncConvert(from, 65001, reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(),
                              utf8, quiet);
                text.clear();
                text.append(utf8);
            }
        }
    }
    MimeField* f = MimeField::createNewObject();
    if (!f) {
        log.LogError("Out-of-memory for MimeField");
        text.clear();
        return;
    }
    if (f->setMfContentsSb(text, m_control, log))
        appendMf_noDupContentType(f, log);
    else
        delete f;
    text.clear();
}

void MimeHeader::loadMimeHeaderText(const char* text, unsigned n, const char* endMarker, int knownCodePage,
                                    const StringBuffer& charsetClue, LogBase& log) {
    LogContextExitor ctx(log, "loadMimeHeaderText", log.m_verboseMime);
    clear();
    if (!text) return;
    if (!endMarker || !*endMarker) endMarker = "\r\n\r\n";
    const bool verbose = log.m_verboseMime;

    StringBuffer normalised;
    const char* header = text;
    unsigned headerLen = n;
    bool normalise = false;
    if (const char* end = findIn(text, n, endMarker)) {
        headerLen = static_cast<unsigned>(end - text);
        normalise = !findIn(text, headerLen, "\r\n");
    } else {
        const char* lfcrlf = findIn(text, n, "\n\r\n");
        const char* crlfcr = findIn(text, n, "\r\n\r");
        const char* lflf = findIn(text, n, "\n\n");
        const char* found = nullptr;
        if (lfcrlf) {
            found = lflf && lflf < lfcrlf ? lflf : lfcrlf;
            if (verbose) log.LogInfo("Found LFCRLF to terminate MIME header, but not CRLFCRLF.");
        } else if (crlfcr) {
            found = lflf && lflf < crlfcr ? lflf : crlfcr;
            if (verbose) log.LogInfo("Found CRLFCR to terminate MIME header, but not CRLFCRLF.");
        } else if (lflf) {
            found = lflf;
            if (verbose) log.LogInfo("Found LFLF to terminate MIME header, but not CRLFCRLF.");
        } else if (verbose) {
            log.LogInfo("No end-of-header double CRLF found.");
        }
        if (found) headerLen = static_cast<unsigned>(found - text);
        normalise = true;
    }
    if (normalise) {
        normalised.appendN(text, headerLen);
        normalised.toCRLF();
        header = normalised.getString();
        headerLen = normalised.getSize();
    }

    m_detectedCodePage = detectCodePage(header, headerLen, knownCodePage, charsetClue, log);
    StringBuffer iso2022;
    if ((m_detectedCodePage == 50220 || m_detectedCodePage == 0) &&
        (findIn(header, headerLen, "\x1b$B") || findIn(header, headerLen, "\x1b(B"))) {
        if (verbose) log.LogInfo("Detected raw iso-2022-jp in header.");
        EncodingConvert ec;
        LogNull quiet(log);
        DataBuffer utf8;
        ec.EncConvert(50222, 65001, reinterpret_cast<const unsigned char*>(header), headerLen, utf8, quiet);
        iso2022.append(utf8);
        header = iso2022.getString();
        headerLen = iso2022.getSize();
        m_detectedCodePage = 65001;
    }
    if (verbose) log.LogDataLong("FinalCodePageDecision", m_detectedCodePage);

    StringBuffer gathered;
    unsigned i = 0;
    while (i < headerLen) {
        unsigned e = i;
        while (e < headerLen && header[e] != '\r' && header[e] != '\n') ++e;
        const char* line = header + i;
        const unsigned len = e - i;
        if (e < headerLen) e += (header[e] == '\r' && e + 1 < headerLen && header[e + 1] == '\n') ? 2 : 1;
        i = e;
        if (len >= 5 && strncmp(line, "From ", 5) == 0) continue;
        if (len && (line[0] == ' ' || line[0] == '\t')) {
            gathered.appendN(line, len);
            continue;
        }
        endField(gathered, log);
        gathered.appendN(line, len);
    }
    endField(gathered, log);
}
