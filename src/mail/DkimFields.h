// The raw pieces of a message that DKIM and DomainKeys hash: the header
// fields exactly as written, where the body starts, and the tag=value lists
// of signature fields and key records (RFC 6376 section 3.2). Offsets point
// into the caller's bytes, which must outlive these objects.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class DataBuffer;

class DkimHeader {
public:
    struct Field {
        std::string lowerName;
        size_t begin;  // the field's first byte
        size_t end;    // just past its final CRLF
    };

    DkimHeader(const char* data, size_t n);

    // False when the message has no empty line after its header.
    bool hasBody() const { return m_bodyStart != kNoBody; }
    size_t bodyStart() const { return m_bodyStart; }
    const std::vector<Field>& fields() const { return m_fields; }
    std::string text(const Field& f) const { return std::string(m_data + f.begin, f.end - f.begin); }

    // Field number index (from the top) of the name, or null.
    const Field* nth(const std::string& lowerName, int index) const;
    size_t count(const std::string& lowerName) const;

    // Hands out the fields that a signed-header list names: each listing of
    // a name takes the next field of that name from the bottom up (RFC 6376
    // section 5.4.2); null once they are used up.
    class Picker {
    public:
        explicit Picker(const DkimHeader& header) : m_header(header) {}
        const Field* next(const std::string& lowerName);

    private:
        const DkimHeader& m_header;
        std::map<std::string, size_t> m_used;
    };

private:
    static constexpr size_t kNoBody = static_cast<size_t>(-1);
    const char* m_data;
    size_t m_bodyStart = kNoBody;
    std::vector<Field> m_fields;
};

// A tag=value list. Names are lowercased; values lose the white space
// around them. A list with a tag twice, a tag without '=' or a name that is
// not ALPHA *(ALPHA / DIGIT / "_") is malformed (RFC 6376 section 3.2).
class DkimTags {
public:
    struct Tag {
        std::string value;
        size_t valueBegin;  // offsets of the value within the parsed text
        size_t valueEnd;
    };

    bool parse(const char* text, size_t n);
    const Tag* find(const char* name) const;
    // The value, or empty when the tag is absent.
    std::string get(const char* name) const;
    bool has(const char* name) const { return find(name) != nullptr; }

private:
    std::map<std::string, Tag> m_tags;
};

// A value with every space, tab, CR and LF removed.
std::string dkimStripWhiteSpace(const std::string& s);
// The message as it travels (bare LF line ends turned into CRLF), with one
// CRLF appended so that the body always ends with a line end.
void dkimTravellingForm(const DataBuffer& mime, DataBuffer& out);
// The bytes of a base64 value; false only when memory runs out.
bool dkimBase64Decode(const std::string& text, DataBuffer& out);
