// One XMP packet of an image file: the packet text as found (or last
// rendered), its XML document once asked for, and a removed flag. Items
// take no lock; the XMP component's lock covers them.
#pragma once

#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class ClsXml;
class LogBase;

class _lvXmpItem : public LumvekObject {
public:
    // The xpacket wrapper id of new packets.
    static constexpr const char* kNewPacketHeader = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>";

    _lvXmpItem();
    ~_lvXmpItem() override;
    _lvXmpItem(const _lvXmpItem&) = delete;
    _lvXmpItem& operator=(const _lvXmpItem&) = delete;

    // Null when memory runs out.
    static _lvXmpItem* createNewObject();

    // Builds the document from the packet (once). The document stays
    // attached even when its text does not parse.
    bool cacheXml(LogBase& log);
    // Puts the serialised document between the packet's old root tags,
    // keeping its xpacket header, padding and trailer; an appended item
    // gets the new-packet template. The packet is unchanged on failure.
    bool renderToXmpPacket(LogBase& log);

    // Takes over xml (owned).
    void setXml(ClsXml* xml);
    ClsXml* getXml() const { return m_xml; }

    ClsXml* m_xml;
    StringBuffer m_packet;
    bool m_removed;
};
