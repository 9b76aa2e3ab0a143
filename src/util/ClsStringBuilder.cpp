/*
 * Holds one mutable text, m_str, that callers build up, search, cut, convert, hash and store. The
 * public operations take the object's lock, while the private helpers appendText and fileBytes
 * rely on their caller holding it. Text handed in for appending goes through appendText, which
 * brings it to UTF-8 before it joins the content. Conversions and field edits build their result
 * in a local object and move it into m_str as the last step, whereas AppendEncoded and LoadFile
 * empty the content when they fail. Both file writers take their bytes from fileBytes, so a
 * charset problem shows up before a file is touched.
 */
#include "util/ClsStringBuilder.h"

#include <climits>
#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/lvMem.h"
#include "core/lvStr.h"
#include "crypto/LumvekUuid.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "text/clsEncode.h"
#include "text/lvPunyCode.h"
#include "text/lvUtf.h"
#include "util/ClsBinData.h"
#include "util/ComponentDigest.h"
#include "util/FieldDelimiter.h"

namespace {

// Field indexes beyond these are refused rather than scanned for.
constexpr int kMaxGetFieldIndex = 10000000;
// Both limits are inclusive: SetNth accepts index 1000000 and refuses 1000001. Reading has the
// wider limit, so a field can be readable through GetNth at an index that SetNth turns down.
constexpr int kMaxSetFieldIndex = 1000000;

// UTF-16 code units of well-formed UTF-8: one per sequence, two for the
// four-byte sequences of characters above U+FFFF.
uint32_t utf16UnitsOfUtf8(const StringBuffer& utf8) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.getString());
    uint32_t units = 0;
    // Continuation bytes have the bit pattern 10xxxxxx, so masking with 0xC0 gives 0x80 and they
    // add nothing. A lead byte adds 1, or 2 from 0xF0 up. For "a", "é" and an emoji the bytes are
    // 61, C3 A9 and F0 9F 98 80, which add 1, 1 and 2: a length of 4 from 7 bytes.
    for (unsigned i = 0, n = utf8.getSize(); i < n; ++i) units += (p[i] & 0xC0) != 0x80 ? 1u + (p[i] >= 0xF0) : 0u;
    return units;
}

}  // namespace

ClsStringBuilder* ClsStringBuilder::createNewCls() { return new (std::nothrow) ClsStringBuilder(); }

ClsStringBuilder::~ClsStringBuilder() {}

bool ClsStringBuilder::_toString(XString& out) {
    CritSecExitor cs(this);
    return out.copyFromX(m_str);
}

// Takes no lock itself: it writes both m_str and the shared m_scratch, so the caller must already
// hold the object's lock.
bool ClsStringBuilder::appendText(XString& text) {
    if (&text == &m_str) {
        // Appending the content to itself would read from a buffer that is growing at the same
        // time. The copy is a different object, so the nested call passes this test and goes on to
        // the normal path.
        XString copy;
        return copy.copyFromX(text) && appendText(copy);
    }
    // Text from the public interface that is not 7-bit arrives as UTF-16
    // alone: converting it straight into the content spares building its own
    // UTF-8 form. (Secret text takes the slow way, which leaves no copy in
    // the scratch buffer.)
    if (!text.getUtf8Ready() && !text.getAnsiReady() && !text.getSecureX() && lvIsLittleEndian()) {
        // The units are read as little-endian bytes, which matches their layout in memory only on
        // a little-endian machine; hence the last condition above.
        const unsigned char* units = text.getUtf16_xe();
        // The buffer outlives the call, so whatever an earlier append left in it has to go before
        // the new text is converted.
        m_scratch.clear();
        if (_lvUtf::utf16leToUtf8(units, text.getSizeUtf16(), m_scratch, true))
            return m_str.appendUtf8N(reinterpret_cast<const char*>(m_scratch.getData2()), m_scratch.getSize());
    }
    // Also reached when the direct conversion above reports failure; the XString then does the
    // conversion in its own way.
    const StringBuffer& utf8 = text.getUtf8Sb();
    return m_str.appendUtf8N(utf8.getString(), utf8.getSize());
}

// ---- Properties ----

int ClsStringBuilder::get_Length() {
    CritSecExitor cs(this);
    // Counted from the UTF-8 form the content is kept in, so that reading the
    // length does not build (and keep) a UTF-16 copy of the whole text.
    const uint32_t units = m_str.getUtf8Ready() ? utf16UnitsOfUtf8(m_str.getUtf8Sb()) : m_str.getSizeUtf16() / 2;
    // The count is unsigned but the property is a signed int, so 3000000000 units are reported as
    // 2147483647 instead of turning negative.
    return units > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(units);
}

int ClsStringBuilder::get_IntValue() {
    CritSecExitor cs(this);
    return m_str.intValue();
}

// Replaces the whole content with the decimal text of value. Without the clear, storing 5 over
// "12" would leave "125".
void ClsStringBuilder::put_IntValue(int value) {
    CritSecExitor cs(this);
    m_str.clear();
    m_str.appendInt(value);
}

bool ClsStringBuilder::get_IsBase64() {
    CritSecExitor cs(this);
    return m_str.getUtf8Sb().isBase64();
}

// ---- Setting, appending and prepending ----

bool ClsStringBuilder::SetString(XString& value) {
    CritSecExitor cs(this);
    // Has to come before the clear, which would otherwise wipe the source together with the
    // content.
    if (&value == &m_str) return true;
    m_str.clear();
    // The old content is gone by this point, so a false return does not bring it back.
    return appendText(value);
}

bool ClsStringBuilder::Append(XString& value) {
    CritSecExitor cs(this);
    return appendText(value);
}

// Passing the builder itself is allowed: appendText recognises its own m_str and works from a
// copy, so "ab" becomes "abab".
bool ClsStringBuilder::AppendSb(ClsStringBuilder& other) {
    CritSecExitor cs(this);
    return appendText(other.m_str);
}

bool ClsStringBuilder::Prepend(XString& value) {
    CritSecExitor cs(this);
    return m_str.prependUtf8(value.getUtf8());
}

bool ClsStringBuilder::AppendLine(XString& value, bool crlf) {
    CritSecExitor cs(this);
    // The line end follows only when the text went in, so a failed append never leaves a stray
    // line end behind.
    if (!appendText(value)) return false;
    return m_str.appendUtf8N(crlf ? "\r\n" : "\n", crlf ? 2 : 1);
}

bool ClsStringBuilder::AppendInt(int value) {
    CritSecExitor cs(this);
    return m_str.appendInt(value);
}

bool ClsStringBuilder::AppendInt64(int64_t value) {
    CritSecExitor cs(this);
    return m_str.appendInt64(value);
}

// The UUID is produced in a local buffer, so the content stays as it was when the random source
// fails.
bool ClsStringBuilder::AppendUuid(bool lowerCase) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendUuid");
    StringBuffer uuid;
    if (!LumvekUuid::appendUuid(uuid)) {
        m_log.LogError("The random source could not deliver a UUID.");
        return false;
    }
    // The generator's text is taken to be in lower case already, so only the upper case form needs
    // work.
    if (!lowerCase) uuid.toUpperCase();
    return m_str.appendSbUtf8(uuid);
}

bool ClsStringBuilder::AppendBd(ClsBinData& binData, XString& charset, int offset, int numBytes) {
    CritSecExitor cs(this);
    // Both locks stay held to the end of the method, because data refers to the live buffer and is
    // not a copy of it.
    CritSecExitor csData(&binData);
    const DataBuffer& data = binData.m_data;
    if (offset < 0 || numBytes < 0) return false;
    const uint32_t size = data.getSize();
    const uint32_t start = static_cast<uint32_t>(offset);
    // With 10 bytes of data, offset 6 and numBytes 4 end exactly at 10 and pass, while numBytes 5
    // fails. Offset 10 fails even with numBytes 0, and so does every range over empty data, the 0
    // and 0 pair included.
    if (start >= size || static_cast<uint64_t>(start) + static_cast<uint32_t>(numBytes) > size) return false;
    if (offset == 0 && numBytes == 0) return m_str.appendFromEncodingDb(data, charset.getUtf8());
    // After a non-zero offset, numBytes 0 means the rest of the data: offset 6 of 10 bytes reads
    // 4.
    const uint32_t n = numBytes == 0 ? size - start : static_cast<uint32_t>(numBytes);
    return m_str.appendFromEncodingN(data.getData2() + start, n, charset.getUtf8());
}

bool ClsStringBuilder::AppendEncoded(DataBuffer& bytes, XString& encoding) {
    CritSecExitor cs(this);
    StringBuffer text;
    if (!bytes.encodeDB(encoding.getUtf8(), text)) {
        // Text appended earlier is lost as well, unlike a failed AppendUuid, which leaves the
        // content alone.
        m_str.clear();
        return false;
    }
    return m_str.appendSbUtf8(text);
}

// ---- Replacing ----

int ClsStringBuilder::Replace(XString& find, XString& replacement) {
    CritSecExitor cs(this);
    return m_str.replaceAllOccurancesUtf8(find.getUtf8(), replacement.getUtf8(), false);
}

int ClsStringBuilder::ReplaceNoCase(XString& find, XString& replacement) {
    CritSecExitor cs(this);
    return m_str.replaceAllOccurancesUtf8(find.getUtf8(), replacement.getUtf8(), true);
}

// The number is turned into decimal text once and then used like any other replacement, with case
// respected in the search: replacing "%d" by 7 turns "id=%d" into "id=7".
int ClsStringBuilder::ReplaceI(XString& find, int value) {
    CritSecExitor cs(this);
    StringBuffer number;
    number.append(value);
    return m_str.replaceAllOccurancesUtf8(find.getUtf8(), number.getString(), false);
}

int ClsStringBuilder::ReplaceWord(XString& find, XString& replacement) {
    CritSecExitor cs(this);
    // ContainsWord passes the same 1252. Change the two together, or a word found by one may not
    // be replaced by the other.
    return m_str.replaceAllWordOccurances(find.getUtf8(), replacement.getUtf8(), 1252);
}

int ClsStringBuilder::ReplaceBetween(XString& beginMark, XString& endMark, XString& find, XString& replacement) {
    CritSecExitor cs(this);
    // The engine wants the search text and replacement first and the marks last, the reverse of
    // this method's own order. All four are plain char pointers, so the compiler would not notice
    // a swap.
    return m_str.replaceAllOccurancesBetweenUtf8(find.getUtf8(), replacement.getUtf8(), beginMark.getUtf8(),
                                                 endMark.getUtf8());
}

bool ClsStringBuilder::ReplaceFirst(XString& find, XString& replacement) {
    CritSecExitor cs(this);
    return m_str.replaceFirstOccuranceUtf8(find.getUtf8(), replacement.getUtf8(), false);
}

bool ClsStringBuilder::ReplaceAfterFinal(XString& marker, XString& replacement) {
    CritSecExitor cs(this);
    return m_str.replaceAfterFinalUtf8(marker.getUtf8(), replacement.getUtf8());
}

bool ClsStringBuilder::ReplaceAllBetween(XString& beginMark, XString& endMark, XString& replacement,
                                         bool replaceMarks) {
    CritSecExitor cs(this);
    return m_str.replaceAllBetweenUtf8(beginMark.getUtf8(), endMark.getUtf8(), replacement.getUtf8(), replaceMarks);
}

// ---- Removing and cutting ----

bool ClsStringBuilder::RemoveBefore(XString& marker) {
    CritSecExitor cs(this);
    const char* m = marker.getUtf8();
    // An empty or absent marker ends the call before the writable form of the text is requested,
    // so a false return from here means nothing was changed.
    if (!*m || !m_str.getUtf8Sb().containsSubstring(m)) return false;
    return m_str.getUtf8Sb_rw().removeBefore(m, true);
}

bool ClsStringBuilder::RemoveAfterFinal(XString& marker) {
    CritSecExitor cs(this);
    const char* m = marker.getUtf8();
    if (!*m || !m_str.getUtf8Sb().containsSubstring(m)) return false;
    StringBuffer after;
    // The cut is a side effect of the extraction: the true flag removes the piece from the text,
    // and the copy delivered in after is simply dropped.
    return m_str.getUtf8Sb_rw().getAfterFinal(m, true, after);
}

bool ClsStringBuilder::RemoveCharsAt(int start, int count) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveCharsAt");
    // The result is true whatever the range was, as it is in Shorten. A caller that must know
    // whether something was cut has to compare get_Length before and after.
    m_str.removeChunk(start, count);
    logSuccessFailure(true);
    return true;
}

bool ClsStringBuilder::Shorten(int count) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Shorten");
    m_str.shortenNumChars(count);
    logSuccessFailure(true);
    return true;
}

void ClsStringBuilder::Clear() {
    CritSecExitor cs(this);
    m_str.clear();
}

void ClsStringBuilder::SecureClear() {
    CritSecExitor cs(this);
    m_str.secureClear();
    // The scratch buffer can still hold the UTF-8 of the last UTF-16 argument, so wiping m_str
    // alone would leave that text in memory. Clear does not touch this buffer.
    m_scratch.secureClear();
}

// ---- Reading parts ----

bool ClsStringBuilder::GetAsString(XString& out) {
    CritSecExitor cs(this);
    if (&out == &m_str) return true;
    return out.copyFromX(m_str);
}

bool ClsStringBuilder::GetBefore(XString& marker, bool removeFlag, XString& out) {
    CritSecExitor cs(this);
    StringBuffer piece;
    // Removal changes the buffer and so needs the writable accessor; a plain read goes through the
    // other one.
    StringBuffer& text = removeFlag ? m_str.getUtf8Sb_rw() : m_str.getUtf8Sb();
    text.getBefore(marker.getUtf8(), removeFlag, piece);
    // Set last, after the marker has been used, so marker and out may be the same object. The true
    // result does not tell whether the marker was present; GetBetween does report that.
    out.setFromSbUtf8(piece);
    return true;
}

bool ClsStringBuilder::GetAfterFinal(XString& marker, bool removeFlag, XString& out) {
    CritSecExitor cs(this);
    StringBuffer piece;
    StringBuffer& text = removeFlag ? m_str.getUtf8Sb_rw() : m_str.getUtf8Sb();
    text.getAfterFinal(marker.getUtf8(), removeFlag, piece);
    out.setFromSbUtf8(piece);
    return true;
}

bool ClsStringBuilder::GetBetween(XString& beginMark, XString& endMark, XString& out) {
    CritSecExitor cs(this);
    StringBuffer piece;
    const bool found = m_str.getUtf8Sb().getBetween(beginMark.getUtf8(), endMark.getUtf8(), piece);
    // Cleared only after the search, since out may be the same object as one of the marks. When
    // the marks are not found, the caller gets an empty out rather than its old text.
    out.clear();
    return found && out.setFromSbUtf8(piece);
}

bool ClsStringBuilder::GetAfterBetween(XString& searchAfter, XString& beginMark, XString& endMark, XString& out) {
    CritSecExitor cs(this);
    return m_str.getDelimited(searchAfter.getUtf8(), beginMark.getUtf8(), endMark.getUtf8(), out);
}

bool ClsStringBuilder::GetRange(int start, int count, bool removeFlag, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRange");
    if (removeFlag) {
        out.clear();
        m_str.extractChunk(start, count, out);
    } else {
        m_str.getSubstring(start, count, out);
    }
    logSuccessFailure(true);
    return true;
}

bool ClsStringBuilder::GetNth(int index, XString& delimiter, bool inQuotes, bool escBackslash, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (index < 0 || index > kMaxGetFieldIndex || m_str.isEmpty()) return false;
    FieldDelimiter delim(delimiter);
    // A working copy, because standIn alters the text it is given and a read must leave the
    // content alone.
    StringBuffer text(m_str.getUtf8Sb());
    // The splitter below separates fields at a single byte. The delimiter is therefore represented
    // by delim.byte() while splitting, and restore undoes this in the extracted field before it is
    // handed out.
    if (!delim.standIn(text, nullptr)) return false;
    StringBuffer field;
    if (!text.getNthDelimited(static_cast<unsigned>(index), delim.byte(), inQuotes, escBackslash, field)) return false;
    delim.restore(field);
    return out.setFromSbUtf8(field);
}

bool ClsStringBuilder::SetNth(int index, XString& value, XString& delimiter, bool inQuotes, bool escBackslash) {
    CritSecExitor cs(this);
    if (index < 0 || index > kMaxSetFieldIndex) return false;
    FieldDelimiter delim(delimiter);
    // Text and value are both edited as copies, and the content is replaced only by the last line,
    // so each failure on the way leaves it unchanged.
    StringBuffer text(m_str.getUtf8Sb());
    StringBuffer field(value.getUtf8Sb());
    // The new value takes part in the substitution because it becomes part of text, and the
    // restore below runs over the whole of it.
    if (!delim.standIn(text, &field)) return false;
    if (!text.setNthDelimited(static_cast<unsigned>(index), delim.byte(), inQuotes, escBackslash, field)) return false;
    delim.restore(text);
    return m_str.takeFromUtf8Sb(text);
}

bool ClsStringBuilder::LastNLines(int count, bool crlf, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    const StringBuffer& text = m_str.getUtf8Sb();
    const unsigned size = text.getSize();
    // Asking for no lines, or for lines of an empty text, is a success with an empty out.
    if (count <= 0 || size == 0) return true;
    // Each LF, a final one included, ends a line: the piece starts after the
    // count-th LF from the end, or is the whole text.
    const char* p = text.getString();
    unsigned start = 0;
    int seen = 0;
    // For "a\nb\nc" and count 2, the LFs at indexes 3 and 1 are counted, start becomes 2 and the
    // piece is "b\nc". With a final LF, "a\nb\nc\n", the LFs at 5 and 3 are counted, start is 4
    // and the piece is "c\n".
    for (unsigned i = size; i > 0; --i) {
        if (p[i - 1] == '\n' && ++seen == count) {
            start = i;
            break;
        }
    }
    StringBuffer piece;
    if (!piece.appendN(p + start, size - start)) return false;
    // Line ends are converted in the piece alone, so the content keeps its own. A text with mixed
    // line ends comes out uniform.
    if (crlf)
        piece.toCRLF();
    else
        piece.toLF();
    return out.takeFromUtf8Sb(piece);
}

// ---- Tests ----

bool ClsStringBuilder::Contains(XString& text, bool caseSensitive) {
    CritSecExitor cs(this);
    return caseSensitive ? m_str.containsSubstringUtf8(text.getUtf8())
                         : m_str.containsSubstringNoCaseUtf8(text.getUtf8());
}

bool ClsStringBuilder::ContainsWord(XString& word, bool caseSensitive) {
    CritSecExitor cs(this);
    return m_str.containsWord(word, caseSensitive, 1252);
}

bool ClsStringBuilder::ContentsEqual(XString& text, bool caseSensitive) {
    CritSecExitor cs(this);
    return caseSensitive ? m_str.equalsUtf8(text.getUtf8()) : m_str.equalsIgnoreCaseUtf8(text.getUtf8());
}

bool ClsStringBuilder::ContentsEqualSb(ClsStringBuilder& other, bool caseSensitive) {
    CritSecExitor cs(this);
    if (&other == this) return true;
    // ContentsEqual takes the lock again while it is held here, which depends on the lock being
    // re-enterable by the same thread.
    return ContentsEqual(other.m_str, caseSensitive);
}

bool ClsStringBuilder::StartsWith(XString& text, bool caseSensitive) {
    CritSecExitor cs(this);
    // The engine's flag means "ignore case", the opposite of the parameter, hence the negation
    // here and in EndsWith.
    return m_str.beginsWithUtf8(text.getUtf8(), !caseSensitive);
}

bool ClsStringBuilder::EndsWith(XString& text, bool caseSensitive) {
    CritSecExitor cs(this);
    return m_str.endsWithUtf8(text.getUtf8(), !caseSensitive);
}

// ---- Converting in place ----

bool ClsStringBuilder::ToCRLF() {
    CritSecExitor cs(this);
    m_str.toCRLF();
    return true;
}

bool ClsStringBuilder::ToLF() {
    CritSecExitor cs(this);
    m_str.toLF();
    return true;
}

bool ClsStringBuilder::ToLowercase() {
    CritSecExitor cs(this);
    m_str.toLowerCase();
    return true;
}

bool ClsStringBuilder::ToUppercase() {
    CritSecExitor cs(this);
    m_str.toUpperCase();
    return true;
}

bool ClsStringBuilder::Trim() {
    CritSecExitor cs(this);
    m_str.trim2();
    return true;
}

bool ClsStringBuilder::TrimInsideSpaces() {
    CritSecExitor cs(this);
    m_str.trimInsideSpaces();
    return true;
}

bool ClsStringBuilder::EntityDecode() {
    CritSecExitor cs(this);
    // One pass over every kind of reference, so "&amp;lt;" stays "&lt;".
    m_str.getUtf8Sb_rw().decodeAllXmlSpecialUtf8();
    return true;
}

bool ClsStringBuilder::RemoveAccents() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RemoveAccents");
    m_str.replaceEuroAccented();
    return true;
}

bool ClsStringBuilder::PunyEncode() {
    CritSecExitor cs(this);
    XString encoded;
    // Details of a failure go to a log that discards them; the caller learns of it only through
    // the false result.
    LogNull quiet;
    return _lvPunyCode::punyEncode(m_str, encoded, quiet) && m_str.copyFromX(encoded);
}

bool ClsStringBuilder::PunyDecode() {
    CritSecExitor cs(this);
    XString decoded;
    LogNull quiet;
    return _lvPunyCode::punyDecode(m_str, decoded, quiet) && m_str.copyFromX(decoded);
}

void ClsStringBuilder::Obfuscate() {
    CritSecExitor cs(this);
    if (!m_str.isEmpty()) m_str.obfus();
}

void ClsStringBuilder::Unobfuscate() {
    CritSecExitor cs(this);
    if (!m_str.isEmpty()) m_str.unobfus();
}

// ---- Encoding, decoding and hashing ----

bool ClsStringBuilder::Encode(XString& encoding, XString& charset) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Encode");
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    // The content is the input of the conversion, so the output needs an object of its own until
    // the encoding is complete.
    XString encoded;
    LogNull quiet;
    if (!enc.encodeString(m_str, charset, false, encoded, quiet)) return false;
    return m_str.copyFromX(encoded);
}

bool ClsStringBuilder::GetEncoded(XString& encoding, XString& charset, XString& out) {
    CritSecExitor cs(this);
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    LogNull quiet;
    return enc.encodeString(m_str, charset, false, out, quiet);
}

bool ClsStringBuilder::Decode(XString& encoding, XString& charset) {
    CritSecExitor cs(this);
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    XString decoded;
    LogNull quiet;
    if (!enc.decodeString(m_str, charset, false, decoded, quiet)) return false;
    return m_str.copyFromX(decoded);
}

bool ClsStringBuilder::GetDecoded(XString& encoding, DataBuffer& out) {
    CritSecExitor cs(this);
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    LogNull quiet;
    // Bytes from an earlier call must not survive in out, whatever the decoding returns.
    out.clear();
    return enc.decodeBinary(m_str, out, false, quiet);
}

bool ClsStringBuilder::DecodeAndAppend(XString& value, XString& encoding, XString& charset) {
    CritSecExitor cs(this);
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    XString decoded;
    LogNull quiet;
    // Decoding goes into a local first, so a value that cannot be decoded adds nothing to the
    // content.
    return enc.decodeString(value, charset, false, decoded, quiet) && appendText(decoded);
}

bool ClsStringBuilder::GetHash(XString& algorithm, XString& encoding, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetHash");
    out.clear();
    DataBuffer bytes;
    // The digest covers bytes, not characters, so the charset decides the result: "é" is hashed as
    // C3 A9 in UTF-8 but as E9 in windows-1252.
    if (!m_str.getConverted(charset.getUtf8(), bytes)) {
        m_log.LogError("Cannot get string in the charset byte representation");
        m_log.LogData("charset", charset.getUtf8());
        return false;
    }
    return ComponentDigest::encodedDigest(bytes.getData2(), bytes.getSize(), algorithm, encoding, out, m_log);
}

// ---- Files ----

bool ClsStringBuilder::LoadFile(XString& path, XString& charset) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadFile");
    if (m_str.readFile(path.getUtf8(), charset.getUtf8(), &m_log)) return true;
    // A failed load does not keep the previous content: the builder ends up empty, not half
    // filled.
    m_str.clear();
    return false;
}

bool ClsStringBuilder::fileBytes(XString& charset, bool emitBom, DataBuffer& out) {
    const char* name = charset.getUtf8();
    bool complete;
    // The name "ansi" is resolved to a code page instead of being passed on as a charset name.
    // This branch comes first, so emitBom has no effect for it.
    if (lvStrEqualsIgnoreCase(name, "ansi"))
        complete = m_str.getConverted_cp(XString::charsetToCodePage(charset), out);
    else if (emitBom)
        complete = m_str.getConvertedWithPreamble(name, out);
    else
        complete = m_str.getConverted(name, out);
    if (complete) return true;
    // Writing the rest would lose characters and report success.
    m_log.LogError("The text cannot be represented in the charset.");
    m_log.LogData("charset", name);
    return false;
}

bool ClsStringBuilder::WriteFile(XString& path, XString& charset, bool emitBom) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "WriteFile");
    DataBuffer bytes;
    // The bytes are complete before the file is opened for writing, so a text that does not fit
    // the charset leaves an existing file as it was.
    if (!fileBytes(charset, emitBom, bytes)) return false;
    return FileSys::writeFileUtf8(path.getUtf8(), bytes, m_log);
}

bool ClsStringBuilder::WriteFileIfModified(XString& path, XString& charset, bool emitBom) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "WriteFileIfModified");
    DataBuffer bytes;
    if (!fileBytes(charset, emitBom, bytes)) return false;
    bool sized = false;
    const int64_t size = FileSys::fileSizeUtf8_64(path.getUtf8(), nullptr, sized);
    // Comparing sizes first spares reading a file that must differ anyway. The size includes the
    // preamble: "abc" in UTF-8 is 3 bytes without and 6 with it, so a file lacking the requested
    // preamble counts as modified.
    if (sized && size == static_cast<int64_t>(bytes.getSize())) {
        DataBuffer current;
        // Only a full read with equal bytes skips the write. If the file cannot be read or its
        // size is not known, control falls through to the ordinary write.
        if (DataBufferFile::loadFileUtf8(current, path.getUtf8(), nullptr) && current.equals(bytes)) return true;
    }
    return FileSys::writeFileUtf8(path.getUtf8(), bytes, m_log);
}
