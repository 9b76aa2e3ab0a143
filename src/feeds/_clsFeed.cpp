/*
 * Holds the node handle and the shared steps through which feed components read, load and download
 * XML. A download only fetches text; the caller passes that text to loadText, which parses it into
 * the node already held. The helpers take no lock themselves, so the calling member must hold the
 * component's lock.
 */
#include "feeds/_clsFeed.h"

#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/LumvekSysTime.h"
#include "platform/ProgressMonitor.h"

// Creating the node can fail, and a constructor cannot return that; checkedNew tests m_node
// afterwards.
_clsFeed::_clsFeed() : m_node(ClsXml::createNewCls()) {}

_clsFeed::~_clsFeed() {}

void _clsFeed::adoptNode(ClsXml* node) {
    // reset releases the reference held before, so the component holds one node at a time.
    if (node) m_node.reset(node);
}

bool _clsFeed::decodedContent(ClsXml& node, StringBuffer& out) {
    out.clear();
    if (!node.getContentSb(out)) return false;
    // For "&amp;lt;b&amp;gt;" in the file, the XML layer gives "&lt;b&gt;" and this second pass
    // gives "<b>".
    out.decodeAllXmlSpecialUtf8();
    return true;
}

bool _clsFeed::decodedAttr(ClsXml& node, const char* name, StringBuffer& out) {
    out.clear();
    if (!node.getAttrValue(name, out)) return false;
    out.decodeAllXmlSpecialUtf8();
    return true;
}

bool _clsFeed::currentXml(XString& out) {
    out.clear();
    if (!m_node) return false;
    StringBuffer text;
    return m_node->getXml(false, text, m_log) && out.setFromSbUtf8(text);
}

bool _clsFeed::parseInto(ClsXml& node, XString& text, LogBase& log) {
    const StringBuffer& utf8 = text.getUtf8Sb();
    const char* p = utf8.getString();
    // The size test keeps memcmp inside short texts. The mark and blanks are skipped only for the
    // check below; loadXml still gets the whole text.
    if (utf8.getSize() >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    // Empty or blank text ends here too, since the scan stops at the terminating zero.
    if (*p != '<') {
        log.LogError("The text is not XML: it does not begin with markup.");
        return false;
    }
    // Text is parsed as text: a short name ending in ".xml" is not opened as
    // a file, since feed text may come from a server or another peer.
    return node.loadXml(utf8, true, log);
}

bool _clsFeed::loadText(XString& text, LogBase& log) { return m_node && parseInto(*m_node, text, log); }

void _clsFeed::clearDocument() {
    XmlHandle fresh(ClsXml::createNewCls());
    // The handle is replaced only once the new document exists, so the old one stays when memory
    // runs out.
    if (fresh) m_node = std::move(fresh);
}

bool _clsFeed::fetchFeedText(XString& url, ProgressEvent* progress, XString& body) {
    // These three settings belong to the component and stay in force after the download.
    put_MimicFireFox(true);
    put_FetchFromCache(false);
    put_UpdateCache(false);
    logUrl(m_log, "url", url.getUtf8());
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    return quickGetRequestStr(url, body, pmp.getPm(), m_log);
}

void _clsFeed::fromLocalRecord(const SYSTEMTIME& in, LumvekSysTime& out) { out.fromSYSTEMTIME(in, true); }

void _clsFeed::toLocalRecord(const LumvekSysTime& in, SYSTEMTIME& out) {
    LumvekSysTime local;
    // The conversion works in place, so it is done on a copy of the constant input.
    local.copyFrom(in);
    local.toLocalSysTime();
    local.toSYSTEMTIME(out);
}
