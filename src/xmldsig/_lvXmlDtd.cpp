/*
 * Reads a DOCTYPE and keeps what its internal subset says about general entities, attribute types
 * and default attributes. loadDtd checks the outer syntax and hands the part in brackets to
 * consumeInternalSubset, which passes each declaration to its own reader. Readers take a position
 * and the end of the text and return the position after what they read, or null, which fails the
 * whole load. Results go into hash tables, those for single attributes under the key
 * "element,attribute", and the getters answer from them afterwards. External identifiers are
 * stepped over and nothing they point to is loaded.
 */
#include "xmldsig/_lvXmlDtd.h"

#include <string>

#include "core/StringPair.h"
#include "xmldsig/XmlChars.h"

using lvxml::isSpace;
using lvxml::skipSpace;
using lvxml::startsWith;

namespace {

// An XML Name as far as its ASCII characters go (bytes above 0x7F, the
// UTF-8 of the other name characters, are let through).
bool isXmlName(const StringBuffer& name) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name.getString());
    const unsigned n = name.getSize();
    if (n == 0) return false;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        const bool later = (c >= '0' && c <= '9') || c == '.' || c == '-';
        // Digits, "." and "-" are accepted anywhere but in first place: "a-1" is a name, "1a" is
        // not. A comma is refused everywhere, which the comma-separated keys and lists of
        // attribute names depend on.
        if (!start && (i == 0 || !later)) return false;
    }
    return true;
}

// A word of a declaration: up to white space, ">", or the end.
const char* consumeWord(const char* p, const char* end, StringBuffer& word) {
    word.clear();
    p = skipSpace(p, end);
    const char* start = p;
    while (p < end && !isSpace(*p) && *p != '>' && *p != '(' && *p != '"' && *p != '\'') ++p;
    word.appendN(start, (unsigned)(p - start));
    return p;
}

// A quoted literal at p (either quote); the text between the quotes goes to
// value. Null when p holds no quote or the literal is not closed.
const char* consumeLiteral(const char* p, const char* end, StringBuffer* value) {
    if (p >= end || (*p != '"' && *p != '\'')) return nullptr;
    const char quote = *p++;
    // Only the quote that opened the literal closes it, so a value in double quotes may contain
    // apostrophes. A null value means the caller just wants to get past the literal.
    const void* close = memchr(p, quote, (size_t)(end - p));
    if (!close) return nullptr;
    const char* q = static_cast<const char*>(close);
    if (value) {
        value->clear();
        value->appendN(p, (unsigned)(q - p));
    }
    return q + 1;
}

// The position after the next ">" that is not inside a literal, or null.
const char* scanForClosingGt(const char* p, const char* end) {
    while (p < end) {
        if (*p == '"' || *p == '\'') {
            // Jumping over whole literals keeps a ">" inside quotes from ending the declaration.
            p = consumeLiteral(p, end, nullptr);
            if (!p) return nullptr;
            continue;
        }
        if (*p == '>') return p + 1;
        ++p;
    }
    return nullptr;
}

// XML turns every CR LF and lone CR of the document into LF before anything
// else reads it.
void normalizeLineEnds(StringBuffer& text) {
    if (!text.containsChar('\r')) return;
    StringBuffer out;
    const char* s = text.getString();
    const unsigned n = text.getSize();
    for (unsigned i = 0; i < n; ++i) {
        // An LF right after the CR is swallowed with it, so a CR LF, a CR and an LF each end up as
        // one LF.
        if (s[i] == '\r') {
            out.appendChar('\n');
            if (i + 1 < n && s[i + 1] == '\n') ++i;
        } else {
            out.appendChar(s[i]);
        }
    }
    text.clear();
    text.append(out);
}

// An entity value becomes its replacement text: character references are
// expanded where it is declared, general entity references stay for the
// place of use.
bool expandCharRefs(const StringBuffer& literal, StringBuffer& out, LogBase& log) {
    out.clear();
    const char* p = literal.getString();
    const char* end = p + literal.getSize();
    while (p < end) {
        const char* amp = static_cast<const char*>(memchr(p, '&', (size_t)(end - p)));
        // With no more references, the rest of the literal is copied in one piece and the loop
        // ends.
        if (!amp) amp = end;
        out.appendN(p, (unsigned)(amp - p));
        if (amp == end) break;
        const char* semi = static_cast<const char*>(memchr(amp, ';', (size_t)(end - amp)));
        // Rejects both an ampersand with no semicolon anywhere after it and the empty reference
        // "&;".
        if (!semi || semi == amp + 1) {
            log.LogError("Non-terminated entity.");
            return false;
        }
        if (amp[1] == '#') {
            uint32_t code;
            if (!lvxml::decodeCharRef(amp + 2, semi, code)) {
                log.LogError("Invalid character reference.");
                return false;
            }
            std::string utf8;
            lvxml::appendUtf8(utf8, code);
            out.appendN(utf8.data(), (unsigned)utf8.size());
        } else {
            // Copied with its ampersand and semicolon, so it can still be recognised where the
            // entity is used.
            out.appendN(amp, (unsigned)(semi + 1 - amp));
        }
        p = semi + 1;
    }
    return true;
}

}  // namespace

_lvXmlDtd::_lvXmlDtd() : m_entityCount(0), m_defaultCount(0), m_typeCount(0) {}

_lvXmlDtd::~_lvXmlDtd() {}

// Returns the position after the final ">" of the DOCTYPE, or null on a syntax error. The tables
// are not cleared first, and declarations read before an error stay in them, so the object's
// contents are complete only after a successful load.
const char* _lvXmlDtd::loadDtd(const char* pos, const char* end, LogBase& log) {
    LogContextExitor ctx(log, "loadDtd");
    if (!pos) return nullptr;
    if (!startsWith(pos, end, "<!DOCTYPE")) {
        // pos may lie before the DOCTYPE, in which case the search runs forward to it.
        pos = lvxml::find(pos, end, "<!DOCTYPE");
        if (!pos) {
            log.LogError("Did not find <!DOCTYPE");
            return nullptr;
        }
    }
    // Nine is the length of "<!DOCTYPE". The white space demanded next keeps a longer word with
    // the same beginning from being accepted.
    const char* p = pos + 9;
    if (p >= end || !isSpace(*p)) {
        log.LogError("Malformed DOCTYPE");
        return nullptr;
    }
    StringBuffer word;
    p = consumeWord(p, end, word);
    // The root element's name has to be there, but it is not stored or compared with the document.
    if (word.getSize() == 0) {
        log.LogError("Malformed DOCTYPE");
        return nullptr;
    }
    p = skipSpace(p, end);
    if (startsWith(p, end, "SYSTEM") || startsWith(p, end, "PUBLIC")) {
        // The external subset is never read.
        const bool isPublic = *p == 'P';
        // Both keywords are six letters long, so one step serves for either.
        p = skipSpace(p + 6, end);
        p = consumeLiteral(p, end, nullptr);
        // PUBLIC is followed by two literals, the public and the system identifier; SYSTEM has
        // one.
        if (p && isPublic) p = consumeLiteral(skipSpace(p, end), end, nullptr);
        if (!p) {
            log.LogError("Unclosed DOCTYPE");
            return nullptr;
        }
        p = skipSpace(p, end);
    }
    if (p < end && *p == '[') {
        p = consumeInternalSubset(p + 1, end, log);
        if (!p) return nullptr;
        p = skipSpace(p, end);
    }
    if (p >= end || *p != '>') {
        log.LogError("Unclosed DOCTYPE");
        return nullptr;
    }
    return p + 1;
}

// Returns the position just after the closing "]".
const char* _lvXmlDtd::consumeInternalSubset(const char* p, const char* end, LogBase& log) {
    for (;;) {
        p = skipSpace(p, end);
        if (p >= end) {
            log.LogError("No closing ']>'");
            return nullptr;
        }
        // Tested only between declarations, so a "]" inside a literal or a comment does not end
        // the subset.
        if (*p == ']') return p + 1;
        if (startsWith(p, end, "<!--")) {
            // The search starts after the opening four characters, so that their dashes cannot
            // also serve as part of the closing ones.
            const char* close = lvxml::find(p + 4, end, "-->");
            if (!close) {
                log.LogError("Unterminated comment");
                return nullptr;
            }
            p = close + 3;
        } else if (startsWith(p, end, "<!ATTLIST")) {
            p = consumeAttList(p + 9, end, log);
        } else if (startsWith(p, end, "<!ENTITY")) {
            p = consumeEntity(p + 8, end, log);
        } else if (startsWith(p, end, "<!ELEMENT") || startsWith(p, end, "<!NOTATION")) {
            // Content models and notations are not kept; only their end matters here.
            p = scanForClosingGt(p, end);
            if (!p) log.LogError("Unclosed markup declaration.");
        } else if (startsWith(p, end, "<?")) {
            p = lvxml::find(p + 2, end, "?>");
            if (p)
                p += 2;
            else
                log.LogError("Unclosed processing instruction.");
        } else if (*p == '%') {
            // A parameter-entity reference: passed over, never expanded.
            const char* semi = static_cast<const char*>(memchr(p, ';', (size_t)(end - p)));
            if (!semi) log.LogError("Non-terminated entity.");
            p = semi ? semi + 1 : nullptr;
        } else {
            log.LogError("Malformed internal DTD subset.");
            // Unknown text fails the load, as there is no sure way to tell where it would end.
            return nullptr;
        }
        // Common exit for the branches above, each of which has logged its own reason before
        // leaving p null.
        if (!p) return nullptr;
    }
}

// Reads the attribute definitions of one element up to the closing ">", the only successful way
// out. Every break leads to the shared error at the end. In "Doc Id ID #IMPLIED", element is
// "Doc", attr "Id" and type "ID", stored under the key "Doc,Id".
const char* _lvXmlDtd::consumeAttList(const char* p, const char* end, LogBase& log) {
    StringBuffer element;
    p = consumeWord(p, end, element);
    StringBuffer attr, type, value, key;
    for (;;) {
        p = skipSpace(p, end);
        if (p >= end) break;
        if (*p == '>') return p + 1;
        LogContextExitor ctx(log, "attrDef");
        p = consumeWord(p, end, attr);
        p = skipSpace(p, end);
        // Anything else would be written into documents as an attribute.
        if (!isXmlName(attr) || p >= end) break;
        if (*p == '(') {
            const char* close = static_cast<const char*>(memchr(p, ')', (size_t)(end - p)));
            if (!close) break;
            // The permitted values are skipped; the type is recorded under this fixed word instead
            // of the list.
            type.setString("ENUMERATION");
            p = close + 1;
        } else {
            p = consumeWord(p, end, type);
            if (type.equals("NOTATION")) {
                p = skipSpace(p, end);
                const char* close =
                    p < end && *p == '(' ? static_cast<const char*>(memchr(p, ')', (size_t)(end - p))) : nullptr;
                // A NOTATION type has to be followed by its list of names in parentheses, which is
                // stepped over like an enumeration.
                if (!close) break;
                p = close + 1;
            } else if (!type.equals("CDATA") && !type.equals("ID") && !type.equals("IDREF") && !type.equals("IDREFS") &&
                       !type.equals("ENTITY") && !type.equals("ENTITIES") && !type.equals("NMTOKEN") &&
                       !type.equals("NMTOKENS")) {
                break;
            }
        }
        key.setString(element);
        key.appendChar(',');
        key.append(attr);
        // The first declaration of an attribute is binding (XML 1.0 section 3.3).
        const bool first = !m_attrTypes.hashContainsSb(key) && !m_defaultValues.hashContainsSb(key);
        // CDATA is left out of the table, so getAttrType answers null for it just as for an
        // undeclared attribute.
        if (first && !type.equals("CDATA")) {
            m_attrTypes.hashInsertString(key.getString(), type.getString());
            ++m_typeCount;
        }
        p = skipSpace(p, end);
        if (startsWith(p, end, "#REQUIRED")) {
            p += 9;
        } else if (startsWith(p, end, "#IMPLIED")) {
            p += 8;
        } else {
            // A fixed value is treated like any other default; whether a document's own value
            // agrees with it is not checked here.
            if (startsWith(p, end, "#FIXED")) p = skipSpace(p + 6, end);
            // Read even for a repeated declaration, since the position has to move past the
            // literal although its value is then dropped.
            p = consumeLiteral(p, end, &value);
            if (!p) break;
            // Only line ends are changed: references in a default value are stored as written.
            normalizeLineEnds(value);
            if (first) insertDefaultAttr(element, attr, value);
        }
    }
    log.LogError("Malformed ATTLIST declaration.");
    log.LogDataSb("elementName", element);
    return nullptr;
}

// Keeps two tables in step: the names of an element's defaulted attributes as one list in order of
// declaration, and each value under its own key. After defaults for Id and Lang on Doc, "Doc" maps
// to "Id,Lang" and "Doc,Lang" to the second value. Called only for a first declaration, so no name
// is listed twice.
void _lvXmlDtd::insertDefaultAttr(const StringBuffer& element, const StringBuffer& attr, const StringBuffer& value) {
    StringBuffer names;
    m_defaultNames.hashLookupString(element.getString(), names);
    if (names.getSize()) names.appendChar(',');
    names.append(attr);
    m_defaultNames.hashInsertString(element.getString(), names.getString());
    StringBuffer key(element);
    key.appendChar(',');
    key.append(attr);
    m_defaultValues.hashInsertString(key.getString(), value.getString());
    ++m_defaultCount;
}

const char* _lvXmlDtd::consumeEntity(const char* p, const char* end, LogBase& log) {
    p = skipSpace(p, end);
    bool parameter = false;
    // A percent sign before the name marks a parameter entity. It is parsed to find its end, but
    // never stored.
    if (p < end && *p == '%') {
        parameter = true;
        ++p;
    }
    StringBuffer name, literal;
    p = consumeWord(p, end, name);
    p = skipSpace(p, end);
    if (name.getSize() == 0 || p >= end) {
        log.LogError("Malformed ENTITY declaration.");
        return nullptr;
    }
    if (*p == '"' || *p == '\'') {
        LogContextExitor ctx(log, "internalEntity");
        p = consumeLiteral(p, end, &literal);
        if (!p) {
            log.LogError("Unterminated entity value.");
            return nullptr;
        }
        // The first declaration of an entity is binding (XML 1.0 section 4.2).
        if (!parameter && !m_entities.hashContainsSb(name)) {
            // Done before character references are expanded, so that a carriage return written as
            // "&#13;" stays in the replacement text while a literal one becomes a line feed.
            normalizeLineEnds(literal);
            StringBuffer replacement;
            if (!expandCharRefs(literal, replacement, log)) {
                log.LogDataSb("entityName", name);
                // One bad reference in a value makes the whole DOCTYPE fail to load.
                return nullptr;
            }
            m_entities.hashInsertString(name.getString(), replacement.getString());
            ++m_entityCount;
        }
    } else {
        // An external entity: its identifier is noted in the log, never read.
        LogContextExitor ctx(log, "externalEntity");
        StringBuffer keyword, id;
        p = consumeWord(p, end, keyword);
        log.LogDataSb("entityType", keyword);
        const bool isPublic = keyword.equals("PUBLIC");
        if (!isPublic && !keyword.equals("SYSTEM")) {
            log.LogError("Malformed ENTITY declaration.");
            return nullptr;
        }
        // For PUBLIC, this first literal is the public identifier, and the second read below
        // replaces it in id with the system identifier.
        p = consumeLiteral(skipSpace(p, end), end, &id);
        if (p && isPublic) {
            log.LogDataSb("entityPublicId", id);
            p = consumeLiteral(skipSpace(p, end), end, &id);
        }
        if (!p) {
            log.LogError("Malformed ENTITY declaration.");
            return nullptr;
        }
        log.LogDataSb("entityUri", id);
    }
    // Whatever follows the value or the identifiers, such as an NDATA part, is passed over up to
    // the closing ">".
    p = scanForClosingGt(p, end);
    if (!p) log.LogError("Unclosed ENTITY declaration.");
    return p;
}

// Adds the declared defaults that an element's start tag leaves out. If "Doc" has defaults for Id
// and Lang and attrs already holds Id, only Lang is appended. The element name has to be spelled
// as in the DTD, prefix included.
void _lvXmlDtd::getDefaultAttrs(const char* elementName, ExtPtrArray& attrs, LogBase& log) const {
    if (m_defaultCount == 0) return;
    StringBuffer names;
    if (!m_defaultNames.hashLookupString(elementName, names)) return;
    LogContextExitor ctx(log, "getDefaultAttrs");
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    names.split(parts, ',', false, false);
    StringBuffer key, value;
    for (int i = 0; i < parts.getSize(); ++i) {
        const StringBuffer* name = parts.sbAt(i);
        if (!name) continue;
        bool present = false;
        for (int k = 0; k < attrs.getSize() && !present; ++k) {
            const StringPair* pair = static_cast<const StringPair*>(attrs.elementAt(k));
            // An attribute written in the document takes precedence over its default. Names are
            // compared as written, without resolving prefixes.
            present = pair && name->equals(pair->getKey());
        }
        if (present) continue;
        key.setString(elementName);
        key.appendChar(',');
        key.append(*name);
        // The outcome is not checked because insertDefaultAttr stores a value for each name it
        // lists.
        m_defaultValues.hashLookupString(key.getString(), value);
        attrs.appendObject(StringPair::createNewObject2(name->getString(), value.getString()));
    }
}

// Gives the replacement text with character references already expanded but references to other
// entities still in it, which the caller has to resolve. Null means that no internal general
// entity of that name was stored; external and parameter entities are never entered.
const StringBuffer* _lvXmlDtd::getEntity(const char* name) const {
    if (m_entityCount == 0) return nullptr;
    return static_cast<const StringBuffer*>(m_entities.hashLookup(name));
}

const StringBuffer* _lvXmlDtd::getAttrType(const char* elementName, const char* attrName) const {
    if (m_typeCount == 0) return nullptr;
    // Built in the same form as in consumeAttList; the two have to change together or lookups will
    // miss.
    StringBuffer key(elementName);
    key.appendChar(',');
    key.append(attrName);
    return static_cast<const StringBuffer*>(m_attrTypes.hashLookupSb(key));
}
