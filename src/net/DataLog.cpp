#include "net/DataLog.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "core/XString.h"

namespace {

// Rendering goes through a small local buffer, appended piece by piece.
class PieceWriter {
public:
    explicit PieceWriter(XString& out) : m_out(out) {}
    ~PieceWriter() { flush(); }
    void put(char c) {
        if (m_used == sizeof(m_buf)) flush();
        m_buf[m_used++] = c;
    }
    void put(const char* s) {
        while (*s) put(*s++);
    }
    void hexByte(unsigned char b) {
        static const char digits[] = "0123456789ABCDEF";
        put(digits[b >> 4]);
        put(digits[b & 15]);
    }
    void lineBreak() { put("\r\n\t"); }
    void flush() {
        if (m_used) m_out.appendAnsiN(m_buf, m_used);
        m_used = 0;
    }

private:
    XString& m_out;
    char m_buf[400];
    unsigned m_used = 0;
};

// The escape letter of the control bytes written as backslash and letter.
char controlLetter(unsigned char b) {
    switch (b) {
        case 0: return '0';
        case 7: return 'a';
        case 8: return 'b';
        case 11: return 'v';
        case 12: return 'f';
        case 13: return 'r';
        default: return 0;
    }
}

void escape(const DataBuffer& data, XString& out, int lineLength, bool oneLine) {
    PieceWriter w(out);
    const unsigned char* p = data.getData2();
    const unsigned n = data.getSize();
    int column = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (oneLine && (b == 9 || b == 10 || b == 13 || (b >= 32 && b <= 126))) {
            w.put((char)b);
            continue;
        }
        if (b == 10) {
            w.put("\\n");
            w.lineBreak();
            column = 0;
            continue;
        }
        if (const char letter = controlLetter(b)) {
            w.put('\\');
            w.put(letter);
            column += 2;
        } else if (b <= 32 || b >= 127) {
            w.put("\\x");
            w.hexByte(b);
            column += 4;
        } else if (b == '"' || b == '\'' || b == '?' || b == '\\') {
            w.put('\\');
            w.put((char)b);
            column += 2;
        } else {
            w.put((char)b);
            column += 1;
        }
        if (!oneLine && column >= lineLength) {
            w.lineBreak();
            column = 0;
        }
    }
}

}  // namespace

DataLog::~DataLog() {}

void DataLog::append2(const char* name, const unsigned char* data, unsigned length, unsigned start) {
    if (start >= length || !data) return;
    CritSecExitor lock(this);
    const std::string key = name ? name : "unnamed";
    try {
        auto chunk = std::make_unique<DataBuffer>();
        if (!chunk->append(data + start, length - start)) return;
        auto found = m_numberOfName.find(key);
        int number;
        if (found == m_numberOfName.end()) {
            number = m_nextNameNumber;
            m_numberOfName.emplace(key, number);
            m_nameOfNumber.push_back(key);
            ++m_nextNameNumber;
        } else {
            number = found->second;
        }
        m_chunks.reserve(m_chunks.size() + 1);
        m_chunkNames.reserve(m_chunkNames.size() + 1);
        m_chunks.push_back(std::move(chunk));
        m_chunkNames.push_back(number);
    } catch (const std::bad_alloc&) {
        // Out of memory: the chunk is not recorded.
    }
}

void DataLog::append1(const char* name, const DataBuffer& data, unsigned start) {
    append2(name, data.getData2(), data.getSize(), start);
}

void DataLog::clear() {
    CritSecExitor lock(this);
    m_chunks.clear();
    m_chunkNames.clear();
}

unsigned DataLog::numChunks() {
    CritSecExitor lock(this);
    return (unsigned)m_chunks.size();
}

void DataLog::toString(const char* encoding, XString& out) {
    CritSecExitor lock(this);
    const bool hex = encoding && strcasecmp(encoding, "hex") == 0;
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        if (m_chunks[i]->getSize() == 0) continue;
        out.appendAnsi("\r\n");
        out.appendAnsi(m_nameOfNumber[(size_t)m_chunkNames[i]].c_str());
        out.appendAnsi(": ");
        if (hex)
            toHex(*m_chunks[i], out, 80);
        else
            toEscapedString(*m_chunks[i], out, 80);
    }
    out.appendAnsi("\r\n");
}

void DataLog::toEscapedString(const DataBuffer& data, XString& out, int lineLength) {
    escape(data, out, lineLength, false);
}

void DataLog::toEscapedString2(const DataBuffer& data, XString& out) { escape(data, out, 0, true); }

void DataLog::toHex(const DataBuffer& data, XString& out, int lineLength) {
    PieceWriter w(out);
    const unsigned char* p = data.getData2();
    int column = 0;
    for (unsigned i = 0; i < data.getSize(); ++i) {
        w.hexByte(p[i]);
        column += 2;
        if (column >= lineLength) {
            w.lineBreak();
            column = 0;
        }
    }
}
