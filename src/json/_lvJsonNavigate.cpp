// Path navigation: member steps (names separated by the delimiter) and index
// steps ("[n]", "[i]", "[j]", "[k]"), with optional creation of what the path
// names and the tree lacks. The steps are taken in a loop, so a path of any
// length costs no stack.
#include <cstring>

#include "core/StringBuffer.h"
#include "core/lvNum.h"
#include "json/_lvJson.h"
#include "json/_lvJsonNavigate.h"
#include "json/_lvJsonText.h"
#include "core/LogBase.h"

namespace {

// The terminating NUL is not in this set, so skipSpace halts at the end of the path without a
// separate check.
bool isPathSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skipSpace(const char* p) {
    while (isPathSpace(*p)) ++p;
    return p;
}

// Walks one path over the tree. run() hands the current node and the unread path to memberStep or
// indexStep, and each of these consumes one name or one bracket and returns a Step saying where to
// go on. For "a[1].b" from an object, the member step takes "a" and leaves "[1].b", the index step
// takes "[1]" and leaves "b", and a last member step ends the walk. Nodes created on the way stay
// in the tree if a later step fails.
class Navigator {
public:
    Navigator(char delimiter, bool autoCreate, int createKind, int action, int i, int j, int k, LogBase& log)
        : m_delimiter(delimiter), m_autoCreate(autoCreate), m_createKind(createKind), m_action(action), m_i(i), m_j(j),
          m_k(k), m_log(log), m_failed(false) {}

    _lvJsonBase* run(_lvJsonBase* start, bool memberStep, const char* path);
    bool failed() const { return m_failed; }

private:
    // A step either ends the walk (done, with result) or names the next node
    // and the rest of the path.
    struct Step {
        bool done;
        // The result when done is set, which may be null; otherwise the node the next step starts
        // from.
        _lvJsonBase* node;
        const char* rest;
        // Tells run() which cast to apply to node, so it has to match the node's real class: true
        // for an object, false for a value.
        bool memberStep;
    };
    static Step finish(_lvJsonBase* result) { return {true, result, nullptr, false}; }
    static Step next(_lvJsonBase* node, const char* rest, bool memberStep) { return {false, node, rest, memberStep}; }

    Step memberStep(_lvJsonObject* obj, const char* path);
    Step indexStep(_lvJsonValue* array, const char* path);
    // Ends the walk as failed, so that a step can log and stop in one return statement. A null tag
    // leaves the path out of the log.
    Step error(const char* const* messages, int count, const char* tag, const char* path);
    bool createMember(_lvJsonObject* obj, const StringBuffer& name, char follower);
    int indexValue(const char* p, unsigned n) const;

    char m_delimiter;
    bool m_autoCreate;
    int m_createKind;
    int m_action;
    // Stand in for the indexes written as [i], [j] and [k] in the path.
    int m_i, m_j, m_k;
    LogBase& m_log;
    // Nothing resets this once it is set, so an instance serves a single walk.
    bool m_failed;
};

Navigator::Step Navigator::error(const char* const* messages, int count, const char* tag, const char* path) {
    for (int n = 0; n < count; ++n) m_log.LogError(messages[n]);
    if (tag) m_log.LogData(tag, path);
    m_failed = true;
    return finish(nullptr);
}

// A null path gives null without marking a failure. Each pass replaces the whole Step, so nothing
// of earlier nodes is kept and there is no way back up the path.
_lvJsonBase* Navigator::run(_lvJsonBase* start, bool isMemberStep, const char* path) {
    if (!path) return nullptr;
    Step step = next(start, path, isMemberStep);
    while (!step.done) {
        step = step.memberStep ? memberStep(static_cast<_lvJsonObject*>(step.node), step.rest)
                               : indexStep(static_cast<_lvJsonValue*>(step.node), step.rest);
    }
    return step.node;
}

// The character after the name decides what to create, since the next step needs a matching
// container: "a[0]" makes "a" an array and "a.b" makes it an object. Only a name that ends the
// path uses m_createKind.
bool Navigator::createMember(_lvJsonObject* obj, const StringBuffer& name, char follower) {
    StringBuffer empty;
    if (follower == '\0') {
        if (m_createKind == 0) return obj->insertPrimitiveAt(-1, name, empty, true, m_log);
        if (m_createKind == 1) return obj->insertArrayAt(-1, name);
        return obj->insertObjectAt(-1, name, m_log);
    }
    if (follower == '[') return obj->insertArrayAt(-1, name);
    return obj->insertObjectAt(-1, name, m_log);
}

Navigator::Step Navigator::memberStep(_lvJsonObject* obj, const char* path) {
    const char* p = skipSpace(path);
    if (!*p) return finish(nullptr);
    // One leading delimiter is tolerated, so ".a" means "a" and "a..b" means "a.b". A path that
    // ends here stops with null and no failure.
    if (*p == m_delimiter) {
        ++p;
        if (!*p) return finish(nullptr);
    }
    const char* stepText = p;
    StringBuffer name;
    // Between quotes the delimiter and '[' are ordinary characters, so "\"a.b\"" names one member.
    if (*p == '"') {
        const char* start = ++p;
        while (*p && *p != '"') {
            // Steps over the escaped character so that an escaped quote does not end the name. The
            // backslash stays in the name, because stored names are undecoded too.
            if (*p == '\\') {
                if (!p[1]) {
                    static const char* const msg[] = {"JSON path syntax error.."};
                    return error(msg, 1, "jsonPath2", stepText);
                }
                ++p;
            }
            ++p;
        }
        name.appendN(start, static_cast<unsigned>(p - start));
        if (*p == '"') ++p;
    } else {
        // A plain space does not end an unquoted name, so "first name" is one member, and a space
        // before the delimiter counts as part of the name.
        const char* start = p;
        while (*p && *p != m_delimiter && *p != '[' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
        name.appendN(start, static_cast<unsigned>(p - start));
    }
    // Names are compared in their stored form; a name that is not valid
    // string content (a bare quote, say) is compared, and created, escaped.
    if (!lvjson::isValidStringContent(name.getString(), name.getSize())) {
        StringBuffer escaped;
        lvjson::appendStringContent(name.getString(), name.getSize(), escaped);
        name.takeSb(escaped);
    }
    int x = obj->getIndexOf(name);
    if (x < 0 && m_autoCreate) {
        if (!createMember(obj, name, *p)) {
            m_failed = true;
            return finish(nullptr);
        }
        // The insert reports only success, so the name is looked up again to get the new member's
        // index.
        x = obj->getIndexOf(name);
    }
    if (x < 0) {
        m_log.LogError("JSON member not found.");
        m_log.LogData("memberName", name.getString());
        m_log.LogData("jsonPath2", stepText);
        m_failed = true;
        return finish(nullptr);
    }
    // The action applies only here, at a final member. A path ending in an index step returns the
    // element whatever the action is.
    if (!*p) {
        if (m_action == 2) {
            if (m_log.m_verboseLogging) {
                StringBuffer index;
                index.append(x);
                m_log.LogData("removingMemberAt", index.getString());
            }
            obj->removeMemberAt(x);
            // Removal also returns null, but m_failed stays false, which is how navigate() lets a
            // caller tell it from an error.
            return finish(nullptr);
        }
        return finish(obj->getBaseAt(x, m_action == 1));
    }
    _lvJsonValue* value = obj->getValueAt(x);
    if (!value) return finish(nullptr);
    if (*p == m_delimiter) {
        if (value->m_valueKind == _lvJsonValue::kObjectValue) {
            // A member's object sits inside its value node, so the walk moves on to the held
            // object rather than the value.
            _lvJsonObject* held = value->m_payload.m_object.get();
            if (!held) return finish(nullptr);
            return next(held, p + 1, true);
        }
        static const char* const msg[] = {"Value expected to be an object.", "JSON path syntax error.."};
        return error(msg, 2, "jsonPath2", stepText);
    }
    if (*p == '[') {
        // The '[' is left in the path because indexStep expects to read it.
        if (value->m_valueKind == _lvJsonValue::kArray) return next(value, p, false);
        static const char* const msg[] = {"Value expected to be an array.", "JSON path syntax error.."};
        return error(msg, 2, "jsonPath2", stepText);
    }
    static const char* const msg[] = {"Expected a '.' or '[' char.", "JSON path syntax error (2)."};
    return error(msg, 2, "jsonPath2", stepText);
}

// Returns -1 for "[]" and "[*]", which indexStep treats as no existing element: it appends when
// auto-creating and otherwise reports out of bounds. The first character alone selects i, j or k,
// in either case.
int Navigator::indexValue(const char* p, unsigned n) const {
    if (n == 0 || *p == '*') return -1;
    switch (*p) {
        case 'i':
        case 'I': return m_i;
        case 'j':
        case 'J': return m_j;
        case 'k':
        case 'K': return m_k;
        default: break;
    }
    StringBuffer text;
    text.appendN(p, n);
    return text.intValue();
}

Navigator::Step Navigator::indexStep(_lvJsonValue* array, const char* path) {
    const char* p = skipSpace(path);
    if (!*p) return finish(nullptr);
    // Callers check at most that the node is a value, so whether it really holds an array is
    // settled here, before the payload is used.
    if (!array->checkMagic() || array->m_valueKind != _lvJsonValue::kArray) {
        static const char* const msg[] = {"Not an array value"};
        return error(msg, 1, "jsonPath", p);
    }
    if (*p != '[') {
        static const char* const msg[] = {"JSON path syntax error: Expected an opening '[' char"};
        return error(msg, 1, "jsonPath", p);
    }
    const char* close = strchr(p, ']');
    if (!close) {
        static const char* const msg[] = {"Did not find closing ']' in JSON path."};
        return error(msg, 1, "jsonPath", p);
    }
    // The length leaves out both brackets: for "[12]" close - p is 3, so 2 characters are passed.
    const int index = indexValue(p + 1, static_cast<unsigned>(close - p - 1));
    const char* after = skipSpace(close + 1);
    _lvJsonBase* element = index >= 0 ? array->elementAt(index) : nullptr;
    if (!element && !m_autoCreate) {
        m_log.LogError("JSON array index out-of-bounds");
        StringBuffer indexText;
        indexText.append(index);
        m_log.LogData("index", indexText.getString());
        m_log.LogData("jsonPath", p);
        m_failed = true;
        return finish(nullptr);
    }
    // What follows the bracket picks the kind of element. With two elements, "[7].x" appends an
    // object at index 2, and the next step then creates "x" in it. At the end of the path an empty
    // string is added, without regard to m_createKind.
    if (!element) {
        // New elements go to the end, whatever index the path gave.
        const char* failAdd;
        const char* failFind;
        bool added;
        if (!*after) {
            StringBuffer empty;
            added = array->addAtArrayIndex(-1, empty, true, m_log);
            failAdd = "Failed to auto-create array value. (1)";
            failFind = "Failed to auto-create array value. (2)";
        } else if (*after == m_delimiter) {
            added = array->addObjectAtArrayIndex(-1);
            failAdd = "Failed to auto-create array object.";
            failFind = "Failed to auto-create array object. (2)";
        } else if (*after == '[') {
            added = array->addArrayAtArrayIndex(-1, m_log);
            failAdd = "Failed to auto-create sub-array.";
            failFind = "Failed to auto-create sub-array. (2)";
        } else {
            static const char* const msg[] = {"invalid path during auto-create (2)"};
            // Returns before anything is added, so this array is unchanged.
            return error(msg, 1, "jsonPath", p);
        }
        if (!added) return error(&failAdd, 1, nullptr, nullptr);
        // The append does not hand back the node, so it is fetched as the last element; the index
        // from the path may be far beyond it.
        element = array->elementAt(array->getArraySize() - 1);
        if (!element) return error(&failFind, 1, nullptr, nullptr);
    }
    if (!*after) {
        if (element->m_kind == _lvJsonBase::kObject || element->m_kind == _lvJsonBase::kValue) return finish(element);
        m_log.LogError("Unexpected JSON object type");
        StringBuffer kind;
        kind.append(static_cast<int>(element->m_kind));
        m_log.LogData("objType", kind.getString());
        m_failed = true;
        return finish(nullptr);
    }
    if (*after == m_delimiter) {
        // Objects in an array are elements themselves, not wrapped in a value as a member's object
        // is, so the element is passed on directly.
        if (element->m_kind == _lvJsonBase::kObject) return next(element, after + 1, true);
        static const char* const msg[] = {"JSON path error: expected an object.", "Expected a '.' or '[' char.",
                                          "JSON path syntax error (1)."};
        return error(msg, 3, "jsonPath", p);
    }
    if (*after == '[') {
        // Only the node kind is tested; a string or number element gets through and is rejected at
        // the start of the next index step.
        if (element->m_kind == _lvJsonBase::kValue) return next(element, after, false);
        static const char* const msg[] = {"JSON path error: expected an array.", "Expected a '.' or '[' char.",
                                          "JSON path syntax error (1)."};
        return error(msg, 3, "jsonPath", p);
    }
    static const char* const msg[] = {"Expected a '.' or '[' char.", "JSON path syntax error (1)."};
    return error(msg, 2, "jsonPath", p);
}

}  // namespace

namespace lvjson {

// The kind of the start node fixes the first step: an object begins with a name, anything else
// with a bracket. A null start returns null and reports no failure. The failed pointer is
// optional.
_lvJsonBase* navigate(_lvJsonBase* start, const char* path, const NavigateOptions& options, LogBase& log,
                      bool* failed) {
    Navigator navigator(options.delimiter, options.autoCreate, options.createKind, options.action, options.i, options.j,
                        options.k, log);
    const bool memberStep = start && start->m_kind == _lvJsonBase::kObject;
    _lvJsonBase* result = start ? navigator.run(start, memberStep, path) : nullptr;
    if (failed) *failed = navigator.failed();
    return result;
}

}  // namespace lvjson

_lvJsonBase* _lvJsonObject::navigateTo_b(const char* path, char delimiter, bool autoCreate, int createKind, int action,
                                         int i, int j, int k, LogBase& log) {
    // The initializer is positional, so its order must follow the fields of NavigateOptions;
    // swapping createKind and action would still compile, as both are int.
    const lvjson::NavigateOptions options{delimiter, autoCreate, createKind, action, i, j, k};
    return lvjson::navigate(this, path, options, log, nullptr);
}

// Starts from a value, so the path has to open with '[' after any whitespace, and the value must
// hold an array; otherwise the walk logs an error and returns null.
_lvJsonBase* _lvJsonValue::navigateTo_ba(const char* path, char delimiter, bool autoCreate, int createKind, int action,
                                         int i, int j, int k, LogBase& log) {
    const lvjson::NavigateOptions options{delimiter, autoCreate, createKind, action, i, j, k};
    return lvjson::navigate(this, path, options, log, nullptr);
}
