// Uu: decoding uuencoded files, one or several in a text.
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/lvNum.h"
#include "core/lvStr.h"
#include "core/LogBase.h"
#include "platform/lvStdio.h"
#include "text/OutputBlock.h"
#include "text/Uu.h"

namespace {

inline unsigned uuValue(unsigned char c) { return (c - 0x20u) & 0x3Fu; }

// One line of the text: from p up to the next LF (or the end), with its CR
// characters removed.
class LineReader {
public:
    explicit LineReader(const char* text) : m_next(text) {}

    bool next(StringBuffer& line) {
        if (!m_next || !*m_next) return false;
        const char* lf = strchr(m_next, '\n');
        const char* end = lf ? lf : m_next + strlen(m_next);
        line.clear();
        for (const char* p = m_next; p < end;) {
            const char* cr = static_cast<const char*>(memchr(p, '\r', static_cast<size_t>(end - p)));
            const char* stop = cr ? cr : end;
            line.appendN(p, static_cast<unsigned>(stop - p));
            p = cr ? cr + 1 : end;
        }
        m_next = lf ? lf + 1 : end;
        return true;
    }

private:
    const char* m_next;
};

// Reads lines up to the first that starts with "begin " (any case); false
// when there is none. The reader then stands on the line after it.
bool findHeader(LineReader& lines, StringBuffer& header) {
    while (lines.next(header))
        if (header.beginsWithIgnoreCase("begin ")) return true;
    return false;
}

// The file name of a header line: the text after the mode, inner and
// trailing spaces included; false when the separators are missing.
bool headerFileName(const StringBuffer& header, StringBuffer& name) {
    const char* s = header.getString();
    const char* p = lvStrChr2(s, ' ', '\t');
    if (!p) return false;
    while (*p == ' ' || *p == '\t') ++p;
    p = lvStrChr2(p, ' ', '\t');
    if (!p) return false;
    while (*p == ' ' || *p == '\t') ++p;
    name.clear();
    name.append(p);
    return true;
}

// A name taken from outside input is only ever a file's own name: no
// directories, no drive, no "." or "..".
void keepBaseName(StringBuffer& name) {
    const char* s = name.getString();
    const char* base = s;
    for (const char* p = s; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
    StringBuffer trimmed(base);
    trimmed.trim2();
    if (trimmed.getSize() == 0 || trimmed.equals(".") || trimmed.equals("..")) {
        name.setString("file.dat");
    } else if (base != s) {
        StringBuffer kept(base);
        name.setString(kept);
    }
}

// Decodes data lines until a line of length 0, an "end" line when
// stopAtEnd is set, or the end of the text. A line shorter than its length
// character announces has lost trailing blanks in transport: the missing
// characters read as 0.
void decodeDataLines(LineReader& lines, bool stopAtEnd, DataBuffer& out) {
    OutputBlock<200> block(out);
    StringBuffer line;
    while (lines.next(line)) {
        if (line.getSize() == 0) break;
        if (stopAtEnd && line.beginsWith("end")) break;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(line.getString());
        const unsigned length = line.getSize();
        const unsigned n = uuValue(p[0]);
        if (n == 0) break;
        auto at = [&](unsigned i) { return i < length ? uuValue(p[i]) : 0u; };
        unsigned kept = 0;
        for (unsigned g = 1; kept < n; g += 4) {
            const unsigned g1 = at(g), g2 = at(g + 1), g3 = at(g + 2), g4 = at(g + 3);
            const unsigned char bytes[3] = {static_cast<unsigned char>((g1 << 2) | (g2 >> 4)),
                                            static_cast<unsigned char>((g2 << 4) | (g3 >> 2)),
                                            static_cast<unsigned char>((g3 << 6) | g4)};
            for (unsigned k = 0; k < 3 && kept < n; ++k, ++kept) block.put(bytes[k]);
        }
    }
}

}  // namespace

bool Uu::uu_decode(const StringBuffer& text, DataBuffer& out, LogBase& log) {
    return uu_decode2(text.getString(), true, out, log);
}

bool Uu::uu_decode2(const char* text, bool requireBegin, DataBuffer& out, LogBase&) {
    m_filename.clear();
    if (!text) return false;
    LineReader lines(text);
    if (requireBegin || lvStrNICmp(text, "begin ", 6) == 0) {
        StringBuffer header;
        if (!findHeader(lines, header)) return false;
        uint32_t mode = 0;
        StringBuffer word;
        if (_lvStdio::_lvSscanf2(header.getString() + 6, " %o %s", &mode, &word) != 2) return false;
        if (!headerFileName(header, m_filename)) return false;
        keepBaseName(m_filename);
    }
    decodeDataLines(lines, false, out);
    return true;
}

bool Uu::uu_decode2aa(const char* text, DataBuffer& out, StringBuffer& modeOut, StringBuffer& nameOut, LogBase&) {
    modeOut.clear();
    nameOut.clear();
    if (!text) return false;
    LineReader lines(text);
    StringBuffer header;
    if (!findHeader(lines, header)) return false;
    uint32_t mode = 0;
    if (_lvStdio::_lvSscanf1(header.getString() + 6, " %o", &mode) != 1) return false;
    char octal[16];
    lv_0o(mode, 0, octal);
    modeOut.append(octal);
    if (!headerFileName(header, nameOut)) return false;
    keepBaseName(nameOut);
    decodeDataLines(lines, true, out);
    return true;
}

int Uu::uu_decodeMultiple(const char* text, ExtPtrArray& dataList, ExtPtrArray& nameList, LogBase& log) {
    if (!text) return 0;
    int count = 0;
    for (const char* at = strstr(text, "begin "); at; at = strstr(at + 1, "begin ")) {
        DataBuffer* data = DataBuffer::createNewObject();
        StringBuffer* name = StringBuffer::createNewSB();
        if (!data || !name) {
            delete data;
            StringBuffer::deleteSb(name);
            break;
        }
        StringBuffer mode;
        if (!uu_decode2aa(at, *data, mode, *name, log)) {
            delete data;
            StringBuffer::deleteSb(name);
            continue;
        }
        // The two lists stay paired: a file goes into both or neither.
        if (!dataList.appendObject(data)) {
            delete data;
            StringBuffer::deleteSb(name);
            break;
        }
        if (!nameList.appendObject(name)) {
            delete dataList.removeAt(dataList.getSize() - 1);
            StringBuffer::deleteSb(name);
            break;
        }
        ++count;
    }
    return count;
}

int Uu::uu_decodeMultipleDb(DataBuffer& text, ExtPtrArray& dataList, ExtPtrArray& nameList, LogBase& log) {
    if (!text.appendChar('\0')) return 0;
    const int count = uu_decodeMultiple(reinterpret_cast<const char*>(text.getData2()), dataList, nameList, log);
    text.shorten(1);
    return count;
}
