#include "xml/XmpItem.h"

#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "xml/ClsXml.h"

namespace {

// The offset of the first of the words in text at or after from, and which
// one matched; -1 when none is there.
int findAt(const StringBuffer& text, const char* word, int from) {
    if (from < 0 || static_cast<unsigned>(from) > text.getSize()) return -1;
    const char* hit = strstr(text.getString() + from, word);
    return hit ? static_cast<int>(hit - text.getString()) : -1;
}

void appendTemplate(StringBuffer& packet) {
    packet.append(_lvXmpItem::kNewPacketHeader);
    packet.append(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"></rdf:RDF></x:xmpmeta>");
    // Room for later edits in place, as the format recommends.
    char line[101];
    memset(line, ' ', 100);
    line[100] = '\n';
    for (int i = 0; i < 40; ++i) packet.appendN(line, sizeof line);
    packet.append("<?xpacket end='w'?>");
}

// Where the old root element starts and ends (one past its end tag).
bool findOldRoot(const StringBuffer& packet, int& start, int& end, LogBase& log) {
    struct Root {
        const char* open;
        const char* close;
        const char* otherClose;  // tried when close is missing
    };
    static const Root kRoots[] = {{"<x:xmpmeta ", "</x:xmpmeta>", "</xmp:xmpmeta>"},
                                  {"<xmp:xmpmeta ", "</x:xmpmeta>", "</xmp:xmpmeta>"},
                                  {"<x:xapmeta ", "</x:xapmeta>", nullptr},
                                  {"<rdf:RDF ", "</rdf:RDF>", nullptr}};
    for (const Root& root : kRoots) {
        start = findAt(packet, root.open, 0);
        if (start < 0) continue;
        const char* closeTag = root.close;
        int close = findAt(packet, closeTag, start);
        if (close < 0 && root.otherClose) {
            closeTag = root.otherClose;
            close = findAt(packet, closeTag, start);
        }
        if (close < 0) {
            log.LogError("Cannot render XMP packet, old XML is missing /x:xmpmeta");
            return false;
        }
        end = close + static_cast<int>(strlen(closeTag));
        return true;
    }
    log.LogError("Cannot render XMP packet, old XML is missing x:xmpmeta");
    return false;
}

}  // namespace

_lvXmpItem::_lvXmpItem() : m_xml(nullptr), m_removed(false) {}

_lvXmpItem::~_lvXmpItem() { setXml(nullptr); }

_lvXmpItem* _lvXmpItem::createNewObject() { return new (std::nothrow) _lvXmpItem(); }

void _lvXmpItem::setXml(ClsXml* xml) {
    if (m_xml) m_xml->deleteSelf();
    m_xml = xml;
}

bool _lvXmpItem::cacheXml(LogBase& log) {
    if (m_xml) return true;
    if (m_packet.getSize() == 0) return false;
    int start = findAt(m_packet, "<x:xmpmeta ", 0);
    int end = -1;
    if (start >= 0) {
        end = findAt(m_packet, "</x:xmpmeta>", start);
        if (end < 0) {
            log.LogError("Failed to find </x:xmpmeta>");
            if (log.m_verboseLogging) log.LogDataSb("packet", m_packet);
            return false;
        }
        end += static_cast<int>(strlen("</x:xmpmeta>"));
    } else {
        start = findAt(m_packet, "<rdf:RDF ", 0);
        if (start < 0) {
            log.LogError("Failed to find start of XMP document");
            return false;
        }
        end = findAt(m_packet, "</rdf:RDF>", start);
        if (end < 0) {
            log.LogError("Failed to find </rdf:RDF>");
            return false;
        }
        end += static_cast<int>(strlen("</rdf:RDF>"));
    }
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    setXml(xml);
    StringBuffer text;
    text.appendN(m_packet.getString() + start, static_cast<unsigned>(end - start));
    return xml->loadXml(text, true, log);
}

bool _lvXmpItem::renderToXmpPacket(LogBase& log) {
    LogContextExitor ctx(log, "renderToXmpPacket");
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
    int newStart = findAt(xml, "<x:xmpmeta ", 0);
    if (newStart < 0) newStart = findAt(xml, "<xmp:xmpmeta ", 0);
    if (newStart < 0) {
        log.LogError("Cannot render XMP packet, XML is missing x:xmpmeta");
        return false;
    }
    int oldStart = 0, oldEnd = 0;
    if (!findOldRoot(packet, oldStart, oldEnd, log)) return false;
    StringBuffer rendered;
    rendered.appendN(packet.getString(), static_cast<unsigned>(oldStart));
    rendered.appendN(xml.getString() + newStart, xml.getSize() - static_cast<unsigned>(newStart));
    rendered.appendN(packet.getString() + oldEnd, packet.getSize() - static_cast<unsigned>(oldEnd));
    m_packet.weakClear();
    return m_packet.append(rendered);
}
