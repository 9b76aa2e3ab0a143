/*
 * Keeps an ordered list of UTF-8 strings beside a set of their fingerprints, and moves the list to
 * and from text, files and base64. The usual add applies the trim and line-ending settings through
 * prepare, then enters addPrepared, which checks and updates the set before storing the buffer;
 * ReplaceAt rewrites a buffer in place and appendMime stores one untouched. Removal takes the
 * fingerprint out before the buffer is deleted, because list and set must keep describing the same
 * strings. Operations nest under the object's lock, so it has to be re-entrant.
 */
#include "util/ClsStringArray.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/StringSeen.h"
#include "core/XString.h"
#include "core/lvStr.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/OutputFile.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/XStringArrays.h"
#include "text/lvCharset.h"

namespace {

// Default size of the seen-set, and also the limit above which prepareAll and loadLines size the
// set by the number of strings.
constexpr int kSeenBuckets = 521;
// Loading more lines than the default bucket count into an empty array
// sizes the seen-set to the line count plus this.
constexpr int kSeenHeadroom = 100;

// Parts made by a split, deleted with the list unless taken out of it.
class OwnedParts : public ExtPtrArraySb {
public:
    OwnedParts() { setOwnsObjects(true); }
};

}  // namespace

ClsStringArray* ClsStringArray::createNewCls() { return new (std::nothrow) ClsStringArray(); }

// A new array accepts duplicates, leaves surrounding whitespace alone and uses CRLF. The seen-set
// waits for ensureSeen.
ClsStringArray::ClsStringArray() : m_raw(false), m_unique(false), m_trim(false), m_crlf(true), m_seen(nullptr) {
    setClassNumber(kClassNumber);
}

ClsStringArray::~ClsStringArray() {
    m_strings.removeAllSbs();
    delete m_seen;
}

bool ClsStringArray::_toString(XString& out) {
    CritSecExitor cs(this);
    StringBuffer text;
    return textOfAll(text) && out.setFromSbUtf8(text);
}

// ---- Preparing and the common add path ----

void ClsStringArray::prepare(StringBuffer& sb) const {
    // Raw mode comes first because those strings must keep their exact bytes. With Trim and Crlf
    // both set, "  a\nb " becomes "a\r\nb".
    if (m_raw) return;
    if (get_Trim()) sb.trim2();
    if (get_Crlf())
        sb.toCRLF();
    else
        sb.toLF();
}

// Applies changed settings to the strings already stored, then rebuilds the seen-set from the new
// texts.
void ClsStringArray::prepareAll() {
    CritSecExitor cs(this);
    if (m_raw) return;
    const int n = m_strings.getSize();
    for (int i = 0; i < n; ++i)
        if (StringBuffer* sb = m_strings.sbAt(i)) prepare(*sb);
    // The fingerprints were taken of the old texts; without new ones
    // Contains and Unique would miss every string that changed.
    if (!m_seen) return;
    // 600 strings get 700 buckets, while 521 or fewer get 521. The old set stays in place until
    // the new one is filled.
    StringSeen* fresh = StringSeen::createNewObject(n > kSeenBuckets ? n + kSeenHeadroom : kSeenBuckets);
    if (!fresh) return;
    for (int i = 0; i < n; ++i)
        if (const StringBuffer* sb = m_strings.sbAt(i)) fresh->addSeen(*sb);
    delete m_seen;
    m_seen = fresh;
}

// Prepares the stored buffer itself, not a copy, so a read can change the text held in the list.
// Pop and LastString pass -1 for an empty array and rely on getting null back.
StringBuffer* ClsStringArray::preparedAt(int index) {
    StringBuffer* sb = m_strings.sbAt(index);
    if (sb) prepare(*sb);
    return sb;
}

// numBuckets counts only when there is no set yet; an existing one keeps its size. That is why
// loadLines deletes the set before asking for a larger one.
bool ClsStringArray::ensureSeen(int numBuckets) {
    if (!m_seen) m_seen = StringSeen::createNewObject(numBuckets);
    return m_seen != nullptr;
}

// sb must already be prepared, because the fingerprint is taken of its bytes as they stand. The
// caller must not touch sb afterwards, even on success, since a refused duplicate is deleted and
// still returns true.
bool ClsStringArray::addPrepared(StringBuffer* sb, int index) {
    if (!sb) return false;
    if (!ensureSeen(kSeenBuckets)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    if (get_Unique() && m_seen->alreadySeen(*sb)) {
        StringBuffer::deleteSb(sb);
        return true;
    }
    // Recorded whether or not Unique is on, so that Contains works and a later switch to Unique
    // recognises the strings already here.
    const bool newPrint = m_seen->addSeen(*sb);
    // With three strings, 0 to 2 insert before that string, while -1, 3 and anything larger
    // append. Index 0 of an empty array appends as well.
    const bool stored =
        index < 0 || index >= m_strings.getSize() ? m_strings.appendSb(sb) : m_strings.insertAt(index, sb);
    if (stored) return true;
    // Undone only if this call added the fingerprint. Otherwise it belongs to an equal string that
    // is still stored, and Contains would stop finding that one.
    if (newPrint) m_seen->removeSeen(*sb);
    StringBuffer::deleteSb(sb);
    return false;
}

// The settings are applied to the new copy, so the caller's text stays as it was.
bool ClsStringArray::addCopy(const char* text, unsigned n, int index) {
    StringBuffer* sb = StringBuffer::createNewSB_exact(text, n);
    if (!sb) return false;
    prepare(*sb);
    return addPrepared(sb, index);
}

bool ClsStringArray::addText(XString& str, int index) {
    const StringBuffer& utf8 = str.getUtf8Sb();
    return addCopy(utf8.getString(), utf8.getSize(), index);
}

bool ClsStringArray::appendParts(ExtPtrArraySb& parts, bool keepEmpty) {
    CritSecExitor cs(this);
    const int n = parts.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* part = parts.sbAt(i);
        // Emptiness is judged before preparing, so without keepEmpty a part made of spaces still
        // counts as non-empty and, with Trim set, is added as an empty string.
        if (!part || (!keepEmpty && part->getSize() == 0)) continue;
        // The slot is cleared before the buffer is handed over, because addPrepared may delete it;
        // a list that owns its parts would then delete it a second time.
        parts.zeroAt(i);
        prepare(*part);
        if (!addPrepared(part, -1)) return false;
    }
    return true;
}

// Must be called while sb still holds the text that was fingerprinted, so before the buffer is
// changed or deleted.
void ClsStringArray::forget(const StringBuffer& sb) {
    if (m_seen) m_seen->removeSeen(sb);
}

// ---- Properties ----

int ClsStringArray::get_Count() {
    CritSecExitor cs(this);
    return m_strings.getSize();
}

// exchange returns the previous value, so the strings are reworked only on a real change.
// Switching Trim off does not bring back whitespace that was already removed.
void ClsStringArray::put_Trim(bool trim) {
    if (m_trim.exchange(trim) != trim) prepareAll();
}

void ClsStringArray::put_Crlf(bool crlf) {
    if (m_crlf.exchange(crlf) != crlf) prepareAll();
}

// ---- Adding ----

bool ClsStringArray::Append(XString& str) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Append");
    return addText(str, -1);
}

void ClsStringArray::InsertAt(int index, XString& str) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "InsertAt");
    addText(str, index);
}

void ClsStringArray::Prepend(XString& str) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Prepend");
    addText(str, 0);
}

void ClsStringArray::ReplaceAt(int index, XString& str) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ReplaceAt");
    StringBuffer* sb = m_strings.sbAt(index);
    // With no string at index this becomes an add: a negative index or one past the end puts str
    // last.
    if (!sb) {
        addText(str, index);
        return;
    }
    // The old fingerprint goes while the old text is still there, and the new one is taken after
    // prepare so that it matches the bytes being kept.
    forget(*sb);
    sb->setString(str.getUtf8Sb());
    prepare(*sb);
    if (ensureSeen(kSeenBuckets)) m_seen->addSeen(*sb);
}

void ClsStringArray::Union(ClsStringArray& other) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Union");
    // Another thread may release the other array meanwhile.
    RefCountedObjectOwner hold(&other);
    CritSecExitor csOther(&other);
    // Counted first, so a union with itself doubles the array once.
    const int n = other.m_strings.getSize();
    // The other array keeps its buffers and copies are added here, under this array's Trim,
    // line-ending and Unique settings rather than the other's.
    for (int i = 0; i < n; ++i) {
        const StringBuffer* sb = other.m_strings.sbAt(i);
        if (sb && !addCopy(sb->getString(), sb->getSize(), -1)) {
            m_log.LogError("Failed to add string");
            return;
        }
    }
}

void ClsStringArray::SplitAndAppend(XString& text, XString& boundary) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SplitAndAppend");
    const StringBuffer& mark = boundary.getUtf8Sb();
    if (mark.getSize() == 0) {
        m_log.LogError("The boundary is empty: the text cannot be split by it.");
        return;
    }
    OwnedParts parts;
    // Splitting "a,,b" by "," appends "a" and "b"; the empty piece is left out. Parts not taken
    // over are freed with the list.
    if (!text.getUtf8Sb().splitUsingBoundary(mark, parts, 0) || !appendParts(parts, false))
        m_log.LogError("Failed to add string");
}

void ClsStringArray::LoadFromText(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFromText");
    logSuccessFailure(loadLines(text.getUtf8Sb(), m_log));
}

// Reads the form Serialize writes: "YQ==,Yg==" appends "a" and "b". The decoded strings are
// prepared like any other add, so they follow this array's own settings.
bool ClsStringArray::AppendSerialized(XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendSerialized");
    const StringBuffer& serialized = text.getUtf8Sb();
    if (serialized.getSize() == 0) return true;
    OwnedParts pieces;
    if (!serialized.split(pieces, ',', false, false)) {
        m_log.LogError("Failed to split the serialized text.");
        return true;
    }
    const int n = pieces.getSize();
    for (int i = 0; i < n; ++i) {
        const StringBuffer* piece = pieces.sbAt(i);
        StringBuffer* decoded = StringBuffer::createNewSB();
        if (!piece || !decoded || !ContentCoding::appendBase64(*decoded, piece->getString())) {
            StringBuffer::deleteSb(decoded);
            m_log.LogError("Failed to add string");
            return true;
        }
        prepare(*decoded);
        // addPrepared owns decoded from here on and deletes it on failure, so this branch must not
        // delete it again as the one above does.
        if (!addPrepared(decoded, -1)) {
            m_log.LogError("Failed to add string");
            return true;
        }
    }
    return true;
}

bool ClsStringArray::LoadFromFile(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadFromFile");
    m_log.LogDataX("path", path);
    const bool ok = loadFileBytes(path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsStringArray::LoadFromFile2(XString& path, XString& charset) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadFromFile2");
    m_log.LogDataX("path", path);
    m_log.LogDataX("charset", charset);
    XString text;
    // The caller names the charset here, whereas LoadFromFile decides by the first bytes of the
    // file.
    const bool ok = text.readFile(path.getUtf8(), charset.getUtf8(), &m_log) && loadLines(text.getUtf8Sb(), m_log);
    logSuccessFailure(ok);
    return ok;
}

// Adds one string per line to what the array already holds; nothing is cleared first. Works on a
// copy because the text is edited before the split.
bool ClsStringArray::loadLines(const StringBuffer& text, LogBase& log) {
    StringBuffer lines;
    if (!lines.append(text)) {
        log.LogError("Out of memory for the text.");
        return false;
    }
    // With the CRs gone, CRLF and LF texts split alike. Only one final line feed is dropped, so
    // "a\r\nb\r\n" gives two lines, while "a\n\n" gives "a" and an empty line.
    lines.removeCharOccurances('\r');
    if (lines.lastChar() == '\n') lines.shorten(1);
    OwnedParts parts;
    if (!lines.split(parts, '\n', false, false)) {
        log.LogError("Failed to split the text into lines.");
        return false;
    }
    const int n = parts.getSize();
    // The set may be replaced only while the list is empty, as the fingerprints of stored strings
    // would be lost otherwise. Loading 1000 lines this way makes 1100 buckets.
    if (m_strings.getSize() == 0 && n > kSeenBuckets) {
        delete m_seen;
        m_seen = nullptr;
        if (!ensureSeen(n + kSeenHeadroom)) {
            log.LogError("checkCreateSeen failed. (internal error)");
            return false;
        }
    }
    // Blank lines are lines of the text, so empty parts are kept here, unlike in SplitAndAppend.
    if (appendParts(parts, true)) return true;
    log.LogError("Failed to add string");
    return false;
}

bool ClsStringArray::loadFileBytes(const char* path, LogBase& log) {
    DataBuffer bytes;
    if (!DataBufferFile::loadFileUtf8(bytes, path, &log)) return false;
    const unsigned char* p = bytes.getData2();
    const unsigned n = bytes.getSize();
    StringBuffer text;
    // The length is tested ahead of the bytes, so an empty or one-byte file is not read past its
    // end. FF FE marks little-endian UTF-16 and FE FF big-endian.
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        DataBuffer utf8;
        EncodingConvert ec;
        // 1200 and 1201 are the code pages of little-endian and big-endian UTF-16, and 65001 is
        // UTF-8. The two mark bytes are skipped so that they do not end up in the first line.
        ec.EncConvert(p[0] == 0xFF ? 1200 : 1201, 65001, p + 2, n - 2, utf8, log);
        text.append(utf8);
    } else if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        // A file of the mark alone is an empty UTF-8 file, not three ANSI
        // characters.
        text.appendN(reinterpret_cast<const char*>(p + 3), n - 3);
    } else {
        // Without a mark the bytes are taken as ANSI text; LoadFromFile2 is the way to name
        // another charset.
        text.append(bytes);
        text.cvAnsiToUtf8(log);
    }
    return loadLines(text, log);
}

// ---- Removing ----

bool ClsStringArray::RemoveAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RemoveAt");
    return removeAt(index);
}

void ClsStringArray::Remove(XString& str) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Remove");
    removeEqual(str.getUtf8Sb());
}

bool ClsStringArray::Pop(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Pop");
    out.clear();
    const int last = m_strings.getSize() - 1;
    StringBuffer* sb = preparedAt(last);
    if (!sb) return false;
    // Copied out first, because removeAt deletes the buffer sb points to.
    out.setFromSbUtf8(*sb);
    return removeAt(last);
}

void ClsStringArray::Subtract(ClsStringArray& other) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Subtract");
    RefCountedObjectOwner hold(&other);
    CritSecExitor csOther(&other);
    if (&other == this) {
        // Every string the seen-set holds goes with all its copies; the
        // strings are taken from the end, so none is skipped.
        for (int i = m_strings.getSize() - 1; i >= 0; --i) {
            // One removeEqual can take out several strings and leave i beyond the end. With five
            // copies of "a", the pass at 4 removes them all and the passes from 3 down to 0 stop
            // here.
            if (i >= m_strings.getSize()) continue;
            const StringBuffer* sb = m_strings.sbAt(i);
            if (!sb || (m_seen && !m_seen->alreadySeen(*sb))) continue;
            // removeEqual deletes the buffer sb points to while it is still comparing, so it needs
            // a text of its own.
            const StringBuffer text(*sb);
            removeEqual(text);
        }
        return;
    }
    const int n = other.m_strings.getSize();
    for (int i = 0; i < n; ++i) {
        const StringBuffer* sb = other.m_strings.sbAt(i);
        // The set spares a scan of this list for strings it does not hold. Without a set each
        // string has to be looked for in the list itself.
        if (sb && (!m_seen || m_seen->alreadySeen(*sb))) removeEqual(*sb);
    }
}

void ClsStringArray::Clear() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Clear");
    clearSa();
}

// Goes from the end, so that removing a string does not shift an unchecked one past the index.
// text must not be a buffer of this list, because the first match would delete it in mid-loop.
void ClsStringArray::removeEqual(const StringBuffer& text) {
    for (int i = m_strings.getSize() - 1; i >= 0; --i) {
        const StringBuffer* sb = m_strings.sbAt(i);
        if (sb && sb->equals(text)) removeAt(i);
    }
}

// ---- Reading ----

bool ClsStringArray::getString(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer* sb = preparedAt(index);
    return sb && out.setFromSbUtf8(*sb);
}

bool ClsStringArray::GetString(int index, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetString");
    return getString(index, out);
}

bool ClsStringArray::StrAt(int index, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "StrAt");
    return getString(index, out);
}

bool ClsStringArray::LastString(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LastString");
    return getString(m_strings.getSize() - 1, out);
}

int ClsStringArray::GetStringLen(int index) {
    CritSecExitor cs(this);
    const StringBuffer* sb = m_strings.sbAt(index);
    if (!sb) return 0;
    // Pure ASCII takes one byte and one UTF-16 unit per character, so the byte count is the answer
    // and no conversion is needed.
    if (sb->is7bit(0)) return static_cast<int>(sb->getSize());
    XString text;
    text.setFromSbUtf8(*sb);
    // The size is in bytes, two per unit. An "é" is two bytes in UTF-8 but counts as 1, and a
    // character outside the basic plane takes four bytes and counts as 2.
    return static_cast<int>(text.getSizeUtf16() / 2);
}

bool ClsStringArray::textOfAll(StringBuffer& out) {
    const char* lineEnd = get_Crlf() ? "\r\n" : "\n";
    const int n = m_strings.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* sb = preparedAt(i);
        if (!sb) continue;
        // A string's own line ends come off before the separator goes on, so "a\r\n" followed by
        // "b" gives "a\r\nb" without a blank line between them.
        sb->trimTrailingCRLFs();
        if (!out.append(*sb) || !out.append(lineEnd)) return false;
    }
    // Takes off the separator after the last string, along with whitespace at either end of the
    // whole text.
    out.trim2();
    return true;
}

bool ClsStringArray::saveToText(XString& out, LogBase& log) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer text;
    if (textOfAll(text) && out.setFromSbUtf8(text)) return true;
    log.LogError("Out of memory for the text.");
    return false;
}

bool ClsStringArray::SaveToText(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SaveToText");
    return saveToText(out, m_log);
}

bool ClsStringArray::Serialize(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Serialize");
    out.clear();
    ContentCoding coder;
    StringBuffer text;
    StringBuffer piece;
    const int n = m_strings.getSize();
    for (int i = 0; i < n; ++i) {
        // The comma is written before the empty check, so an empty string still holds its place:
        // "a", "" and "b" give "YQ==,,Yg==".
        if (i > 0 && !text.appendChar(',')) return false;
        const StringBuffer* sb = m_strings.sbAt(i);
        if (!sb || sb->getSize() == 0) continue;
        piece.clear();
        if (!coder.encodeBase64(sb->getString(), sb->getSize(), piece)) return false;
        piece.trim2();
        if (!text.append(piece)) return false;
    }
    return out.setFromSbUtf8(text);
}

// ---- Searching and ordering ----

bool ClsStringArray::Contains(XString& str) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Contains");
    // str is compared as given, not prepared. With Crlf set, a string added as "a\nb" is stored
    // with CRLF and is not found under its original spelling.
    return containsUtf8(str.getUtf8());
}

int ClsStringArray::Find(XString& str, int startIndex) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindStr");
    return findStrUtf8(str.getUtf8(), startIndex);
}

int ClsStringArray::FindFirstMatch(XString& pattern, int startIndex) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindFirstMatch");
    const char* p = pattern.getUtf8();
    const int n = m_strings.getSize();
    // An exact-case match anywhere in the range wins over an earlier one that differs in case: for
    // "ABC", "abc" and the pattern "a*" the result is 1, not 0.
    for (bool caseSensitive : {true, false}) {
        for (int i = startIndex < 0 ? 0 : startIndex; i < n; ++i) {
            const char* s = m_strings.strAt(i);
            if (s && wildcardMatch(s, p, caseSensitive)) return i;
        }
    }
    return -1;
}

void ClsStringArray::Sort(bool ascending) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Sort");
    // The seen-set does not depend on order, so it needs no update.
    m_strings.sortSb(ascending);
}

// ---- Files ----

bool ClsStringArray::SaveNthToFile(int index, XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SaveNthToFile");
    const StringBuffer* sb = preparedAt(index);
    if (!sb) {
        m_log.LogError("Index out of range");
        m_log.LogDataLong("index", index);
        return false;
    }
    return sb->saveToFileUtf8(path.getUtf8(), m_log);
}

bool ClsStringArray::SaveToFile(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SaveToFile");
    const bool ok = writeLines(path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

// Every string is followed by a line end, the last one included, whereas SaveToText ends without
// one. Strings written before a failure are not taken back.
bool ClsStringArray::writeLines(const char* path, LogBase& log) {
    StringBuffer dir;
    if (!DirAutoCreate::ensureFileUtf8(path, dir, log)) return false;
    std::unique_ptr<OutputFile> file(OutputFile::createFileUtf8(path, log));
    if (!file) return false;
    const char* lineEnd = get_Crlf() ? "\r\n" : "\n";
    const int n = m_strings.getSize();
    for (int i = 0; i < n; ++i) {
        const StringBuffer* sb = preparedAt(i);
        if (!sb) continue;
        if (!file->writeBytesPM(sb->getString(), sb->getSize(), nullptr, log) ||
            !file->writeStringPM(lineEnd, nullptr, log)) {
            log.LogError("Failed to write string entry.");
            return false;
        }
    }
    return true;
}

// The charset is checked and the whole text converted before the file is written, so a failure in
// either leaves an existing file as it was.
bool ClsStringArray::SaveToFile2(XString& path, XString& charset) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SaveToFile2");
    _lvCharset cs2;
    cs2.setByName(charset.getUtf8());
    if (cs2.getCodePage() <= 0) {
        m_log.LogError("Unknown charset");
        m_log.LogDataX("charset", charset);
        return false;
    }
    XString text;
    DataBuffer bytes;
    if (!saveToText(text, m_log)) return false;
    if (!ClsBase::xstringToDb_cp(cs2.getCodePage(), cs2.getBomChoice() == _lvCharset::kBomWrite, text, bytes, m_log)) {
        // Writing the rest would lose characters and report success.
        m_log.LogError("The text cannot be represented in the charset.");
        m_log.LogDataX("charset", charset);
        return false;
    }
    return FileSys::writeFileUtf8(path.getUtf8(), bytes, m_log);
}

// ---- Internal operations ----

bool ClsStringArray::appendUtf8(const char* text) {
    return text && appendUtf8N(text, static_cast<unsigned>(strlen(text)));
}

bool ClsStringArray::appendUtf8N(const char* text, unsigned n) {
    if (!text) return false;
    CritSecExitor cs(this);
    return addCopy(text, n, -1);
}

bool ClsStringArray::appendAnsi(const char* text) {
    if (!text) return false;
    StringBuffer* sb = StringBuffer::createNewSB(text);
    if (!sb) return false;
    LogNull quiet;
    // The buffer is still private to this call, so it is converted without the lock; takeSbUtf8
    // takes the lock for the actual add.
    sb->cvAnsiToUtf8(quiet);
    return takeSbUtf8(sb);
}

bool ClsStringArray::takeSbUtf8(StringBuffer* sb) {
    if (!sb) return false;
    CritSecExitor cs(this);
    prepare(*sb);
    return addPrepared(sb, -1);
}

// Copies the strings and leaves list unchanged, in contrast to appendParts, which moves the
// buffers. Those added before a failure stay.
bool ClsStringArray::appendPtrArray(const ExtPtrArraySb& list) {
    CritSecExitor cs(this);
    const int n = list.getSize();
    for (int i = 0; i < n; ++i) {
        const StringBuffer* sb = list.sbAt(i);
        if (sb && !addCopy(sb->getString(), sb->getSize(), -1)) return false;
    }
    return true;
}

bool ClsStringArray::appendMime(StringBuffer* sb) {
    if (!sb) return false;
    CritSecExitor cs(this);
    // Set before the store, so that no later read rewrites the bytes. It applies to the whole
    // array: strings added earlier are no longer prepared either.
    m_raw = true;
    put_Unique(false);
    if (m_strings.appendSb(sb)) return true;
    StringBuffer::deleteSb(sb);
    return false;
}

bool ClsStringArray::loadFromSbUtf8(const StringBuffer& text, LogBase& log) {
    CritSecExitor cs(this);
    return loadLines(text, log);
}

bool ClsStringArray::loadFromFileUtf8(const char* path, LogBase& log) {
    CritSecExitor cs(this);
    return loadFileBytes(path, log);
}

const char* ClsStringArray::getStringUtf8(int index) {
    CritSecExitor cs(this);
    return m_strings.strAt(index);
}

// Gives out the stored buffer itself, still owned by the array. A caller that edits its text
// leaves the seen-set describing the old one.
StringBuffer* ClsStringArray::GetSb(int index) {
    CritSecExitor cs(this);
    return m_strings.sbAt(index);
}

bool ClsStringArray::getToSbUtf8(int index, StringBuffer& out) {
    CritSecExitor cs(this);
    const StringBuffer* sb = m_strings.sbAt(index);
    return sb && out.append(*sb);
}

int ClsStringArray::findStrUtf8(const char* text, int startIndex) {
    if (!text) return -1;
    CritSecExitor cs(this);
    const int n = m_strings.getSize();
    // A negative start searches from the first string; a start beyond the end skips the loop and
    // gives -1.
    for (int i = startIndex < 0 ? 0 : startIndex; i < n; ++i) {
        const char* s = m_strings.strAt(i);
        if (s && strcmp(s, text) == 0) return i;
    }
    return -1;
}

bool ClsStringArray::containsUtf8(const char* text) {
    if (!text) return false;
    CritSecExitor cs(this);
    // There is no set while nothing has gone through the usual add path, for instance when
    // appendMime alone filled the array, so the list is scanned instead.
    if (!m_seen) return m_strings.containsString(text);
    return m_seen->alreadySeenStr(text);
}

void ClsStringArray::removeUtf8(const char* text) {
    if (!text) return;
    CritSecExitor cs(this);
    removeEqual(StringBuffer(text));
}

bool ClsStringArray::removeAt(int index) {
    CritSecExitor cs(this);
    StringBuffer* sb = m_strings.sbAt(index);
    if (!sb) return false;
    // The fingerprint is computed from the buffer, so it has to go before the delete. Taking the
    // slot out of the list does not free the buffer; deleteSb does.
    forget(*sb);
    m_strings.removeAt(index);
    StringBuffer::deleteSb(sb);
    return true;
}

void ClsStringArray::clearSa() {
    CritSecExitor cs(this);
    m_strings.removeAllSbs();
    // The set goes with the strings, or Unique would refuse texts that are no longer here. The
    // next add makes a new one; the settings, raw mode included, stay as they are.
    delete m_seen;
    m_seen = nullptr;
}

bool ClsStringArray::findSubstring(const char* text, bool caseSensitive, StringBuffer& out) {
    if (!text) return false;
    CritSecExitor cs(this);
    const int n = m_strings.getSize();
    for (int i = 0; i < n; ++i) {
        const char* s = m_strings.strAt(i);
        // Looks for the stored string inside text, not the reverse: a stored "cat" is found in
        // "concatenate". With several candidates the list order decides, not the position in text.
        if (s && (caseSensitive ? strstr(text, s) : stristr(text, s))) return out.append(s);
    }
    return false;
}

bool ClsStringArray::toDelimitedString(const char* delimiter, XString& out) {
    CritSecExitor cs(this);
    return sbArrayJoinX(m_strings, delimiter, out);
}
