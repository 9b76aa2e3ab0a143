/*
 * Holds one XMP packet as text and, once asked for, as a parsed XML document. cacheXml cuts the
 * root element out of the packet text and parses it on first use; renderToXmpPacket goes the other
 * way and puts the document's current root element in place of the old one, leaving the wrapper
 * and padding around it as they were. Both rely on findRootElement for the byte range to cut. An
 * item without packet text gets a standard empty packet to render into.
 */
#include "xml/XmpItem.h"

#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "xml/ClsXml.h"

namespace {

void appendTemplate(StringBuffer& packet) {
    packet.append(_lvXmpItem::kNewPacketHeader);
    packet.append(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"></rdf:RDF></x:xmpmeta>");
    // Room for later edits in place, as the format recommends.
    char line[101];
    // Each line is 100 spaces and a line feed, so the 40 lines add 4040 bytes of padding before
    // the closing instruction.
    memset(line, ' ', 100);
    line[100] = '\n';
    for (int i = 0; i < 40; ++i) packet.appendN(line, sizeof line);
    packet.append("<?xpacket end='w'?>");
}

// The offset just past the first occurrence of word at or after from, or
// 0 when there is none.
unsigned pastWord(const char* p, unsigned n, unsigned from, const char* word) {
    const unsigned len = static_cast<unsigned>(strlen(word));
    // A match ends at least one byte into the text, so a result of 0 can only mean that nothing
    // was found.
    for (unsigned i = from; i + len <= n; ++i)
        if (memcmp(p + i, word, len) == 0) return i + len;
    return 0;
}

bool startsWith(const char* p, unsigned n, unsigned i, const char* word) {
    const unsigned len = static_cast<unsigned>(strlen(word));
    // The length test comes first, so the comparison never reads past the end of the text.
    return i + len <= n && memcmp(p + i, word, len) == 0;
}

// The extent of the first element of the text: from its start tag to one
// past its end tag. The markup is followed rather than searched, so a tag
// inside a comment, a CDATA section, an instruction or an attribute value
// (such as the wrapper's xpacket instruction) never starts or ends it.
bool findRootElement(const StringBuffer& text, unsigned& start, unsigned& end) {
    const char* p = text.getString();
    const unsigned n = text.getSize();
    // Counts the open elements. In "<a><b/></a>" the tag a raises it to 1, the empty b leaves it
    // there and the end tag brings it to 0, giving start 0 and end 11.
    unsigned depth = 0;
    bool inRoot = false;
    for (unsigned i = 0; i < n;) {
        if (p[i] != '<') {
            ++i;
            continue;
        }
        const char* close = startsWith(p, n, i, "<!--")        ? "-->"
                            : startsWith(p, n, i, "<![CDATA[") ? "]]>"
                            : startsWith(p, n, i, "<?")        ? "?>"
                                                               : nullptr;
        if (close) {
            i = pastWord(p, n, i + 2, close);
            if (!i) return false;
            continue;
        }
        // A tag or a declaration, up to its '>' outside quoted values.
        unsigned k = i + 1;
        // A '>' may stand inside an attribute value, so it ends the tag only outside quotes; the
        // other kind of quote inside a value is plain text.
        char quote = 0;
        for (; k < n; ++k) {
            if (quote) {
                if (p[k] == quote) quote = 0;
            } else if (p[k] == '"' || p[k] == '\'') {
                quote = p[k];
            } else if (p[k] == '>') {
                break;
            }
        }
        // A tag that is never closed fails the search. Past this test k is at least i + 1 and
        // below n, so the lookups at i + 1 and k - 1 stay inside the text.
        if (k >= n) return false;
        const bool endTag = p[i + 1] == '/';
        const bool declaration = p[i + 1] == '!';
        const bool empty = p[k - 1] == '/';
        const unsigned next = k + 1;
        if (endTag) {
            if (!inRoot || depth == 0) return false;
            if (--depth == 0) {
                end = next;
                return true;
            }
        } else if (!declaration) {
            if (!inRoot) {
                inRoot = true;
                start = i;
            }
            // A root such as "<a/>" has no end tag to wait for and is complete here.
            if (empty && depth == 0) {
                end = next;
                return true;
            }
            if (!empty) ++depth;
        }
        i = next;
    }
    return false;
}

}  // namespace

_lvXmpItem::_lvXmpItem() : m_xml(nullptr), m_removed(false) {}

_lvXmpItem::~_lvXmpItem() { setXml(nullptr); }

_lvXmpItem* _lvXmpItem::createNewObject() { return new (std::nothrow) _lvXmpItem(); }

// The item takes over xml and releases the document it held before; null just releases.
void _lvXmpItem::setXml(ClsXml* xml) {
    if (m_xml) m_xml->deleteSelf();
    m_xml = xml;
}

bool _lvXmpItem::cacheXml(LogBase& log) {
    // A document already held is kept as it is, so edits made through it are not lost to a second
    // parse.
    if (m_xml) return true;
    if (m_packet.getSize() == 0) return false;
    unsigned start = 0, end = 0;
    if (!findRootElement(m_packet, start, end)) {
        log.LogError("Failed to find the root element of the XMP document");
        if (log.m_verboseLogging) log.LogDataSb("packet", m_packet);
        return false;
    }
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    // From here on the item owns the document, so nothing has to be released if the parse fails.
    setXml(xml);
    StringBuffer text;
    text.appendN(m_packet.getString() + start, end - start);
    return xml->loadXml(text, true, log);
}

bool _lvXmpItem::renderToXmpPacket(LogBase& log) {
    LogContextExitor ctx(log, "renderToXmpPacket");
    // Without a document there is nothing to render; the packet text stays as it is and the result
    // is false.
    if (!m_xml) return false;
    StringBuffer xml;
    if (!m_xml->getXml(true, xml, log)) return false;
    StringBuffer packet;
    if (m_packet.getSize() == 0) {
        log.LogInfo("Inserting a new XMP packet...");
        appendTemplate(packet);
    } else {
        packet.append(m_packet);
    }
    unsigned newStart = 0, newEnd = 0, oldStart = 0, oldEnd = 0;
    // Only the element itself is taken, so an XML declaration ahead of it does not end up in the
    // middle of the packet.
    if (!findRootElement(xml, newStart, newEnd)) {
        log.LogError("Cannot render XMP packet, the document has no root element");
        return false;
    }
    if (!findRootElement(packet, oldStart, oldEnd)) {
        log.LogError("Cannot render XMP packet, the old packet has no root element");
        return false;
    }
    // Three pieces: the old packet up to its root, the new root, and the old packet after its
    // root. They are joined in a separate buffer, so a failure up to this point leaves m_packet
    // unchanged.
    StringBuffer rendered;
    if (!rendered.appendN(packet.getString(), oldStart) ||
        !rendered.appendN(xml.getString() + newStart, newEnd - newStart) ||
        !rendered.appendN(packet.getString() + oldEnd, packet.getSize() - oldEnd))
        return false;
    m_packet.weakClear();
    return m_packet.append(rendered);
}
