// The XML parser: one forward scan over UTF-8 bytes that builds a tree and
// never rejects non-empty input. Malformed or truncated text yields what was
// read up to the point where the scan stopped. It keeps elements, attributes
// (values decoded), text as it stood in the source, CDATA sections, the
// declaration, style-sheet and other instructions and the DOCTYPE; it drops
// comments, other "<!" constructs and text outside the root element.
//
// Nothing is expanded: entity references in text are stored as written and
// a DOCTYPE is kept as text, so no input can make the tree grow faster than
// the input itself. The scan keeps no stack; depth costs only the nodes.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/ParseEngine.h"
#include "platform/LogBase.h"
#include "text/lvUtf.h"
#include "xml/TreeNode.h"

namespace {

bool isWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }


bool startsWithNoCase(const char* p, const char* end, const char* word)
{
    for (; *word; ++p, ++word) {
        if (p >= end) return false;
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        char w = *word;
        if (w >= 'A' && w <= 'Z') w = static_cast<char>(w + 32);
        if (c != w) return false;
    }
    return true;
}

bool startsWith(const char* p, const char* end, const char* word)
{
    const size_t n = strlen(word);
    return static_cast<size_t>(end - p) >= n && memcmp(p, word, n) == 0;
}

const char* findSeq(const char* p, const char* end, const char* seq)
{
    const size_t n = strlen(seq);
    while (p < end) {
        const char* hit = static_cast<const char*>(memchr(p, seq[0], static_cast<size_t>(end - p)));
        if (!hit || static_cast<size_t>(end - hit) < n) return nullptr;
        if (memcmp(hit, seq, n) == 0) return hit;
        p = hit + 1;
    }
    return nullptr;
}

// The '>' that closes a DOCTYPE, or null when the text ends first. Quoted
// literals may hold '<' and '>', and so may the comments and processing
// instructions of the internal subset; all of them are skipped whole.
const char* docTypeEnd(const char* p, const char* end)
{
    bool inSubset = false;
    while (p < end) {
        const char c = *p;
        const char* close = nullptr;
        size_t closeLen = 1;
        if (c == '"' || c == '\'') {
            close = static_cast<const char*>(memchr(p + 1, c, static_cast<size_t>(end - p - 1)));
        } else if (inSubset && c == '<' && end - p >= 4 && memcmp(p, "<!--", 4) == 0) {
            close = findSeq(p + 4, end, "-->");
            closeLen = 3;
        } else if (inSubset && c == '<' && end - p >= 2 && p[1] == '?') {
            close = findSeq(p + 2, end, "?>");
            closeLen = 2;
        } else {
            if (c == '[') inSubset = true;
            else if (c == ']') inSubset = false;
            else if (c == '>' && !inSubset) return p;
            ++p;
            continue;
        }
        if (!close) return nullptr;
        p = close + closeLen;
    }
    return nullptr;
}

// Characters that XML lets a character reference stand for.
bool isXmlChar(uint32_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The length of the character reference at p ("&#...;"), its code point in
// cp; 0 when it is not a reference to a character XML allows.
unsigned numericReference(const char* p, const char* end, uint32_t& cp)
{
    if (end - p < 4 || p[0] != '&' || p[1] != '#') return 0;
    const bool hex = p[2] == 'x' || p[2] == 'X';
    const char* q = p + (hex ? 3 : 2);
    const char* digits = q;
    // At most 8 hex or 9 decimal digits, so the value cannot wrap.
    const long maxDigits = hex ? 8 : 9;
    uint32_t value = 0;
    while (q < end && q - digits < maxDigits) {
        const char c = *q;
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        value = value * (hex ? 16 : 10) + d;
        ++q;
    }
    if (q == digits || q >= end || *q != ';' || !isXmlChar(value)) return 0;
    cp = value;
    return static_cast<unsigned>(q + 1 - p);
}

// Decodes, in one pass, the five predefined entities and the character
// references of an attribute value; anything else stays as written.
void decodeAttributeValue(StringBuffer& value)
{
    const char* s = value.getString();
    const char* end = s + value.getSize();
    if (!memchr(s, '&', value.getSize())) return;
    StringBuffer out;
    const char* run = s;
    for (const char* p = s; p < end;) {
        const char* amp = static_cast<const char*>(memchr(p, '&', static_cast<size_t>(end - p)));
        if (!amp) break;
        p = amp;
        char single = 0;
        unsigned used = 0;
        static const struct { const char* text; unsigned len; char c; } kNamed[] = {
            {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}, {"&amp;", 5, '&'}};
        for (const auto& e : kNamed) {
            if (startsWith(p, end, e.text)) {
                single = e.c;
                used = e.len;
                break;
            }
        }
        char utf8[8];
        unsigned utf8Len = 0;
        uint32_t cp = 0;
        if (!used && (used = numericReference(p, end, cp)) != 0) _lvUtf::oneUtf32ToUtf8(cp, utf8, utf8Len);
        if (!used) {
            ++p;
            continue;
        }
        out.appendN(run, static_cast<unsigned>(p - run));
        if (single)
            out.appendChar(single);
        else
            out.appendN(utf8, utf8Len);
        p += used;
        run = p;
    }
    out.appendN(run, static_cast<unsigned>(end - run));
    value.takeSb(out);
}

}  // namespace

class TreeNode::Parser {
public:
    Parser(const char* text, const char* end, bool trim, bool preventDuplicates, bool lowercase)
        : m_p(text), m_end(end), m_trim(trim), m_preventDuplicates(preventDuplicates),
          m_lowercase(lowercase)
    {
    }

    TreeNode* parse();
    AttributeSet* prologAttributes(AttributeSet* set);
    const char* position() const { return m_p; }

private:
    void skipWs()
    {
        while (m_p < m_end && isWs(*m_p)) ++m_p;
    }
    const char* scanTo(const char* stops) const
    {
        const char* q = m_p;
        while (q < m_end && !strchr(stops, *q)) ++q;
        return q;
    }
    // Appends bytes to the current element's content; a CDATA element keeps
    // its text unescaped, so references in text joining it are decoded.
    bool appendContent(const char* bytes, unsigned n);
    void textRun(const char* runEnd);
    void cdataSection();
    void markup();
    void declaration();
    void startTag();
    void endTag();
    void attributes(TreeNode& node, bool& empty);

    const char* m_p;
    const char* m_end;
    const bool m_trim;
    const bool m_preventDuplicates;
    const bool m_lowercase;
    TreeNode* m_root = nullptr;
    TreeNode* m_current = nullptr;
    bool m_done = false;
    // Text right after a CDATA section continues it without a space.
    bool m_glue = false;
    StringBuffer m_name;
    StringBuffer m_attrName;
    StringBuffer m_attrValue;
    StringBuffer m_pendingWs;
};

TreeNode* TreeNode::Parser::parse()
{
    m_root = TreeNode::createRoot("empty");
    if (!m_root) return nullptr;
    while (!m_done && m_p < m_end) {
        if (!m_current) {
            const char* lt = static_cast<const char*>(memchr(m_p, '<', static_cast<size_t>(m_end - m_p)));
            if (!lt) break;
            m_p = lt + 1;
            markup();
            continue;
        }
        if (isWs(*m_p)) {
            const char* start = m_p;
            skipWs();
            if (!m_trim) m_pendingWs.appendN(start, static_cast<unsigned>(m_p - start));
            m_glue = false;
            if (m_p >= m_end) break;
        }
        if (startsWith(m_p, m_end, "<![CDATA[")) {
            m_p += 9;
            cdataSection();
            continue;
        }
        const char* lt = static_cast<const char*>(memchr(m_p, '<', static_cast<size_t>(m_end - m_p)));
        textRun(lt ? lt : m_end);
        if (!lt) break;
        m_p = lt + 1;
        if (startsWith(m_p, m_end, "![CDATA[")) {
            m_p += 8;
            cdataSection();
        } else {
            markup();
        }
    }
    return m_root;
}

bool TreeNode::Parser::appendContent(const char* bytes, unsigned n)
{
    TreeNode& node = *m_current;
    if (!node.m_content) {
        node.m_content = StringBuffer::createNewSB_exact(bytes, n);
        if (!node.m_content) return false;
        if (node.m_cdata) node.m_content->decodePreDefinedXmlEntities(0);
        return true;
    }
    const unsigned start = node.m_content->getSize();
    if (!node.m_content->appendN(bytes, n)) return false;
    if (node.m_cdata) node.m_content->decodePreDefinedXmlEntities(start);
    return true;
}

void TreeNode::Parser::textRun(const char* runEnd)
{
    const char* run = m_p;
    const char* end = runEnd;
    if (m_trim)
        while (end > run && isWs(end[-1])) --end;
    TreeNode& node = *m_current;
    bool ok = true;
    if (end == run) {
        if (!m_trim && m_pendingWs.getSize() && node.getNumChildren() == 0)
            ok = appendContent(m_pendingWs.getString(), m_pendingWs.getSize());
    } else {
        const unsigned n = static_cast<unsigned>(end - run);
        if (!m_trim && m_pendingWs.getSize()) {
            ok = appendContent(m_pendingWs.getString(), m_pendingWs.getSize()) && appendContent(run, n);
        } else if (node.hasContent() && !m_glue) {
            ok = appendContent(" ", 1) && appendContent(run, n);
        } else {
            ok = appendContent(run, n);
        }
    }
    m_pendingWs.weakClear();
    m_glue = false;
    m_p = runEnd;
    if (!ok) m_done = true;
}

void TreeNode::Parser::cdataSection()
{
    TreeNode& node = *m_current;
    if (!m_trim && m_pendingWs.getSize()) appendContent(m_pendingWs.getString(), m_pendingWs.getSize());
    m_pendingWs.weakClear();
    if (!node.m_cdata) {
        // The text read so far is escaped; a CDATA node holds it as it reads.
        if (node.m_content) node.m_content->decodePreDefinedXmlEntities(0);
        node.m_cdata = true;
    }
    StringBuffer* content = node.getOrCreateContentSb2();
    if (!content) {
        m_done = true;
        return;
    }
    const char* close = findSeq(m_p, m_end, "]]>");
    const char* textEnd = close ? close : m_end;
    if (!content->appendN(m_p, static_cast<unsigned>(textEnd - m_p)) || !close) {
        m_p = m_end;
        m_done = true;
        return;
    }
    m_p = close + 3;
    m_glue = true;
}

void TreeNode::Parser::markup()
{
    if (m_p >= m_end) {
        m_done = true;
        return;
    }
    const char c = *m_p;
    if (isWs(c)) {
        skipWs();
        startTag();
    } else if (c == '!') {
        if (startsWith(m_p, m_end, "!--")) {
            const char* close = findSeq(m_p + 3, m_end, "-->");
            if (!close) {
                m_done = true;
                return;
            }
            m_p = close + 3;
        } else if (startsWithNoCase(m_p, m_end, "!DOCTYPE")) {
            const char* q = docTypeEnd(m_p, m_end);
            if (!q) {
                m_done = true;
                return;
            }
            StringBuffer& docType = m_root->m_treeInfo->m_docType;
            docType.appendChar('<');
            docType.appendN(m_p, static_cast<unsigned>(q + 1 - m_p));
            docType.appendChar('\n');
            m_p = q + 1;
        } else {
            const char* gt = static_cast<const char*>(memchr(m_p, '>', static_cast<size_t>(m_end - m_p)));
            if (!gt) {
                m_done = true;
                return;
            }
            m_p = gt + 1;
        }
    } else if (c == '?') {
        if (startsWithNoCase(m_p + 1, m_end, "xml") && m_p + 4 < m_end && isWs(m_p[4])) {
            declaration();
        } else if (startsWithNoCase(m_p + 1, m_end, "xml-stylesheet")) {
            const char* gt = static_cast<const char*>(memchr(m_p, '>', static_cast<size_t>(m_end - m_p)));
            if (!gt) {
                m_done = true;
                return;
            }
            StringBuffer* sheet = StringBuffer::createNewSB();
            if (sheet) {
                sheet->appendChar('<');
                sheet->appendN(m_p, static_cast<unsigned>(gt + 1 - m_p));
                if (!m_root->m_treeInfo->m_styleSheets.appendSb(sheet)) delete sheet;
            }
            m_p = gt + 1;
        } else {
            const char* close = findSeq(m_p + 1, m_end, "?>");
            if (!close) {
                ++m_p;
                return;
            }
            StringBuffer& pis = m_root->m_treeInfo->m_prologPIs;
            pis.appendChar('<');
            pis.appendN(m_p, static_cast<unsigned>(close + 2 - m_p));
            pis.appendChar('\n');
            m_p = close + 2;
        }
    } else if (c == '/') {
        endTag();
    } else {
        startTag();
    }
}

void TreeNode::Parser::declaration()
{
    m_p = scanTo(" \t\r\n/>");
    skipWs();
    if (m_p < m_end && *m_p == '/') ++m_p;
    prologAttributes(&m_root->m_treeInfo->m_declAttrs);
}

AttributeSet* TreeNode::Parser::prologAttributes(AttributeSet* set)
{
    while (m_p < m_end && *m_p != '>') {
        skipWs();
        if (m_p >= m_end || *m_p == '>') break;
        const char* q = scanTo(" \t\r\n=?>");
        m_attrName.weakClear();
        m_attrName.appendN(m_p, static_cast<unsigned>(q - m_p));
        m_attrName.removeCharOccurances('"');
        m_p = q;
        skipWs();
        m_attrValue.weakClear();
        if (m_p < m_end && *m_p == '=') {
            ++m_p;
            skipWs();
            if (m_p < m_end && (*m_p == '"' || *m_p == '\'')) {
                if (*m_p == '"' && m_p + 1 < m_end && m_p[1] == '\'') ++m_p;
                ++m_p;
                q = scanTo("\"'\r\n");
            } else {
                q = scanTo(" \t\r\n\"'");
            }
            m_attrValue.appendN(m_p, static_cast<unsigned>(q - m_p));
            m_p = q;
            m_attrValue.removeCharOccurances('"');
            m_attrValue.decodePreDefinedXmlEntities(0);
            if (m_p < m_end && *m_p == '"') ++m_p;
            if (m_p < m_end && *m_p == '\'') ++m_p;
        }
        if (m_attrName.getSize()) {
            if (!set) set = AttributeSet::createNewObject();
            if (set) set->addAttributeSb(m_attrName, m_attrValue.getString(), m_attrValue.getSize());
        }
        skipWs();
        if (m_p < m_end && *m_p == '?') {
            ++m_p;
            skipWs();
        }
    }
    if (m_p < m_end && *m_p == '>') ++m_p;
    return set;
}

void TreeNode::Parser::startTag()
{
    const char* q = scanTo(" \t\r\n/>");
    if (q >= m_end) {
        m_done = true;
        return;
    }
    m_name.weakClear();
    m_name.appendN(m_p, static_cast<unsigned>(q - m_p));
    m_name.removeCharOccurances('<');
    m_p = q;
    skipWs();
    bool empty = false;
    if (m_p < m_end && *m_p == '/') {
        empty = true;
        ++m_p;
    }
    TreeNode* node = m_root;
    if (m_current) {
        node = TreeNode::createNode(m_current, m_name.getString());
    } else if (!m_root->setTnTag(m_name.getString())) {
        node = nullptr;
    }
    if (!node) {
        m_done = true;
        return;
    }
    attributes(*node, empty);
    if (!empty)
        m_current = node;
    else if (node == m_root)
        m_done = true;
}

void TreeNode::Parser::attributes(TreeNode& node, bool& empty)
{
    while (m_p < m_end && *m_p != '>') {
        const char* q = scanTo(" \t\r\n=/>");
        m_attrName.weakClear();
        m_attrName.appendN(m_p, static_cast<unsigned>(q - m_p));
        m_attrName.removeCharOccurances('"');
        m_attrName.removeCharOccurances('\'');
        m_attrName.removeCharOccurances('<');
        m_p = q;
        skipWs();
        m_attrValue.weakClear();
        if (m_p < m_end && *m_p == '=') {
            ++m_p;
            skipWs();
            if (m_p < m_end && (*m_p == '"' || *m_p == '\'')) {
                const char quote = *m_p++;
                const char* close = static_cast<const char*>(memchr(m_p, quote, static_cast<size_t>(m_end - m_p)));
                q = close ? close : m_end;
            } else {
                // An unquoted value ends at whitespace or the tag's end.
                q = scanTo(" \t\r\n>");
                if (q > m_p && q < m_end && *q == '>' && q[-1] == '/') --q;
            }
            m_attrValue.appendN(m_p, static_cast<unsigned>(q - m_p));
            m_p = q;
            decodeAttributeValue(m_attrValue);
            if (m_p < m_end && (*m_p == '"' || *m_p == '\'')) ++m_p;
        }
        if (m_attrName.getSize() &&
            !node.addAttributeSb(m_attrName, m_attrValue.getString(), m_attrValue.getSize(),
                                 m_preventDuplicates, m_lowercase)) {
            m_done = true;
            return;
        }
        skipWs();
        if (m_p < m_end && *m_p == '/') {
            empty = true;
            ++m_p;
            skipWs();
        }
    }
    if (m_p < m_end) ++m_p;
}

void TreeNode::Parser::endTag()
{
    const char* q = m_p;
    while (q < m_end && *q != '>' && *q != '<') ++q;
    if (q < m_end && *q == '>')
        m_p = q + 1;
    else
        m_p = q;
    if (!m_current) return;
    TreeNode& closing = *m_current;
    // Whitespace around the children of an element is layout, not content.
    if (!m_trim && closing.getNumChildren() && closing.m_content) {
        closing.m_content->trim2();
        if (closing.m_content->getSize() == 0) {
            delete closing.m_content;
            closing.m_content = nullptr;
        }
    }
    m_current = closing.m_parent;
    if (&closing == m_root || q >= m_end) m_done = true;
}

// ---- Entries --------------------------------------------------------------------

TreeNode* TreeNode::customParse(ParseEngine& cursor, LogBase&, bool trim,
                                bool preventDuplicateAttrs, bool lowercaseAttrNames)
{
    const char* text = cursor.m_pText + cursor.m_idx;
    if (!*text) return nullptr;
    Parser parser(text, text + strlen(text), trim, preventDuplicateAttrs, lowercaseAttrNames);
    TreeNode* root = parser.parse();
    cursor.m_idx = static_cast<uint32_t>(parser.position() - cursor.m_pText);
    return root;
}

TreeNode* TreeNode::customParseString(const char* text, LogBase&, bool trim,
                                      bool preventDuplicateAttrs, bool lowercaseAttrNames)
{
    if (!text || !*text) return nullptr;
    Parser parser(text, text + strlen(text), trim, preventDuplicateAttrs, lowercaseAttrNames);
    return parser.parse();
}

TreeNode* TreeNode::customParseDb(const DataBuffer& bytes, LogBase& log, bool trim,
                                  bool preventDuplicateAttrs, bool lowercaseAttrNames)
{
    const char* text = reinterpret_cast<const char*>(bytes.getData2());
    const unsigned size = bytes.getSize();
    if (!text || size == 0) return TreeNode::createRoot("empty");
    // XML has no NUL character: NULs that only pad the end are dropped, any
    // other is an error rather than a silent end of the document.
    const char* nul = static_cast<const char*>(memchr(text, '\0', size));
    if (nul) {
        for (const char* q = nul; q < text + size; ++q) {
            if (*q) {
                log.LogError("The XML contains a NUL byte, which XML does not allow.");
                log.LogDataLong("nulOffset", static_cast<int32_t>(nul - text));
                return nullptr;
            }
        }
    }
    Parser parser(text, nul ? nul : text + size, trim, preventDuplicateAttrs, lowercaseAttrNames);
    return parser.parse();
}

bool TreeNode::loadToUtf8(const char* utf8Path, DataBuffer& bytes, LogBase& log)
{
    if (!DataBufferFile::loadFileUtf8(bytes, utf8Path, &log)) return false;
    if (bytes.getSize() == 0) {
        log.LogError("The XML file is empty.");
        return false;
    }
    return bytes.convertXmlToUtf8(log);
}

TreeNode* TreeNode::customParseFile(const char* utf8Path, LogBase& log, bool trim,
                                    bool preventDuplicateAttrs, bool lowercaseAttrNames)
{
    DataBuffer bytes;
    if (!loadToUtf8(utf8Path, bytes, log)) return nullptr;
    return customParseDb(bytes, log, trim, preventDuplicateAttrs, lowercaseAttrNames);
}

AttributeSet* TreeNode::parsePrologLineAttr(ParseEngine& cursor, AttributeSet* set, LogBase&)
{
    const char* text = cursor.m_pText + cursor.m_idx;
    Parser parser(text, text + strlen(text), true, false, false);
    set = parser.prologAttributes(set);
    cursor.m_idx = static_cast<uint32_t>(parser.position() - cursor.m_pText);
    return set;
}
