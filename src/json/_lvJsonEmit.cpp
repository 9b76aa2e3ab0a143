// The emitter: writes an object or array of the tree, compact or indented,
// with names and texts in their stored form. Containers are written from an
// explicit stack of frames, so any nesting depth is written without
// recursion.
//
// Separators are written lazily: a member's comma and line end come before
// the next member that is written (or, for the line end alone, before the
// closing brace), so members left out never leave a dangling comma.
#include <new>

#include "core/StringBuffer.h"
#include "json/_lvJson.h"
#include "json/_lvJsonSubstitute.h"
#include "json/_lvJsonText.h"
#include "platform/Psdk.h"

_lvJsonEmitParams::_lvJsonEmitParams()
    : m_compact(true), m_crlf(true), m_indent(0), m_substitute(false), m_omitEmpty(false), m_vars(nullptr) {}

namespace {

// A bare token as stored; a string between quotes, or substituted.
bool writeTextValue(_lvJsonValue* value, StringBuffer& out, const _lvJsonEmitParams& params, bool& empty) {
    empty = false;
    const char* p;
    unsigned n;
    if (!value->textBytes(p, n)) return false;
    if (!value->m_isString) return out.appendN(p, n);
    if (params.m_substitute && params.m_vars) return lvjson::appendSubstitutedString(p, n, *params.m_vars, out, empty);
    empty = n == 0;
    return out.appendChar('"') && lvjson::appendEmittedStringContent(p, n, out) && out.appendChar('"');
}

struct EmitFrame {
    const _lvJsonList* list;  // the members or elements being written
    int next;                 // index of the next slot
    unsigned itemStart;       // output length before the current member
    bool isObject;
    bool needSeparator;  // an item was written and awaits its separator
    bool inItem;         // a member has been started and not finished
    bool itemEmpty;      // the current member's value is an empty container
    bool childOpen;      // the current item's container is being written
};

class Emitter {
public:
    Emitter(StringBuffer& out, _lvJsonEmitParams& params)
        : m_out(out), m_params(params), m_frames(m_small), m_count(0), m_capacity(kSmall),
          m_extendSize(out.getExtendSize()), m_boostAt(kBoostFrom) {}
    ~Emitter() {
        if (m_frames != m_small) delete[] m_frames;
        m_out.setExtendSize(m_extendSize);
    }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    bool emitObject(_lvJsonObject* obj);
    bool emitArray(const _lvJsonList& elements);

private:
    static constexpr int kSmall = 32;
    // The text buffer's growth step is capped; past this size the emitter
    // makes it grow with the output, so long outputs are not copied over
    // and over.
    static constexpr unsigned kBoostFrom = 256 * 1024;

    void boost() {
        if (m_out.getSize() < m_boostAt) return;
        m_out.setExtendSize(m_out.getSize());
        m_boostAt = m_out.getSize() * 2;
    }

    bool indented() const { return !m_params.m_compact; }
    bool lineEnd() { return m_params.m_crlf ? m_out.appendChar2('\r', '\n') : m_out.appendChar('\n'); }
    // Lines deeper than this are indented as this level: two spaces a level
    // without end would make the text grow with the square of the depth.
    static constexpr int kMaxIndentLevels = 64;
    bool indent() {
        const int levels = m_params.m_indent < kMaxIndentLevels ? m_params.m_indent : kMaxIndentLevels;
        return levels <= 0 || m_out.appendCharN(' ', 2 * static_cast<unsigned>(levels));
    }
    void lower() {
        if (m_params.m_indent > 0) --m_params.m_indent;
    }
    void dropTrailingLineEnd() {
        if (m_out.lastChar() == '\n') m_out.shorten(1);
        if (m_out.lastChar() == '\r') m_out.shorten(1);
    }

    // Opening a container pushes its frame, except an object without member
    // list, which is written as {} at once. False when appending fails.
    bool openObject(_lvJsonObject* obj, bool& pushed);
    bool openArray(const _lvJsonList* list);
    bool close();
    bool push(const _lvJsonList* list, bool isObject);
    bool run();
    // Starts the next member or element of the top frame.
    bool startItem(EmitFrame& f, _lvJsonBase* node);
    bool startMember(EmitFrame& f, _lvJsonMember* member);
    bool startElement(EmitFrame& f, _lvJsonBase* element);
    // A value that is no container is written at once.
    bool writeText(_lvJsonValue* value, bool& empty);
    void finishItem(EmitFrame& f, bool empty);
    bool fail();

    StringBuffer& m_out;
    _lvJsonEmitParams& m_params;
    EmitFrame m_small[kSmall];
    EmitFrame* m_frames;
    int m_count;
    int m_capacity;
    unsigned m_extendSize;
    unsigned m_boostAt;
};

bool Emitter::push(const _lvJsonList* list, bool isObject) {
    if (m_count == m_capacity) {
        const int capacity = m_capacity * 2;
        EmitFrame* frames = new (std::nothrow) EmitFrame[capacity];
        if (!frames) return false;
        for (int i = 0; i < m_count; ++i) frames[i] = m_frames[i];
        if (m_frames != m_small) delete[] m_frames;
        m_frames = frames;
        m_capacity = capacity;
    }
    EmitFrame& f = m_frames[m_count++];
    f.list = list;
    f.next = 0;
    f.itemStart = 0;
    f.isObject = isObject;
    f.needSeparator = false;
    f.inItem = false;
    f.itemEmpty = false;
    f.childOpen = false;
    return true;
}

bool Emitter::openObject(_lvJsonObject* obj, bool& pushed) {
    pushed = false;
    if (obj->m_kind != _lvJsonBase::kObject) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    if (indented() && m_out.lastChar() == '\n' && !indent()) return false;
    boost();
    if (!m_out.appendChar('{')) return false;
    if (!obj->hasMemberList()) return m_out.appendChar('}');
    if (indented()) {
        if (!lineEnd()) return false;
        ++m_params.m_indent;
    }
    pushed = push(&obj->m_members, true);
    return pushed;
}

bool Emitter::openArray(const _lvJsonList* list) {
    if (indented() && m_out.lastChar() == '\n' && !indent()) return false;
    if (!m_out.appendChar('[')) return false;
    if (indented()) {
        if (!lineEnd()) return false;
        ++m_params.m_indent;
    }
    return push(list, false);
}

bool Emitter::close() {
    const EmitFrame& f = m_frames[m_count - 1];
    if (indented()) {
        if (f.needSeparator && !lineEnd()) return false;
        lower();
        if (!indent()) return false;
    }
    if (!m_out.appendChar(f.isObject ? '}' : ']')) return false;
    --m_count;
    return !indented() || lineEnd();
}

bool Emitter::fail() {
    // Each unfinished member is cut back out; the outermost cut wins.
    for (int i = 0; i < m_count; ++i) {
        if (m_frames[i].isObject && m_frames[i].inItem) {
            m_out.rollback(m_frames[i].itemStart);
            break;
        }
    }
    return false;
}

bool Emitter::writeText(_lvJsonValue* value, bool& empty) {
    boost();
    return writeTextValue(value, m_out, m_params, empty);
}

void Emitter::finishItem(EmitFrame& f, bool empty) {
    f.inItem = false;
    if (f.isObject && m_params.m_omitEmpty && empty) {
        m_out.rollback(f.itemStart);
        return;
    }
    dropTrailingLineEnd();
    f.needSeparator = true;
}

bool Emitter::startMember(EmitFrame& f, _lvJsonMember* member) {
    if (member->m_kind != _lvJsonBase::kMember) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    f.itemStart = m_out.getSize();
    f.inItem = true;
    if (f.needSeparator && !(m_out.appendChar(',') && (!indented() || lineEnd()))) return false;
    if (indented() && !indent()) return false;
    if (!member->emitNameUtf8(true, m_out) || !m_out.appendChar(':')) return false;
    if (indented() && !m_out.appendChar(' ')) return false;
    _lvJsonValue* value = member->m_value;
    if (!value) {
        // A member that a cut text left without value is never written.
        f.inItem = false;
        m_out.rollback(f.itemStart);
        return true;
    }
    if (!value->checkMagic()) return false;
    if (value->m_valueKind == _lvJsonValue::kArray) {
        const _lvJsonList* list = &value->m_payload.m_array;
        f.itemEmpty = list->size() == 0;
        f.childOpen = true;
        return openArray(list);
    }
    if (value->m_valueKind == _lvJsonValue::kObjectValue) {
        _lvJsonObject* obj = value->m_payload.m_object.get();
        if (!obj) return false;
        f.itemEmpty = obj->getNumMembers() == 0;
        bool pushed;
        // f may move when the frame array grows: keep its index.
        const int index = static_cast<int>(&f - m_frames);
        if (!openObject(obj, pushed)) return false;
        if (pushed) {
            m_frames[index].childOpen = true;
        } else {
            finishItem(m_frames[index], m_frames[index].itemEmpty);
        }
        return true;
    }
    bool empty;
    if (!writeText(value, empty)) return false;
    finishItem(f, empty);
    return true;
}

bool Emitter::startElement(EmitFrame& f, _lvJsonBase* element) {
    if (f.needSeparator && !(m_out.appendChar(',') && (!indented() || lineEnd()))) return false;
    if (indented() && !indent()) return false;
    _lvJsonObject* obj = nullptr;
    const _lvJsonList* list = nullptr;
    if (element->m_kind == _lvJsonBase::kObject) {
        obj = static_cast<_lvJsonObject*>(element);
    } else {
        _lvJsonValue* value = static_cast<_lvJsonValue*>(element);
        if (!value->checkMagic()) return false;
        if (value->m_valueKind == _lvJsonValue::kArray) {
            list = &value->m_payload.m_array;
        } else if (value->m_valueKind == _lvJsonValue::kObjectValue) {
            obj = value->m_payload.m_object.get();
            if (!obj) return false;
        } else {
            bool empty;
            if (!writeText(value, empty)) return false;
            finishItem(f, false);
            return true;
        }
    }
    const int index = static_cast<int>(&f - m_frames);
    if (list) {
        m_frames[index].childOpen = true;
        return openArray(list);
    }
    bool pushed;
    if (!openObject(obj, pushed)) return false;
    if (pushed)
        m_frames[index].childOpen = true;
    else
        finishItem(m_frames[index], false);
    return true;
}

bool Emitter::startItem(EmitFrame& f, _lvJsonBase* node) {
    if (f.isObject) return startMember(f, static_cast<_lvJsonMember*>(node));
    return startElement(f, node);
}

bool Emitter::run() {
    while (m_count > 0) {
        EmitFrame& f = m_frames[m_count - 1];
        if (f.childOpen) {
            f.childOpen = false;
            finishItem(f, f.itemEmpty);
        }
        if (f.next >= f.list->size()) {
            if (!close()) return fail();
            continue;
        }
        _lvJsonBase* node = f.list->at(f.next++);
        if (node && !startItem(f, node)) return fail();
    }
    return true;
}

bool Emitter::emitObject(_lvJsonObject* obj) {
    bool pushed;
    if (!openObject(obj, pushed)) return false;
    return !pushed || run();
}

bool Emitter::emitArray(const _lvJsonList& elements) { return openArray(&elements) && run(); }

}  // namespace

bool _lvJsonObject::emitJsonObject(StringBuffer& out, _lvJsonEmitParams& params) {
    // A loaded document comes out compact at about the size of its text:
    // room made once spares the copies of growing into it.
    if (params.m_compact && doc()->m_root == this) out.expectNumBytes(doc()->m_data.getSize());
    Emitter emitter(out, params);
    return emitter.emitObject(this);
}

bool _lvJsonValue::emitJsonArray(const _lvJsonList& elements, StringBuffer& out, _lvJsonEmitParams& params) {
    Emitter emitter(out, params);
    return emitter.emitArray(elements);
}

bool _lvJsonValue::emitJsonValue(StringBuffer& out, _lvJsonEmitParams& params, bool& empty) {
    empty = false;
    if (!checkMagic()) return false;
    Emitter emitter(out, params);
    if (m_valueKind == kArray) {
        empty = m_payload.m_array.size() == 0;
        return emitter.emitArray(m_payload.m_array);
    }
    if (m_valueKind == kObjectValue) {
        _lvJsonObject* obj = m_payload.m_object.get();
        if (!obj) return false;
        empty = obj->getNumMembers() == 0;
        return emitter.emitObject(obj);
    }
    return writeTextValue(this, out, params, empty);
}
