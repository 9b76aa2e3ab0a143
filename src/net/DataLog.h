// A connection's session log: named chunks of sent and received bytes,
// rendered one chunk a line, escaped or in hexadecimal. The escaping
// functions are also used on their own (a peer's identification line).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"

class XString;

class DataLog : public LumvekCritSec {
public:
    DataLog() {}
    ~DataLog() override;

    // Records data[start..length) as one chunk; nothing when start is not
    // below length. A null name is "unnamed".
    void append2(const char* name, const unsigned char* data, unsigned length, unsigned start);
    void append1(const char* name, const DataBuffer& data, unsigned start);
    void append(const char* name, const DataBuffer& data) { append1(name, data, 0); }
    // Forgets the chunks; names keep their numbers.
    void clear();
    // Appends the rendering: "hex" (any case) in hexadecimal, anything else
    // (null included) escaped.
    void toString(const char* encoding, XString& out);

    unsigned numChunks();

    // Escaped, with a break (CR LF TAB) once a line reaches lineLength.
    static void toEscapedString(const DataBuffer& data, XString& out, int lineLength);
    // Escaped on one line; TAB, LF, CR and all of 32..126 unchanged.
    static void toEscapedString2(const DataBuffer& data, XString& out);
    // Upper-case hexadecimal with the same breaks.
    static void toHex(const DataBuffer& data, XString& out, int lineLength);

private:
    int m_nextNameNumber = 0;
    std::map<std::string, int> m_numberOfName;
    std::vector<std::string> m_nameOfNumber;
    std::vector<int> m_chunkNames;
    std::vector<std::unique_ptr<DataBuffer>> m_chunks;
};
