// The tree builder: one pass over the document with a stack of open tag
// types.
#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/ParseEngine.h"
#include "core/StringBuffer.h"
#include "html/lvHtmlParse.h"
#include "text/EncodingConvert.h"
#include "text/lvHtmlHelp.h"
#include "xml/TreeInfo.h"
#include "xml/XmlArena.h"
#include "xml/TreeNode.h"

namespace {

// Builds a node tree from HTML that may be badly nested or unclosed. parseHtml brings the text to
// UTF-8 and hands it to a Builder, whose run method alternates between textAfter for the text
// between tags and captureTag or declaration for the markup. The tag method then decides whether a
// tag is dropped, which open elements it closes and where its element goes. Two pieces of state
// have to move together: m_cur, the node that receives children, and m_stack, the types of the
// open elements. The type and flags left by the last tag steer how the next text is read.
constexpr unsigned kMaxOpen = 500;
// Bounds the closing loop in tag(), whatever the nesting of the document.
constexpr int kMaxClosePasses = 399;
// Bounds the climb through parents when an end tag looks for its element.
constexpr int kMaxEndTagHops = 600;

// The values must agree with what getTagType returns and with the positions in the m_drop
// settings, since both are used with the same numbers.
enum Type {
    kHead = 1,
    kBody = 3,
    kScript = 8,
    kStyle = 9,
    kP = 16,
    kPre = 24,
    kForm = 25,
    kSelect = 27,
    kOption = 28,
    kDl = 30,
    kDt = 31,
    kDd = 32,
    kOl = 33,
    kUl = 34,
    kLi = 37,
    kTable = 38,
    kCaption = 39,
    kTr = 45,
    kTd = 46,
    kTh = 47,
    kBr = 66
};

// Tells which types can hold children. An element of another type is added to the tree but does
// not become the current one.
bool isContainer(int t) {
    // Tested ahead of the range check, so these two hold whatever their numeric values are.
    if (t == _lvHtmlParse::kTypeHtml || t == _lvHtmlParse::kTypeCustom) return true;
    if (t < 0 || t > 98) return false;
    if (t == 1 || t == 3 || t == 4 || t == 8 || t == 9 || t == 10 || t == 12 || t == 13 || t == 14) return true;
    if ((t >= 16 && t <= 25) || (t >= 27 && t <= 39) || (t >= 41 && t <= 48) || (t >= 51 && t <= 62)) return true;
    return t == 64 || t == 67 || t == 68 || t == 69 || t == 71 || t == 72 || t == 86 || t >= 94;
}

// After a tag of one of these types, textAfter keeps leading white space as it stands; among them
// are pre (24) and br (66).
bool keepsWhitespace(int t) {
    switch (t) {
        case 13:
        case 23:
        case 24:
        case 51:
        case 52:
        case 53:
        case 54:
        case 56:
        case 57:
        case 58:
        case 59:
        case 60:
        case 61:
        case 62:
        case 66:
        case 94:
        case 95: return true;
        default: return false;
    }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only p is folded to lower case, so prefix must be given in lower case. The terminating zero of a
// short text fails the comparison and ends it in time.
bool beginsNoCase(const char* p, const char* prefix) {
    for (; *prefix; ++p, ++prefix) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        if (c != *prefix) return false;
    }
    return true;
}

// The tag from p (at '<') to its '>' outside quoted values, or null when the
// text ends first.
const char* captureTag(const char* p, StringBuffer& out) {
    // kName covers everything outside a value. In <a title="x>y"> the first '>' is met in kQuoted
    // and does not end the tag.
    enum { kName, kBeforeValue, kQuoted, kUnquoted } state = kName;
    char quote = 0;
    const char* start = p;
    out.clear();
    for (++p;; ++p) {
        const char c = *p;
        if (c == '\0') return nullptr;
        switch (state) {
            case kName:
                if (c == '>') {
                    out.appendN(start, static_cast<unsigned>(p + 1 - start));
                    return p + 1;
                }
                if (c == '=') state = kBeforeValue;
                break;
            case kBeforeValue:
                // An attribute with nothing after its '=' still lets the tag end here.
                if (c == '>') {
                    out.appendN(start, static_cast<unsigned>(p + 1 - start));
                    return p + 1;
                }
                if (c == '"' || c == '\'') {
                    quote = c;
                    state = kQuoted;
                } else if (!isSpace(c)) {
                    state = kUnquoted;
                }
                break;
            case kQuoted:
                if (c == quote) {
                    // The tag is copied piece by piece. Further quotes right after the closing one
                    // are skipped and not copied, so id="x"" comes out as id="x".
                    out.appendN(start, static_cast<unsigned>(p + 1 - start));
                    while (p[1] == '"' || p[1] == '\'') ++p;
                    start = p + 1;
                    state = kName;
                }
                break;
            case kUnquoted:
                if (c == '>') {
                    out.appendN(start, static_cast<unsigned>(p + 1 - start));
                    return p + 1;
                }
                if (c == '"' || c == '\'') {
                    // A quote inside an unquoted value is left out of the copy: b=c"d becomes
                    // b=cd.
                    out.appendN(start, static_cast<unsigned>(p - start));
                    start = p + 1;
                    state = kName;
                } else if (isSpace(c)) {
                    state = kName;
                }
                break;
        }
    }
}

}  // namespace

// Holds the state of one parse. It refers to the settings and the log without owning them, so both
// must outlive it.
class _lvHtmlParse::Builder {
public:
    Builder(const _lvHtmlParse& settings, LogBase& log) : m_s(settings), m_log(log), m_arena(XmlArena::create()) {}
    ~Builder() {
        // run() clears m_root when it hands the tree over or deletes it, which keeps this from
        // freeing the same tree twice.
        if (m_root) delete m_root->getTreeInfo();
        if (m_arena) m_arena->release();
    }

    TreeNode* run(const char* text);

private:
    // An empty stack gives 0, which equals none of the Type constants.
    int top() const { return m_stack.empty() ? 0 : m_stack.back(); }
    void pop() {
        if (!m_stack.empty()) m_stack.pop_back();
    }
    // Open, and not behind a cell, caption or table: the end tag of an
    // element outside a table does not close the table's open parts.
    bool inScope(int t) const {
        // For table parts themselves the search may pass cells and tables. For others it stops
        // there, so a </div> inside a cell does not close a div opened outside the table.
        const bool tablePart = t >= kTable && t <= kTh;
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            if (*it == t) return true;
            if (!tablePart && (*it == kTable || *it == kCaption || *it == kTd || *it == kTh)) return false;
        }
        return false;
    }
    void closeTopTag();
    void closeToTag(int type);
    void unwindTo(int type);
    int openCell() const;
    bool insideTr() const;
    bool tableWithoutRow() const;
    bool insideListItem(int kind) const;
    void clearFlagsFor(const TreeNode* node);

    void processText(StringBuffer& text) const;
    // Adds a text run to the current element.
    bool addText(const char* p, unsigned n, bool cdata, bool skippedSpace);
    const char* rawContent(const char* p);
    const char* declaration(const char* p);
    // False when the tree can no longer be built.
    bool tag(StringBuffer& raw);
    void closeOpenEnd(const StringBuffer& name);
    const char* textAfter(const char* p);

    const _lvHtmlParse& m_s;
    LogBase& m_log;
    TreeNode* m_root = nullptr;
    // The element that receives the next child or text run.
    TreeNode* m_cur = nullptr;
    // Every element's fragment is parsed into this one arena, so the tree
    // holds one arena, not one per element.
    XmlArena* m_arena;
    // Types of the open elements, outermost first. The entries should match the path from below
    // m_root down to m_cur; a change to one without the other sends later content to the wrong
    // parent.
    std::vector<int> m_stack;
    // m_pendingFormClose remembers a </form> that came while other elements were still open inside
    // the form.
    bool m_pendingFormClose = false, m_inScript = false, m_inStyle = false, m_inPre = false;
    bool m_optionOpen = false, m_ddOpen = false, m_dtOpen = false;
    // Type of the last tag read, kept for dropped tags as well, since textAfter needs it to judge
    // white space.
    int m_type = 0;
    int m_kind = 0;
    // Set when a node could not be made; run() then stops and returns the tree built so far.
    bool m_failed = false;
};

void _lvHtmlParse::Builder::closeTopTag() {
    // The outermost entry is not closed this way. Callers that loop on this method must test the
    // stack size themselves, or they would spin.
    if (m_stack.size() < 2) return;
    if (TreeNode* parent = m_cur->getParent()) m_cur = parent;
    m_stack.pop_back();
}

void _lvHtmlParse::Builder::closeToTag(int type) {
    while (m_stack.size() >= 2) {
        // Read before closing, because the entry is gone afterwards. When the type is not open,
        // this closes down to the last entry.
        const int remembered = top();
        closeTopTag();
        if (remembered == type) return;
    }
}

// Shortens the stack alone and leaves the matching entry on top. The caller has already moved
// m_cur.
void _lvHtmlParse::Builder::unwindTo(int type) {
    while (!m_stack.empty() && top() != type) m_stack.pop_back();
}

// Returns the type of the innermost open cell, or 0 when a row or table lies nearer. This way a
// tag in a nested table does not close the cell around that table.
int _lvHtmlParse::Builder::openCell() const {
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (*it == kTable || *it == kTr) return 0;
        if (*it == kTd || *it == kTh) return *it;
    }
    return 0;
}

// True when a row is open and no cell or table has been opened inside it.
bool _lvHtmlParse::Builder::insideTr() const {
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (*it == kTable || *it == kTd || *it == kTh) return false;
        if (*it == kTr) return true;
    }
    return false;
}

// True when the nearest table has no open row, in which case tag() supplies one for a cell.
bool _lvHtmlParse::Builder::tableWithoutRow() const {
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (*it == kTr) return false;
        if (*it == kTable) return true;
    }
    return false;
}

bool _lvHtmlParse::Builder::insideListItem(int kind) const {
    size_t i = m_stack.size();
    // A kept start tag has already been pushed, so the search begins below it. With ul, li, li the
    // second li is the new one and the first is found; with ul, li, ul, li the inner ul ends the
    // search.
    if (kind != 1) {
        if (i < 2) return false;
        --i;
    }
    while (i-- > 0) {
        if (m_stack[i] == kLi) return true;
        if (m_stack[i] == kOl || m_stack[i] == kUl) return false;
    }
    return false;
}

// Called when m_cur leaves an element by a direct move. A flag left set would make a later tag
// close an element that is no longer open.
void _lvHtmlParse::Builder::clearFlagsFor(const TreeNode* node) {
    if (node->tagEquals("pre"))
        m_inPre = false;
    else if (node->tagEquals("dd"))
        m_ddOpen = false;
    else if (node->tagEquals("dt"))
        m_dtOpen = false;
    else if (node->tagEquals("option"))
        m_optionOpen = false;
}

void _lvHtmlParse::Builder::processText(StringBuffer& text) const {
    // Done before decoding, while the reference can still be found by its spelling. Case 1 leaves
    // a numeric reference, which the decoder turns into U+00A0.
    switch (m_s.m_nbsp) {
        case 0: text.replaceAllOccurances("&nbsp;", " "); break;
        case 1: text.replaceAllOccurances("&nbsp;", "&#160;"); break;
        case 2: text.replaceAllOccurances("&nbsp;", ""); break;
        default: break;
    }
    if (text.containsChar('&')) decodeHtmlEntities(text, 65001, m_log);
}

bool _lvHtmlParse::Builder::addText(const char* p, unsigned n, bool cdata, bool skippedSpace) {
    StringBuffer text;
    text.appendN(p, n);
    TreeNode* last = m_cur->getLastChild();
    // Runs parted by a dropped tag join into one text node, so the tree does not fill up with
    // fragments.
    if (last && last->tagEquals("text")) {
        // White space skipped before this run shrinks to one space: "one", a dropped tag and "
        // two" give "one two".
        if (skippedSpace) last->appendTnContent(" ");
        // The existing node decides here, not the cdata argument, so that one node does not mix
        // decoded and raw text.
        if (!last->getCdata()) processText(text);
        return last->appendTnContent(text.getString());
    }
    TreeNode* node = TreeNode::createNode(m_cur, "text");
    if (!node) return false;
    if (cdata)
        node->setCdata(true);
    else
        processText(text);
    return node->setTnContentUtf8(text.getString());
}

// Script or style content that begins with '<': everything up to the
// closing tag joins the current element's own content.
const char* _lvHtmlParse::Builder::rawContent(const char* p) {
    const char* terminator = m_inScript ? "</script>" : "</style>";
    StringBuffer raw;
    while (*p && !beginsNoCase(p, terminator)) {
        // The search starts behind p, so the '<' at p is taken as content and each round makes
        // progress.
        const char* next = std::strchr(p + 1, '<');
        if (!next) next = p + std::strlen(p);
        raw.appendN(p, static_cast<unsigned>(next - p));
        p = next;
    }
    if (raw.getSize()) {
        if (!m_cur->getCdata()) m_cur->setCdata(true);
        // Content that is already there is parted from the new piece by one space.
        if (m_cur->hasContent()) m_cur->appendTnContent(" ");
        m_cur->appendTnContent(raw.getString());
    }
    return p;
}

// A doctype or comment at p ("<!"); null when its end is missing.
const char* _lvHtmlParse::Builder::declaration(const char* p) {
    const bool doctype = beginsNoCase(p, "<!doctype");
    const char* end = nullptr;
    unsigned endLen = 1;
    if (!doctype) {
        end = std::strstr(p + 2, "-->");
        endLen = 3;
    }
    // Without "-->" the first '>' ends it, which also covers forms such as <![endif]>.
    if (!end) {
        end = std::strchr(p, '>');
        endLen = 1;
    }
    // Null tells run() that no end was found, and it then takes the rest of the document as text.
    if (!end) return nullptr;
    const char* after = end + endLen;
    // m_dropComments does not affect a doctype, which gets its node either way.
    if (!doctype && m_s.m_dropComments) return after;
    StringBuffer content;
    content.appendN(p, static_cast<unsigned>(after - p));
    if (doctype) {
        // Nine is the length of "<!doctype", which beginsNoCase has matched in any letter case.
        content.removeChunk(0, 9);
        content.removeCharOccurances('>');
    } else {
        content.removeChunk(0, content.beginsWith("<!--") ? 4 : 2);
        content.replaceAllOccurances("-->", "");
    }
    content.trim2();
    TreeNode* node = TreeNode::createNode(m_cur, doctype ? "doctype" : "comment");
    if (!node) {
        // Recorded in m_failed, because a null result already means a missing end.
        m_failed = true;
        return after;
    }
    if (content.containsChar('\n') || content.containsChar('&')) node->setCdata(true);
    node->setTnContentUtf8(content.getString());
    return after;
}

// An end tag whose element is open closes the elements above it first, so
// that what follows does not land inside them.
void _lvHtmlParse::Builder::closeOpenEnd(const StringBuffer& name) {
    // Nothing to do when the element is on top. Forms and lists are left to the loop in tag(),
    // which has its own rules for them.
    if (top() == m_type || m_type == kForm || m_type == kOl || m_type == kUl || name.getSize() == 0) return;
    const TreeNode* target = m_cur;
    for (int hops = 0; target && target != m_root && !target->tagEquals(name.getString()); ++hops) {
        if (hops > kMaxEndTagHops) return;
        target = target->getParent();
    }
    // No open element of that name was found below the root, so tree and stack stay as they are.
    if (!target || target == m_root) return;
    while (m_cur != target) {
        clearFlagsFor(m_cur);
        // One entry goes for each level climbed, but not the entry of the closing type itself. For
        // <b><i></b> the stack b, i shrinks to b while m_cur moves from i to b.
        if (m_stack.size() > 1 && top() != m_type) m_stack.pop_back();
        m_cur = m_cur->getParent();
    }
}

bool _lvHtmlParse::Builder::tag(StringBuffer& raw) {
    StringBuffer canonical, name;
    ParseEngine pe(raw.getString());
    _lvHtmlHelp::cleanHtmlTag2(pe, canonical, nullptr);
    if (canonical.getSize() && canonical.lastChar() != '>') {
        // Cut after its attribute limit: keep the element with what was read.
        m_log.LogInfo("Tag attributes past the limit are dropped.");
        canonical.appendChar('>');
    }
    const int t = getTagType(canonical, name);
    // 0 is a start tag, 1 an end tag and 2 a tag that closes itself, such as <br/>.
    int k = 0;
    if (raw.beginsWith("</"))
        k = 1;
    else if (canonical.getSize() > 1 && canonical.charAt(canonical.getSize() - 2) == '/')
        k = 2;
    m_type = t;
    m_kind = k;

    // Preparation by type.
    if (t == kForm && k == 1) m_pendingFormClose = false;
    if (t == kTd) {
        // A cell directly in a table gets a row made for it, and m_cur and the stack both enter
        // that row.
        if (tableWithoutRow()) {
            TreeNode* tr = TreeNode::createNode(m_cur, "tr");
            if (!tr) return false;
            m_cur = tr;
            m_stack.push_back(kTr);
        }
        if (k == 0)
            if (int cell = openCell()) closeToTag(cell);
    }
    if ((t == kTr && k == 0) || (t == kTable && k == 1)) {
        // Cell first, then row: once the cell is closed, insideTr can see the row that the cell
        // was hiding.
        if (int cell = openCell()) closeToTag(cell);
        if (insideTr()) closeToTag(kTr);
    }
    // Paragraphs do not nest, so "<p>a<p>b" gives two siblings. An open p further up is not
    // touched here.
    if (t == kP && k == 0 && m_cur->tagEquals("p")) closeTopTag();

    // Drop decision.
    bool dropped;
    if (t == kTypeCustom)
        dropped = m_s.m_dropCustom;
    else if (t == kTypeHtml || t == kTypeError)
        dropped = false;
    else
        dropped = t >= 0 && t < kNumDropFlags && m_s.m_drop[t];
    // An end tag with no matching open element must not move m_cur out of some other element.
    if (k == 1 && !dropped && !inScope(t)) dropped = true;

    // Stack update.
    bool worked = false;
    // Remembers the entry taken off the stack, which goes back if the end tag turns out not to
    // move m_cur.
    int popped = 0;
    if (!dropped) {
        if (k == 0) {
            // Pushed before the element exists. The end of this method takes it off again when the
            // element is not added or cannot hold children.
            m_stack.push_back(t);
        } else if (k == 1) {
            closeOpenEnd(name);
            for (int pass = 0; pass < kMaxClosePasses; ++pass) {
                if (top() == t || m_stack.size() < 2) break;
                const int oldTop = top();
                // An open paragraph gives way to any end tag, and an open td to </tr>; then the
                // new top is examined.
                if (oldTop == kP || (t == kTr && oldTop == kTd)) {
                    closeTopTag();
                    worked = true;
                    continue;
                }
                if (t == kOl || t == kUl) {
                    const char* listTag = t == kOl ? "ol" : "ul";
                    TreeNode* n = m_cur;
                    // The list is found by climbing the tree, after which unwindTo brings the
                    // stack to the same place.
                    while (n && n->getParent() && !StringBuffer(n->getTag()).equalsIgnoreCase(listTag)) {
                        clearFlagsFor(n);
                        n = n->getParent();
                    }
                    m_cur = n ? n : m_root;
                    unwindTo(t);
                }
                // The form has now come to the top, so the close put off earlier is carried out.
                if (top() == kForm && m_pendingFormClose) {
                    closeTopTag();
                    m_pendingFormClose = false;
                    worked = true;
                    continue;
                }
                if (t == kForm) {
                    // In <form><div></form></div> the div is still open at </form>. The close is
                    // noted, and returning here leaves tree and stack unchanged until the form
                    // reaches the top.
                    m_pendingFormClose = true;
                    return true;
                }
                worked = true;
                break;
            }
            popped = top();
            pop();
        }
    }

    // Implicit closes.
    if (m_optionOpen && ((t == kOption && k == 0) || (t == kSelect && k == 1))) {
        closeTopTag();
        m_optionOpen = false;
    }
    // dt and dd end each other, so the start of either is tested against both flags.
    if (m_ddOpen && (((t == kDt || t == kDd) && k == 0) || (t == kDl && k == 1))) {
        closeTopTag();
        m_ddOpen = false;
    }
    if (m_dtOpen && (((t == kDt || t == kDd) && k == 0) || (t == kDl && k == 1))) {
        closeTopTag();
        m_dtOpen = false;
    }

    // List items.
    if ((t == kLi || ((t == kOl || t == kUl) && k == 1 && worked)) && insideListItem(k)) {
        for (;;) {
            const bool wasLi = m_cur->tagEquals("li");
            clearFlagsFor(m_cur);
            TreeNode* parent = m_cur->getParent();
            if (!parent) break;
            pop();
            m_cur = parent;
            if (wasLi) break;
        }
    }

    // Flags.
    if (t == kOption) m_optionOpen = k == 0;
    if (t == kDd) m_ddOpen = k == 0;
    if (t == kDt) m_dtOpen = k == 0;
    // This runs before dropped tags return, so text after a dropped <pre> is still stored as
    // CDATA.
    if (t == kPre && k != 2) m_inPre = k == 0;
    if (t == kScript && k != 2) m_inScript = k == 0;
    if (t == kStyle && k != 2) m_inStyle = k == 0;

    if (dropped) {
        // A dropped break still parts the words around it.
        if (t == kBr && k != 1 && !addText("\n", 1, false, false)) return false;
        return true;
    }

    // Elements.
    if (k == 1) {
        if (!isContainer(t)) return true;
        // For these five types the current element must bear the same name. Otherwise the end tag
        // closes nothing, and the entry popped above is put back.
        bool close = true;
        switch (t) {
            case kBody: close = m_cur->tagEquals("body"); break;
            case kTypeHtml: close = m_cur->tagEquals("html"); break;
            case kTable: close = m_cur->tagEquals("table"); break;
            case kTr: close = m_cur->tagEquals("tr"); break;
            case kTd: close = m_cur->tagEquals("td"); break;
            default: break;
        }
        TreeNode* parent = close ? m_cur->getParent() : nullptr;
        if (parent)
            m_cur = parent;
        else
            m_stack.push_back(popped);
        return true;
    }
    StringBuffer fragment(canonical);
    // A start tag alone is not a complete element for the parser, so <b> is parsed as <b></b>.
    if (k == 0) fragment.append3("</", name.getString(), ">");
    bool appended = false;
    TreeNode* element = TreeNode::customParseString(fragment.getString(), m_log, true, true, true, m_arena);
    if (element) {
        TreeInfo* record = element->getTreeInfo();
        element->ensureLegalTagStartChar();
        appended = m_cur->appendChildTree(record);
        // The nodes now belong to the main tree. Clearing the root keeps the delete below from
        // taking them along; an element that was not appended goes with its record.
        if (appended) record->m_root = nullptr;
        delete record;
    }
    if (k == 0) {
        if (appended && isContainer(t))
            m_cur = element;
        else
            pop();
    }
    // A tag that could not be parsed is left out and the document goes on. False is kept for nodes
    // that could not be created.
    return true;
}

// Step 13: white space, then a text run up to the next '<'.
const char* _lvHtmlParse::Builder::textAfter(const char* p) {
    bool skipped = false;
    // Depends on the last tag read; a comment or doctype in between does not change m_type.
    if (!keepsWhitespace(m_type)) {
        while (isSpace(*p)) {
            ++p;
            skipped = true;
        }
    }
    if (*p == '\0' || *p == '<') return p;
    const char* start = p;
    const char* terminator = m_inScript ? "</script>" : (m_inStyle ? "</style>" : nullptr);
    for (;;) {
        const char* lt = std::strchr(p, '<');
        if (!lt) {
            p += std::strlen(p);
            break;
        }
        p = lt;
        // Inside script or style a '<' such as the one in "a<b" is content, and the search goes on
        // until the closing tag.
        if (!terminator || beginsNoCase(p, terminator)) break;
        ++p;
    }
    // Text in script, style or pre is stored without decoding its references.
    if (!addText(start, static_cast<unsigned>(p - start), m_inScript || m_inStyle || m_inPre, skipped)) m_failed = true;
    return p;
}

TreeNode* _lvHtmlParse::Builder::run(const char* text) {
    m_root = TreeNode::createRoot("root");
    if (!m_root) return nullptr;
    m_cur = m_root;
    // Text without any '<' becomes a single text node, with its white space kept.
    if (!std::strchr(text, '<')) {
        StringBuffer content(text);
        processText(content);
        TreeNode* node = TreeNode::createNode(m_root, "text");
        if (node) node->setTnContentUtf8(content.getString());
    } else {
        StringBuffer raw;
        const char* p = textAfter(text);
        while (*p && !m_failed) {
            while (m_stack.size() > kMaxOpen) closeTopTag();
            if (m_inScript || m_inStyle) {
                // p now stands at the closing tag, which is read as an ordinary tag below, or at
                // the end of the text.
                p = rawContent(p);
                if (!*p) break;
            }
            // captureTag fills raw and leaves p alone, so p[1] can be tested again afterwards.
            const char* after = p[1] == '!' ? declaration(p) : captureTag(p, raw);
            if (!after) {
                // A '<' that opens nothing: the rest is text.
                if (!addText(p, static_cast<unsigned>(std::strlen(p)), m_inScript || m_inStyle || m_inPre, false))
                    break;
                break;
            }
            if (p[1] != '!' && !tag(raw)) {
                // A node that tag() could not create discards the whole tree, unlike m_failed,
                // which keeps what has been built.
                delete m_root->getTreeInfo();
                m_root = nullptr;
                return nullptr;
            }
            p = textAfter(after);
        }
    }
    TreeNode* root = m_root;
    // Cleared so that the destructor leaves the tree alone; from here on it belongs to the caller.
    m_root = nullptr;
    return root;
}

TreeNode* _lvHtmlParse::parseHtml(const char* text, int codePage, LogBase& log) {
    LogContextExitor ctx(log, "parseHtml");
    StringBuffer utf8;
    // A null text counts as empty and yields a tree with an empty text node.
    const unsigned n = text ? static_cast<unsigned>(std::strlen(text)) : 0;
    // 20127 is US-ASCII, whose bytes are already valid UTF-8, and 0 is treated as UTF-8, so
    // neither needs conversion.
    if (codePage == 65001 || codePage == 0 || codePage == 20127) {
        utf8.appendN(text, n);
    } else {
        DataBuffer converted;
        EncodingConvert ec;
        ec.EncConvert(codePage, 65001, reinterpret_cast<const unsigned char*>(text), n, converted, log);
        utf8.append(converted);
    }
    // These three control characters are removed everywhere, also inside tags and scripts, before
    // parsing starts.
    utf8.removeCharOccurances(0x19);
    utf8.removeCharOccurances(0x1C);
    utf8.removeCharOccurances(0x1D);
    // A fresh Builder for each call, so open tags and flags of one document cannot affect the
    // next.
    Builder builder(*this, log);
    return builder.run(utf8.getString());
}
