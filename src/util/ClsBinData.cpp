#include "util/ClsBinData.h"

#include <climits>
#include <new>

#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "text/clsEncode.h"
#include "text/lvCharset.h"
#include "util/ComponentDigest.h"
#include "util/ClsStringBuilder.h"

namespace {

// Whether n bytes from index lie inside a content of size bytes.
bool fieldInside(int index, uint32_t n, uint32_t size) {
    return index >= 0 && static_cast<uint64_t>(static_cast<uint32_t>(index)) + n <= size;
}

uint32_t readUint(const unsigned char* p, unsigned width, bool littleEndian) {
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        const unsigned char b = littleEndian ? p[width - 1 - i] : p[i];
        v = (v << 8) | b;
    }
    return v;
}

}  // namespace

ClsBinData* ClsBinData::createNewCls() { return new (std::nothrow) ClsBinData(); }

ClsBinData::~ClsBinData() {}

bool ClsBinData::_toString(XString& out) {
    CritSecExitor cs(this);
    _clsEncode enc;
    enc.put_EncodingModeInt(1);
    LogNull quiet;
    return enc.encodeBinary(m_data, out, false, quiet);
}

int ClsBinData::get_NumBytes() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NumBytes");
    const uint32_t size = m_data.getSize();
    return size > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// ---- Loading and clearing ----

bool ClsBinData::LoadBinary(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadBinary");
    if (&bytes == &m_data) return true;
    m_data.clear();
    return m_data.append(bytes);
}

bool ClsBinData::LoadBinary2(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadBinary2");
    if (&bytes == &m_data) return true;
    m_data.clear();
    return m_data.append(bytes);
}

bool ClsBinData::LoadEncoded(XString& encodedText, XString& encoding) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadEncoded");
    m_data.clear();
    return appendDecoded(encodedText, encoding);
}

bool ClsBinData::LoadFile(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadFile");
    if (DataBufferFile::loadFileUtf8(m_data, path.getUtf8(), &m_log)) return true;
    m_data.clear();
    return false;
}

bool ClsBinData::Clear() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Clear");
    m_data.clear();
    return true;
}

bool ClsBinData::SecureClear() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SecureClear");
    m_data.secureClear();
    return true;
}

// ---- Appending ----

bool ClsBinData::appendDecoded(XString& encodedText, XString& encoding) {
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    const uint32_t before = m_data.getSize();
    if (enc.decodeBinary(encodedText, m_data, true, m_log)) return true;
    // A coder that fails half-way leaves what it decoded: none of it is kept.
    m_data.shorten(m_data.getSize() - before);
    return false;
}

bool ClsBinData::AppendEncoded(XString& encodedText, XString& encoding) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendEncoded");
    return appendDecoded(encodedText, encoding);
}

bool ClsBinData::AppendEncodedSb(ClsStringBuilder& sb, XString& encoding) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendEncodedSb");
    return appendDecoded(sb.m_str, encoding);
}

bool ClsBinData::AppendBd(ClsBinData& other) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendBd");
    // The append copies from the source's old array even when it is ours.
    return m_data.append(other.m_data);
}

bool ClsBinData::AppendBinary(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendBinary");
    return m_data.append(bytes);
}

bool ClsBinData::AppendBinary2(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendBinary2");
    return m_data.append(bytes);
}

bool ClsBinData::AppendByte(int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendByte");
    return m_data.appendChar(value >= 0 && value <= 255 ? static_cast<unsigned char>(value) : 255);
}

bool ClsBinData::AppendInt2(int value, bool littleEndian) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendInt2");
    const uint16_t v = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
    return littleEndian ? m_data.appendUint16_le(v) : m_data.appendUint16_be(v);
}

bool ClsBinData::AppendInt4(int value, bool littleEndian) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendInt4");
    const uint32_t v = static_cast<uint32_t>(value);
    return littleEndian ? m_data.appendUint32_le(v) : m_data.appendUint32_be(v);
}

bool ClsBinData::textToCharset(XString& text, XString& charset, const char* failure, DataBuffer& out) {
    _lvCharset cs;
    if (!cs.setByName(charset.getUtf8())) return false;
    if (text.getConverted(cs, out)) return true;
    m_log.LogError(failure);
    m_log.LogData("charset", charset.getUtf8());
    return false;
}

bool ClsBinData::appendInCharset(XString& text, XString& charset) {
    DataBuffer bytes;
    if (!textToCharset(text, charset, "Failed to convert the text to the charset", bytes)) return false;
    return m_data.append(bytes);
}

bool ClsBinData::AppendString(XString& text, XString& charset) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendString");
    return appendInCharset(text, charset);
}

bool ClsBinData::AppendSb(ClsStringBuilder& sb, XString& charset) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendSb");
    return appendInCharset(sb.m_str, charset);
}

bool ClsBinData::AppendBom(XString& charset) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendBom");
    _lvCharset cs2;
    if (!cs2.setByName(charset.getUtf8())) return false;
    switch (cs2.getCodePage()) {
        case 65001: return m_data.append("\xEF\xBB\xBF", 3);
        case 1200: return m_data.append("\xFF\xFE", 2);
        case 1201: return m_data.append("\xFE\xFF", 2);
        default: return true;
    }
}

bool ClsBinData::AppendCountedString(int countWidth, bool bigEndian, XString& text, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendCountedString");
    DataBuffer bytes;
    if (!textToCharset(text, charset, "Failed to get string in the desired charset", bytes)) return false;
    const uint32_t n = bytes.getSize();
    unsigned width;
    switch (countWidth) {
        case 0: width = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : 4; break;
        case 1: width = 1; break;
        case 2: width = 2; break;
        case 3: width = 3; break;
        default: width = 4; break;
    }
    static const char* const kTooLong[] = {nullptr, "String is too long for 1-byte count.",
                                           "String is too long for 2-byte count.",
                                           "String is too long for 3-byte count."};
    if (width < 4 && n >> (8 * width)) {
        m_log.LogError(kTooLong[width]);
        return false;
    }
    unsigned char count[4];
    for (unsigned i = 0; i < width; ++i) {
        const unsigned shift = 8 * (bigEndian ? width - 1 - i : i);
        count[i] = static_cast<unsigned char>(n >> shift);
    }
    const uint32_t before = m_data.getSize();
    if (m_data.append(count, width) && m_data.append(bytes)) return true;
    m_data.shorten(m_data.getSize() - before);
    return false;
}

bool ClsBinData::AppendPadded(XString& text, XString& charset, bool padWithSpace, int fieldLen) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendPadded");
    if (fieldLen <= 0) return false;
    _lvCharset cs2;
    if (!cs2.setByName(charset.getUtf8())) return false;
    DataBuffer bytes;
    if (!text.getConverted(cs2, bytes)) {
        m_log.LogData("charset", charset.getUtf8());
        m_log.LogError("Failed to get input string in indicated charset");
        return false;
    }
    const uint32_t n = bytes.getSize();
    if (n > static_cast<uint32_t>(fieldLen)) {
        m_log.LogDataLong("fieldLen", fieldLen);
        m_log.LogDataUint32("inputStrLen", n);
        m_log.LogError("Input string longer than fieldLen");
        return false;
    }
    const uint32_t before = m_data.getSize();
    if (m_data.append(bytes) && m_data.appendCharN(padWithSpace ? ' ' : '\0', static_cast<uint32_t>(fieldLen) - n))
        return true;
    m_data.shorten(m_data.getSize() - before);
    return false;
}

// ---- Reading ----

bool ClsBinData::GetBinary(DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetBinary");
    if (&out == &m_data) return true;
    out.clear();
    return out.append(m_data);
}

bool ClsBinData::GetBinaryChunk(int index, int numBytes, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetBinaryChunk");
    if (&out == &m_data) return false;
    out.clear();
    if (index < 0 || static_cast<uint32_t>(index) >= m_data.getSize()) return false;
    const uint32_t n = numBytes < 0 ? m_data.getSize() : static_cast<uint32_t>(numBytes);
    return out.appendRange(m_data, static_cast<uint32_t>(index), n);
}

int ClsBinData::GetByte(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetByte");
    int result = -1;
    if (index >= 0 && static_cast<uint32_t>(index) < m_data.getSize()) {
        result = m_data.byteAt(static_cast<uint32_t>(index));
    } else {
        m_log.LogError("Index out of range");
        m_log.LogDataLong("index", index);
        m_log.LogDataUint32("numBytes", m_data.getSize());
    }
    put_LastMethodSuccess(result >= 0);
    return result;
}

int ClsBinData::GetInt2(int index, bool littleEndian) {
    CritSecExitor cs(this);
    if (!fieldInside(index, 2, m_data.getSize())) return 0;
    return static_cast<int16_t>(readUint(m_data.getData2() + index, 2, littleEndian));
}

uint32_t ClsBinData::GetUInt2(int index, bool littleEndian) {
    CritSecExitor cs(this);
    if (!fieldInside(index, 2, m_data.getSize())) return 0;
    return readUint(m_data.getData2() + index, 2, littleEndian);
}

int ClsBinData::GetInt4(int index, bool littleEndian) {
    CritSecExitor cs(this);
    if (!fieldInside(index, 4, m_data.getSize())) return 0;
    return static_cast<int32_t>(readUint(m_data.getData2() + index, 4, littleEndian));
}

uint32_t ClsBinData::GetUInt4(int index, bool littleEndian) {
    CritSecExitor cs(this);
    if (!fieldInside(index, 4, m_data.getSize())) return 0;
    return readUint(m_data.getData2() + index, 4, littleEndian);
}

// No lock: the pointer is only as stable as the caller keeps the content.
const unsigned char* ClsBinData::GetBytesPtr() { return m_data.getData2(); }

bool ClsBinData::GetString(XString& charset, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetString");
    out.clear();
    return out.appendFromEncodingDb(m_data, charset.getUtf8());
}

bool ClsBinData::GetTextChunk(int index, int numBytes, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetTextChunk");
    out.clear();
    // The whole chunk must be inside the content; nothing is clamped.
    if (numBytes < 0 || index < 0 || static_cast<uint32_t>(index) >= m_data.getSize() ||
        !fieldInside(index, static_cast<uint32_t>(numBytes), m_data.getSize()))
        return false;
    return out.appendFromEncodingN(m_data.getData2() + index, static_cast<uint32_t>(numBytes), charset.getUtf8());
}

bool ClsBinData::GetEncoded(XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEncoded");
    return _clsEncode::encodeBinary(encoding, m_data, out, false, m_log);
}

bool ClsBinData::GetEncodedSb(XString& encoding, ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEncodedSb");
    return _clsEncode::encodeBinary(encoding, m_data, sb.m_str, true, m_log);
}

bool ClsBinData::GetEncodedChunk(int index, int numBytes, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEncodedChunk");
    out.clear();
    if (index < 0 || static_cast<uint32_t>(index) >= m_data.getSize()) return false;
    const uint32_t n = numBytes < 0 ? m_data.getSize() : static_cast<uint32_t>(numBytes);
    StringBuffer text;
    if (!m_data.getEncodedRange(encoding.getUtf8(), static_cast<uint32_t>(index), n, text)) return false;
    return out.takeFromUtf8Sb(text);
}

bool ClsBinData::GetHash(XString& algorithm, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetHash");
    return ComponentDigest::encodedDigest(m_data.getData2(), m_data.getSize(), algorithm, encoding, out, m_log);
}

bool ClsBinData::ContentsEqual(ClsBinData& other) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Equals");
    return m_data.equals(other.m_data);
}

// ---- Searching and removing ----

int ClsBinData::FindString(XString& text, int startIndex, XString& charset) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindString");
    const uint32_t start = startIndex < 0 ? 0 : static_cast<uint32_t>(startIndex);
    // The charset first, then the ANSI code page, then UTF-8.
    DataBuffer pattern;
    if (!text.getConverted(charset.getUtf8(), pattern)) {
        pattern.clear();
        if (!text.getConverted("ansi", pattern)) {
            pattern.clear();
            if (!text.getConverted_cp(65001, pattern)) return -1;
        }
    }
    if (pattern.getSize() == 0) return start <= m_data.getSize() ? static_cast<int>(start) : -1;
    bool found = false;
    const uint32_t at = m_data.findBytesIdx(pattern.getData2(), pattern.getSize(), found, start);
    return found && at <= static_cast<uint32_t>(INT_MAX) ? static_cast<int>(at) : -1;
}

void ClsBinData::RemoveByteVal(int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RemoveByteVal");
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    m_data.removeByteValue(static_cast<unsigned char>(magnitude % 256));
}

bool ClsBinData::RemoveChunk(int index, int numBytes) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RemoveChunk");
    return m_data.removeChunk(index, numBytes);
}

// ---- Files ----

bool ClsBinData::WriteFile(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "WriteFile");
    // An empty content truncates an existing file too: the file then holds
    // what the object holds, as the call reports.
    return DataBufferFile::saveToFileUtf8(m_data, path.getUtf8(), m_log);
}

bool ClsBinData::WriteAppendFile(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "WriteAppendFile");
    if (m_data.getSize() == 0) return FileSys::createFileX_ifNotExists(path, &m_log);
    return FileSys::appendFileX(path, m_data.getData2(), m_data.getSize(), m_log);
}
