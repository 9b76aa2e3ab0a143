// The lenient JSON parser: it takes the first object of a text, skips what it
// does not expect, stores names and strings undecoded, stops quietly at the
// end of the data and fails only when memory runs out. It keeps its states on
// an explicit stack, so nesting depth costs memory, never stack.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/StringBuffer.h"
#include "json/_lvFrameStack.h"
#include "json/_lvJson.h"
#include "json/_lvJsonText.h"
#include "core/LogBase.h"

namespace {

enum : uint8_t { kInObject = 1, kMemberValue = 2, kInArray = 3 };

// Byte classes of the scanner. Inside arrays "|" separates elements like a
// comma, so it ends a bare token there too.
enum : uint8_t { kWhitespace = 1, kTokenEnd = 2, kElementEnd = 4 };

struct ByteClasses {
    uint8_t table[256];
    ByteClasses() : table() {
        for (unsigned char c : {'\t', '\n', '\r', ' '}) table[c] = kWhitespace | kTokenEnd | kElementEnd;
        for (unsigned char c : {',', ']', '}'}) table[c] = kTokenEnd | kElementEnd;
        table[static_cast<unsigned char>('|')] = kElementEnd;
    }
};
const ByteClasses kClasses;

inline bool isWhitespace(char c) { return kClasses.table[static_cast<unsigned char>(c)] & kWhitespace; }

// The first byte at or after p that ends a bare token (with the bar when
// inside an array), or end. Tokens are mostly numbers of a dozen bytes, so
// sixteen are classed at once where the processor allows.
inline char* skipToken(char* p, const char* end, bool barEnds) {
#if defined(__SSE2__)
    const __m128i bar = _mm_set1_epi8(barEnds ? '|' : ' ');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i space =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        const __m128i close =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8(']'))),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('}')), _mm_cmpeq_epi8(v, bar)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(space, close)));
        if (mask) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    const uint8_t stop = barEnds ? kElementEnd : kTokenEnd;
    while (p < end && !(kClasses.table[static_cast<unsigned char>(*p)] & stop)) ++p;
    return p;
}

// One pending state with the node it belongs to; for an object or array,
// where its children start on the parser's list of pending children.
struct Frame {
    Frame() = default;
    Frame(uint8_t s, _lvJsonBase* n, uint32_t at = 0) : node(n), start(at), state(s) {}
    _lvJsonBase* node;
    uint32_t start;
    uint8_t state;
};

using FrameStack = _lvFrameStack<Frame, 64>;

// The closing quote of a string whose content starts at p: the first quote
// not escaped by an odd run of backslashes. Null when there is none.
const char* findClosingQuote(const char* p, const char* end) {
    const char* from = p;
    while (from < end) {
        const char* q = static_cast<const char*>(memchr(from, '"', static_cast<size_t>(end - from)));
        if (!q) return nullptr;
        const char* b = q;
        while (b > p && b[-1] == '\\') --b;
        if (((q - b) & 1) == 0) return q;
        from = q + 1;
    }
    return nullptr;
}

// The children of the open objects and arrays, innermost last: a container
// gets its list in one block of the exact size when it closes, instead of
// growing one and cutting it to fit.
class PendingChildren {
public:
    PendingChildren() = default;
    ~PendingChildren() { std::free(m_items); }
    PendingChildren(const PendingChildren&) = delete;
    PendingChildren& operator=(const PendingChildren&) = delete;

    uint32_t size() const { return m_count; }
    bool push(_lvJsonBase* node) {
        if (m_count == m_capacity && !grow()) return false;
        m_items[m_count++] = node;
        return true;
    }
    _lvJsonBase** from(uint32_t start) { return m_items + start; }
    void truncate(uint32_t start) { m_count = start; }

private:
    bool grow() {
        const uint32_t capacity = m_capacity ? m_capacity * 2 : 64;
        if (capacity > 0x20000000u) return false;
        void* p = std::realloc(m_items, capacity * sizeof(_lvJsonBase*));
        if (!p) return false;
        m_items = static_cast<_lvJsonBase**>(p);
        m_capacity = capacity;
        return true;
    }

    _lvJsonBase** m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

class JsonParser {
public:
    JsonParser(_lvJsonDoc* doc, char* base, unsigned size, bool locations, bool lowerCase, bool postman, LogBase& log)
        : m_doc(doc), m_base(base), m_p(base), m_end(base + size), m_locations(locations), m_lowerCase(lowerCase),
          m_postman(postman), m_log(log) {}

    bool run(_lvJsonObject* root);

private:
    enum Step { kGoOn, kStop, kOutOfMemory };

    Step inObject(_lvJsonObject* obj, uint32_t start);
    Step memberValue(_lvJsonMember* member);
    Step inArray(_lvJsonValue* array, uint32_t start);
    // Gives the container of frame f the children pending from its start;
    // false when memory runs out (the children are then destroyed).
    bool close(const Frame& f);
    // Closes every container still open, innermost first (the end of the
    // data or a failure leaves them so).
    bool closeAll();
    Step postmanValue(_lvJsonMember* member);
    bool storeName(_lvJsonMember* member, char* p, unsigned n);
    bool storeText(_lvJsonValue* value, const char* p, unsigned n, bool isString);
    // A new value for a string or token found at p (n bytes).
    _lvJsonValue* newText(const char* p, unsigned n, bool isString);

    _lvJsonDoc* m_doc;
    char* m_base;
    char* m_p;
    char* m_end;
    bool m_locations;
    bool m_lowerCase;
    bool m_postman;
    LogBase& m_log;
    FrameStack m_stack;
    PendingChildren m_pending;
    StringBuffer m_scratch;
};

bool JsonParser::run(_lvJsonObject* root) {
    char* brace = static_cast<char*>(memchr(m_p, '{', static_cast<size_t>(m_end - m_p)));
    if (!brace) return true;
    m_p = brace + 1;
    if (!m_stack.push(Frame(kInObject, root))) return false;
    while (!m_stack.empty() && m_p < m_end) {
        const Frame f = m_stack.pop();
        Step step;
        switch (f.state) {
            case kInObject: step = inObject(static_cast<_lvJsonObject*>(f.node), f.start); break;
            case kMemberValue: step = memberValue(static_cast<_lvJsonMember*>(f.node)); break;
            default: step = inArray(static_cast<_lvJsonValue*>(f.node), f.start); break;
        }
        if (step == kGoOn) continue;
        // The container being read when the parse ends is open too.
        const bool closed = close(f);
        return closeAll() && closed && step == kStop;
    }
    return closeAll();
}

bool JsonParser::close(const Frame& f) {
    if (f.state == kMemberValue) return true;
    const uint32_t n = m_pending.size() - f.start;
    _lvJsonBase** children = m_pending.from(f.start);
    _lvJsonArena* arena = lvjson::arenaOf(m_doc);
    bool ok;
    if (f.state == kInObject) {
        _lvJsonObject* obj = static_cast<_lvJsonObject*>(f.node);
        if (n) obj->m_hasMembers = true;
        ok = obj->m_members.appendAll(arena, children, n);
    } else {
        _lvJsonValue* array = static_cast<_lvJsonValue*>(f.node);
        ok = array->m_valueKind == _lvJsonValue::kArray && array->m_payload.m_array.appendAll(arena, children, n);
    }
    if (!ok)
        for (uint32_t i = 0; i < n; ++i) _lvJsonBase::destroy(children[i]);
    m_pending.truncate(f.start);
    return ok;
}

bool JsonParser::closeAll() {
    bool ok = true;
    while (!m_stack.empty()) ok = close(m_stack.pop()) && ok;
    return ok;
}

bool JsonParser::storeName(_lvJsonMember* member, char* p, unsigned n) {
    if (n == 0) return true;
    if (!m_lowerCase) {
        if (m_locations) {
            member->setNameLoc(static_cast<uint32_t>(p - m_base), n);
            return true;
        }
        return member->setNameUtf8_p(p, n);
    }
    bool ascii = true;
    for (unsigned i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii && m_locations) {
        for (unsigned i = 0; i < n; ++i)
            if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + 32);
        member->setNameLoc(static_cast<uint32_t>(p - m_base), n);
        return true;
    }
    m_scratch.clear();
    if (!lvjson::appendLowerCaseUtf8(p, n, m_scratch)) return false;
    if (!m_locations) return member->setNameUtf8(m_scratch);
    // The retained text takes the lower-case form only when it fits.
    unsigned len = n;
    if (m_scratch.getSize() <= n) {
        len = m_scratch.getSize();
        memcpy(p, m_scratch.getString(), len);
    }
    member->setNameLoc(static_cast<uint32_t>(p - m_base), len);
    return true;
}

bool JsonParser::storeText(_lvJsonValue* value, const char* p, unsigned n, bool isString) {
    if (m_locations && n) {
        value->setValueLoc(static_cast<uint32_t>(p - m_base), n, isString);
        return true;
    }
    return value->setValueUtf8_p(p, n, isString, m_log);
}

_lvJsonValue* JsonParser::newText(const char* p, unsigned n, bool isString) {
    _lvJsonValue* value = _lvJsonValue::createNewObject(m_doc, isString);
    if (value && !storeText(value, p, n, isString)) {
        _lvJsonBase::destroy(value);
        return nullptr;
    }
    return value;
}

JsonParser::Step JsonParser::inObject(_lvJsonObject* obj, uint32_t start) {
    while (m_p < m_end && *m_p != '"' && *m_p != '}') ++m_p;
    if (m_p >= m_end) return kStop;
    if (*m_p == '}') {
        ++m_p;
        return close(Frame(kInObject, obj, start)) ? kGoOn : kOutOfMemory;
    }
    char* name = m_p + 1;
    char* close = const_cast<char*>(findClosingQuote(name, m_end));
    if (!close) return kStop;
    _lvJsonMember* member = _lvJsonMember::createNewObject(m_doc);
    if (!member) return kOutOfMemory;
    if (!m_pending.push(member)) {
        _lvJsonBase::destroy(member);
        return kOutOfMemory;
    }
    if (!storeName(member, name, static_cast<unsigned>(close - name))) return kOutOfMemory;
    m_p = close + 1;
    if (m_p < m_end && *m_p == ':') {
        ++m_p;
    } else {
        char* colon = static_cast<char*>(memchr(m_p, ':', static_cast<size_t>(m_end - m_p)));
        if (!colon) return kStop;
        m_p = colon + 1;
    }
    if (!m_stack.push(Frame(kInObject, obj, start)) || !m_stack.push(Frame(kMemberValue, member))) return kOutOfMemory;
    return kGoOn;
}

JsonParser::Step JsonParser::memberValue(_lvJsonMember* member) {
    while (m_p < m_end && isWhitespace(*m_p)) ++m_p;
    if (m_p >= m_end) return kStop;
    const char c = *m_p;
    if (c == '"') {
        const char* text = m_p + 1;
        const char* close = findClosingQuote(text, m_end);
        if (!close) return kStop;
        _lvJsonValue* value = newText(text, static_cast<unsigned>(close - text), true);
        if (!value) return kOutOfMemory;
        member->setValue(value);
        m_p = const_cast<char*>(close) + 1;
        return kGoOn;
    }
    if (m_postman && ((c == '{' && m_p + 1 < m_end && m_p[1] == '{') || c == '(')) return postmanValue(member);
    if (c == '{') {
        _lvJsonValue* value = _lvJsonValue::createNewObject(m_doc, false);
        if (!value) return kOutOfMemory;
        member->setValue(value);
        if (!value->makeEmptyObject()) return kOutOfMemory;
        ++m_p;
        return m_stack.push(Frame(kInObject, value->m_payload.m_object.get(), m_pending.size())) ? kGoOn : kOutOfMemory;
    }
    if (c == '[') {
        _lvJsonValue* value = _lvJsonValue::createNewArray(m_doc);
        if (!value) return kOutOfMemory;
        member->setValue(value);
        ++m_p;
        return m_stack.push(Frame(kInArray, value, m_pending.size())) ? kGoOn : kOutOfMemory;
    }
    // A token cut off by the end of the data is still the member's value,
    // so a truncated document emits every member it loaded.
    const char* token = m_p;
    m_p = skipToken(m_p, m_end, false);
    _lvJsonValue* value = newText(token, static_cast<unsigned>(m_p - token), false);
    if (!value) return kOutOfMemory;
    member->setValue(value);
    return m_p < m_end ? kGoOn : kStop;
}

JsonParser::Step JsonParser::inArray(_lvJsonValue* array, uint32_t start) {
    while (m_p < m_end && (isWhitespace(*m_p) || *m_p == ',' || *m_p == '|')) ++m_p;
    if (m_p >= m_end) return kStop;
    const char c = *m_p;
    if (c == ']' || c == '}') {
        ++m_p;
        return close(Frame(kInArray, array, start)) ? kGoOn : kOutOfMemory;
    }
    if (c == '{' || c == '[') {
        _lvJsonBase* child = c == '{' ? static_cast<_lvJsonBase*>(_lvJsonObject::createNewObject(m_doc))
                                      : _lvJsonValue::createNewArray(m_doc);
        if (!child) return kOutOfMemory;
        if (!m_pending.push(child)) {
            _lvJsonBase::destroy(child);
            return kOutOfMemory;
        }
        ++m_p;
        return m_stack.push(Frame(kInArray, array, start)) &&
                       m_stack.push(Frame(c == '{' ? kInObject : kInArray, child, m_pending.size()))
                   ? kGoOn
                   : kOutOfMemory;
    }
    const char* text;
    unsigned n;
    bool isString = c == '"';
    if (isString) {
        text = m_p + 1;
        const char* close = findClosingQuote(text, m_end);
        if (!close) return kStop;
        n = static_cast<unsigned>(close - text);
        m_p = const_cast<char*>(close) + 1;
    } else {
        text = m_p;
        m_p = skipToken(m_p, m_end, true);
        n = static_cast<unsigned>(m_p - text);
    }
    _lvJsonValue* element = newText(text, n, isString);
    if (!element) return kOutOfMemory;
    if (!m_pending.push(element)) {
        _lvJsonBase::destroy(element);
        return kOutOfMemory;
    }
    if (m_p >= m_end) return kStop;
    return m_stack.push(Frame(kInArray, array, start)) ? kGoOn : kOutOfMemory;
}

// Postman variables ({{name}}) and script calls ((...)) where a member's value
// is expected.
JsonParser::Step JsonParser::postmanValue(_lvJsonMember* member) {
    _lvJsonValue* value = _lvJsonValue::createNewObject(m_doc, true);
    if (!value) return kOutOfMemory;
    member->setValue(value);
    if (*m_p == '(') {
        char* q = m_p;
        while (q < m_end && *q != ')' && *q != '\r' && *q != '\n') ++q;
        if (q + 1 >= m_end) {
            member->setValue(nullptr);
            return kStop;
        }
        if (!value->setValueUtf8_p(m_p, static_cast<unsigned>(q + 1 - m_p), true, m_log)) return kOutOfMemory;
        m_p = q + 1;
        return kGoOn;
    }
    StringBuffer name;
    member->getNameUtf8(name, m_log);
    bool ok;
    if (name.endsWithIgnoreCase("Id")) {
        ok = value->setValueUtf8_p("123", 3, false, m_log);
    } else {
        StringBuffer text;
        ok = text.append3("{{", name.getString(), "}}") && value->setValueUtf8(text, true, m_log);
    }
    if (!ok) return kOutOfMemory;
    char* close = m_p + 2;
    while (close + 1 < m_end && !(close[0] == '}' && close[1] == '}')) ++close;
    m_p = close + 1 < m_end ? close + 2 : m_end - 1;
    return kGoOn;
}

}  // namespace

bool _lvJsonDoc::parseJsonDoc(DataBuffer& input, bool takeOver, _lvJsonObject* target, bool lowerCaseNames,
                              LogBase& log) {
    LogContextExitor ctx(log, "parseJsonDoc");
    const bool postman = log.m_uncommonOptions.containsSubstringNoCase("PostmanVariables");
    char* base;
    unsigned size;
    _lvJsonObject* root;
    if (!target) {
        deleteRoot();
        m_root = _lvJsonObject::createNewObject(this);
        if (!m_root) return false;
        m_data.clear();
        // Borrowed bytes are copied: the tree must own what it points into.
        if (takeOver && !input.isBorrowed()) {
            m_data.takeData(input);
        } else if (!m_data.append(input)) {
            return false;
        }
        if (m_data.getSize() == 0) return true;
        base = reinterpret_cast<char*>(m_data.getData2());
        size = m_data.getSize();
        root = m_root;
    } else {
        if (input.getSize() == 0) return target->clearAndRecreateMembers();
        base = reinterpret_cast<char*>(input.getData2());
        size = input.getSize();
        root = target;
    }
    // A whole-document parse runs for the document's only handle, so its
    // allocations need no lock.
    if (!target) m_arena.setExclusive(true);
    JsonParser parser(this, base, size, target == nullptr, lowerCaseNames, postman, log);
    const bool ok = parser.run(root);
    m_arena.setExclusive(false);
    return ok;
}

bool _lvJsonValue::loadJsonObject(DataBuffer& bytes, LogBase& log) {
    LogContextExitor ctx(log, "loadJsonObject");
    if (!makeEmptyObject()) {
        clearJsonValue();
        return false;
    }
    if (!doc()->parseJsonDoc(bytes, false, m_payload.m_object.get(), false, log)) {
        log.LogError("Parsing errors in JSON.");
        clearJsonValue();
        return false;
    }
    return true;
}
