#include "util/ClsCharset.h"

#include <new>

#include "core/XString.h"
#include "platform/Psdk.h"
#include "text/CharsetNaming.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/lvUrlEncode.h"
#include "text/lvUtf.h"

namespace {

constexpr int kUtf8CodePage = 65001;
constexpr int kUtf16LeCodePage = 1200;
// Quoted-printable of the recorded bytes without soft line breaks.
constexpr unsigned kQpLineLength = 9999999;

bool isPdf(const DataBuffer& data) { return data.getSize() > 6 && data.beginsWith("%PDF-1", 6); }

// Appends a numeric character reference for each character from U+0080.
void entityEncode(XString& text, bool hex, XString& out) {
    const StringBuffer& utf8 = text.getUtf8Sb();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.getString());
    const unsigned n = utf8.getSize();
    StringBuffer encoded;
    unsigned i = 0;
    while (i < n) {
        uint32_t codePoint = 0;
        unsigned bad = 0;
        const unsigned used = _lvUtf::decodeSequence(p + i, n - i, codePoint, bad);
        if (used == 0) {
            // Not UTF-8 (XString's text always is); keep the bytes.
            encoded.appendN(reinterpret_cast<const char*>(p + i), bad ? bad : 1);
            i += bad ? bad : 1;
            continue;
        }
        if (codePoint < 0x80) {
            encoded.appendChar(static_cast<char>(codePoint));
        } else {
            encoded.append(hex ? "&#x" : "&#");
            if (hex)
                encoded.appendHex(codePoint, true, 0);
            else
                encoded.append(static_cast<unsigned>(codePoint));
            encoded.appendChar(';');
        }
        i += used;
    }
    out.clear();
    out.setFromSbUtf8(encoded);
}

}  // namespace

ClsCharset::ClsCharset()
    : m_fromName("utf-8"), m_fromCodePage(kUtf8CodePage), m_toName("utf-8"), m_toCodePage(kUtf8CodePage),
      m_errorAction(0), m_altToCodePage(0), m_saveLast(false) {}

ClsCharset::~ClsCharset() {}

ClsCharset* ClsCharset::createNewCls() { return new (std::nothrow) ClsCharset(); }

// ---- properties ----

void ClsCharset::get_FromCharset(XString& out) { out.setFromSbUtf8(m_fromName); }
void ClsCharset::get_ToCharset(XString& out) { out.setFromSbUtf8(m_toName); }

void ClsCharset::put_FromCharset(XString& name) {
    const int codePage = CharsetNaming::GetCodePage_p(name.getUtf8());
    if (codePage == 0) return;
    m_fromName.setString(name.getUtf8());
    m_fromCodePage = codePage;
}

void ClsCharset::put_ToCharset(XString& name) {
    const int codePage = CharsetNaming::GetCodePage_p(name.getUtf8());
    if (codePage == 0) return;
    m_toName.setString(name.getUtf8());
    m_toCodePage = codePage;
}

void ClsCharset::get_AltToCharset(XString& out) {
    StringBuffer name;
    if (m_altToCodePage != 0) CharsetNaming::GetCharsetName(m_altToCodePage, name);
    out.setFromSbUtf8(name);
}

void ClsCharset::put_AltToCharset(XString& name) {
    const int codePage = CharsetNaming::GetCodePage_p(name.getUtf8());
    if (codePage != 0) m_altToCodePage = codePage;
}

int ClsCharset::get_ErrorAction() { return m_errorAction; }
void ClsCharset::put_ErrorAction(int action) { m_errorAction = action; }
bool ClsCharset::get_SaveLast() { return m_saveLast; }
void ClsCharset::put_SaveLast(bool on) { m_saveLast = on; }

void ClsCharset::bytesAsHex(const DataBuffer& bytes, XString& out) {
    StringBuffer hex;
    hex.appendHexData(bytes.getData2(), bytes.getSize());
    out.setFromSbUtf8(hex);
}

void ClsCharset::bytesAsQp(const DataBuffer& bytes, XString& out) {
    ContentCoding coder;
    coder.setLineLength(kQpLineLength);
    StringBuffer qp;
    coder.encodeQuotedPrintable(bytes.getData2(), bytes.getSize(), qp);
    out.setFromSbUtf8(qp);
}

void ClsCharset::get_LastInputAsHex(XString& out) { bytesAsHex(m_lastInput, out); }
void ClsCharset::get_LastOutputAsHex(XString& out) { bytesAsHex(m_lastOutput, out); }
void ClsCharset::get_LastInputAsQP(XString& out) { bytesAsQp(m_lastInput, out); }
void ClsCharset::get_LastOutputAsQP(XString& out) { bytesAsQp(m_lastOutput, out); }

// ---- shared steps ----

bool ClsCharset::fromCallsForAltZero() const {
    const StringBuffer& n = m_fromName;
    return n.beginsWith("iso-2022-") || n.beginsWith("iso-8859-") || n.beginsWith("windows-") || n.equals("utf-8") ||
           n.equals("ascii") || n.equals("us-ascii");
}

void ClsCharset::applyAltZero(DataBuffer& data) {
    const unsigned n = data.getSize();
    if (n < 2) return;
    unsigned char* p = data.getData2();
    for (unsigned i = 1; i < n; i += 2) {
        if (p[i] != 0) return;
    }
    unsigned kept = 0;
    for (unsigned i = 0; i < n; i += 2) p[kept++] = p[i];
    data.setDataSize_CAUTION(kept);
}

void ClsCharset::setupConverter(EncodingConvert& ec) const {
    ec.setErrorAction(m_errorAction);
    ec.setAltDestCodepage(m_altToCodePage);
    ec.setDefBytes(m_errorBytes.getData2(), static_cast<int>(m_errorBytes.getSize()));
}

void ClsCharset::recordInput(const DataBuffer& in) {
    m_lastOutput.clear();
    m_lastInput.clear();
    if (m_saveLast) m_lastInput.append(in);
}

void ClsCharset::recordOutput(const DataBuffer& out) {
    if (m_saveLast) m_lastOutput.append(out);
}

// ---- conversions of bytes and text ----

bool ClsCharset::ConvertData(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ConvertData");
    const bool verbose = m_log.m_verboseLogging;
    m_log.LogDataLong("fromCodePage", m_fromCodePage);
    m_log.LogDataLong("toCodePage", m_toCodePage);
    DataBuffer data;
    data.append(in);
    if (fromCallsForAltZero()) applyAltZero(data);
    if (verbose) {
        m_log.LogDataQP2("incomingBytesQP", data.getData2(), data.getSize());
        m_log.LogDataUint32("numBytes", data.getSize());
    }
    recordInput(data);

    EncodingConvert ec;
    setupConverter(ec);
    if (verbose) {
        m_log.LogDataLong("errorAction", m_errorAction);
        m_log.LogDataLong("altToCodePage", m_altToCodePage);
        if (m_errorBytes.getSize() != 0)
            m_log.LogDataQP2("defaultBytesQP", m_errorBytes.getData2(), m_errorBytes.getSize());
        else
            m_log.LogInfo("No default bytes");
    }
    // A PDF is binary whatever charset it claims to be in.
    const bool ok = isPdf(data)
                        ? out.append(data)
                        : ec.EncConvert(m_fromCodePage, m_toCodePage, data.getData2(), data.getSize(), out, m_log);
    recordOutput(out);
    if (verbose) {
        m_log.LogDataQP2("outputBytesQP", out.getData2(), out.getSize());
        m_log.LogDataUint32("outSizeInBytes", out.getSize());
    }
    if (!ok) {
        m_log.LogDataSb("from_charset", m_fromName);
        m_log.LogDataSb("to_charset", m_toName);
        m_log.LogError("Non-convertable characters may have been dropped or substituted (1)");
    }
    return true;
}

bool ClsCharset::ConvertToUtf16(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ConvertToUtf16");
    recordInput(in);
    if (m_log.m_verboseLogging) m_log.LogDataQP2("incomingBytesQP", in.getData2(), in.getSize());
    static const unsigned char kUtf16LeMark[] = {0xFF, 0xFE};
    const unsigned skip = m_fromCodePage == kUtf16LeCodePage && in.beginsWith(kUtf16LeMark, 2) ? 2 : 0;
    EncodingConvert ec;
    setupConverter(ec);
    const bool ok =
        ec.EncConvert(m_fromCodePage, kUtf16LeCodePage, in.getData2() + skip, in.getSize() - skip, out, m_log);
    recordOutput(out);
    if (m_log.m_verboseLogging) m_log.LogDataQP2("outputBytesQP", out.getData2(), out.getSize());
    if (!ok) m_log.LogError("Non-convertable characters may have been dropped or substituted (3)");
    return true;
}

bool ClsCharset::ConvertToUnicode(DataBuffer& in, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    DataBuffer units;
    ConvertToUtf16(in, units);
    out.appendUtf16N_le(units.getData2(), units.getSize() / 2);
    return true;
}

bool ClsCharset::ConvertFromUtf16(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ConvertFromUtf16");
    recordInput(in);
    if (m_log.m_verboseLogging) {
        m_log.LogDataQP2("incomingBytesQP", in.getData2(), in.getSize());
        m_log.LogDataLong("toCodePage", m_toCodePage);
    }
    // The converter skips a leading byte-order mark of UTF-16 input, and one
    // in the opposite order would switch it to big-endian; this input is
    // taken as it is, so a mark of its own goes in front to be skipped.
    static const unsigned char kUtf16LeMark[] = {0xFF, 0xFE};
    static const unsigned char kUtf16BeMark[] = {0xFE, 0xFF};
    DataBuffer marked;
    const DataBuffer* units = &in;
    if (in.beginsWith(kUtf16LeMark, 2) || in.beginsWith(kUtf16BeMark, 2)) {
        marked.append(kUtf16LeMark, 2);
        marked.append(in);
        units = &marked;
    }
    EncodingConvert ec;
    setupConverter(ec);
    const bool ok = ec.EncConvert(kUtf16LeCodePage, m_toCodePage, units->getData2(), units->getSize(), out, m_log);
    recordOutput(out);
    if (m_log.m_verboseLogging) m_log.LogDataQP2("outputBytesQP", out.getData2(), out.getSize());
    if (!ok) m_log.LogError("Non-convertable characters may have been dropped or substituted (4)");
    return true;
}

bool ClsCharset::ConvertFromUnicode(XString& text, DataBuffer& out) {
    CritSecExitor cs(this);
    DataBuffer units;
    text.getUtf16_le(false, units);
    return ConvertFromUtf16(units, out);
}

bool ClsCharset::EntityEncodeDec(XString& text, XString& out) {
    entityEncode(text, false, out);
    return true;
}

bool ClsCharset::EntityEncodeHex(XString& text, XString& out) {
    entityEncode(text, true, out);
    return true;
}

// ---- look-ups and text helpers ----

int ClsCharset::CharsetToCodePage(XString& name) {
    StringBuffer trimmed(name.getUtf8());
    trimmed.trim2();
    return CharsetNaming::GetCodePage(trimmed);
}

bool ClsCharset::CodePageToCharset(int codePage, XString& out) {
    StringBuffer name;
    const bool ok = CharsetNaming::GetCharsetName(codePage, name);
    out.setFromSbUtf8(name);
    return ok;
}

bool ClsCharset::LowerCase(XString& text, XString& out) {
    out.copyFromX(text);
    out.toLowerCase();
    return true;
}

bool ClsCharset::UpperCase(XString& text, XString& out) {
    out.copyFromX(text);
    out.toUpperCase();
    return true;
}

bool ClsCharset::UrlDecodeStr(XString& text, XString& out) {
    DataBuffer bytes;
    _lvUrlEncode::urlDecode(text.getAnsi(), bytes);
    out.clear();
    out.appendAnsiN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    return true;
}

// ---- error bytes ----

void ClsCharset::SetErrorBytes(const unsigned char* bytes, unsigned n) {
    m_errorBytes.clear();
    if (bytes && n) m_errorBytes.append(bytes, n);
}

void ClsCharset::SetErrorBytes(DataBuffer& bytes) { SetErrorBytes(bytes.getData2(), bytes.getSize()); }

void ClsCharset::SetErrorString(XString& text, XString& charset) {
    DataBuffer units;
    text.getUtf16_le(false, units);
    const int codePage = CharsetNaming::GetCodePage_p(charset.getUtf8());
    DataBuffer bytes;
    if (codePage == 0) {
        text.getUtf16_xe(false, bytes);
    } else {
        EncodingConvert ec;
        LogNull quiet;
        ec.EncConvert(kUtf16LeCodePage, codePage, units.getData2(), units.getSize(), bytes, quiet);
    }
    SetErrorBytes(bytes);
}

bool ClsCharset::get_DefaultBytes(DataBuffer& out) {
    out.clear();
    return m_errorBytes.getSize() != 0 && out.append(m_errorBytes);
}
