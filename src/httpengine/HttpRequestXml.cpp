// The saved XML form of a request (the public request object's save and
// load) and its log record.
#include "core/LogBase.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpRequestItem.h"
#include "xml/ClsXml.h"

namespace {

// Releases a node handle at scope end.
struct NodeHandle {
    explicit NodeHandle(ClsXml* x) : xml(x) {}
    ~NodeHandle() {
        if (xml) xml->deleteSelf();
    }
    NodeHandle(const NodeHandle&) = delete;
    NodeHandle& operator=(const NodeHandle&) = delete;
    ClsXml* xml;
};

constexpr unsigned kLoggedValueMax = 512;

}  // namespace

bool _lvHttpRequest::toXml(ClsXml& node, LogBase& log, bool) {
    bool ok = node.serializeDb("altBody", m_reqData.m_altBody) && node.serializeSb("path", m_path) &&
              node.serializeBool("sendCharset", m_sendCharset) && node.serializeSb("charset", m_charset) &&
              node.serializeSb("contentType", m_contentType) && node.serializeSb("verb", m_verb) &&
              node.serializeSb("httpVersion", m_httpVersion);
    NodeHandle data(node.newChild("reqData", "", &log));
    if (!ok || !data.xml) return false;
    for (int i = 0; i < m_reqData.getNumParams(); ++i) {
        HttpRequestItem* it = m_reqData.getHttpRequestItem(i);
        if (!it) continue;
        NodeHandle item(data.xml->newChild("item", "", &log));
        if (!item.xml) return false;
        StringBuffer name(it->m_name.getUtf8()), filename(it->m_filename.getUtf8());
        ok = item.xml->serializeSb("name", name) && item.xml->serializeSb("filename", filename) &&
             item.xml->serializeSb("contentType", it->m_contentType) && item.xml->serializeDb("data", it->m_data) &&
             item.xml->serializeBool("strUtf8", it->m_isParam) &&
             item.xml->serializeBool("stream", it->m_streamFromFile);
        if (!ok) return false;
    }
    StringBuffer header;
    m_mimeHeader.getMimeHeader(header, nullptr, 65001, false, log);
    return node.serializeSb("mimeHeader", header);
}

bool _lvHttpRequest::fromXml(ClsXml& node, LogBase& log) {
    node.unserializeDb("altBody", m_reqData.m_altBody);
    StringBuffer path;
    node.unserializeSb("path", path);
    m_path.clear();
    if (path.getSize()) setPathUtf8(path.getString());
    node.unserializeBool("sendCharset", m_sendCharset);
    node.unserializeSb("charset", m_charset);
    StringBuffer contentType, verb;
    node.unserializeSb("contentType", contentType);
    node.unserializeSb("verb", verb);
    m_contentType.clear();
    setHeaderFieldUtf8("Content-Type", contentType.getString(), true);
    m_verb.clear();
    setRequestVerb(verb.getString());
    node.unserializeSb("httpVersion", m_httpVersion);
    NodeHandle data(node.findChild("reqData"));
    const int n = data.xml ? data.xml->get_NumChildren() : 0;
    for (int i = 0; i < n; ++i) {
        NodeHandle child(data.xml->GetChild(i));
        HttpRequestItem* item = child.xml ? HttpRequestItem::createNewObject() : nullptr;
        if (!item) break;
        StringBuffer name, filename;
        child.xml->unserializeSb("name", name);
        child.xml->unserializeSb("filename", filename);
        item->m_name.setFromUtf8(name.getString());
        item->m_filename.setFromUtf8(filename.getString());
        child.xml->unserializeSb("contentType", item->m_contentType);
        child.xml->unserializeDb("data", item->m_data);
        child.xml->unserializeBool("strUtf8", item->m_isParam);
        child.xml->unserializeBool("stream", item->m_streamFromFile);
        if (!m_reqData.addRequestItem(item)) break;
    }
    StringBuffer header, noClue;
    node.unserializeSb("mimeHeader", header);
    m_mimeHeader.loadMimeHeaderText(header.getString(), header.getSize(), nullptr, 65001, noClue, log);
    return true;
}

void _lvHttpRequest::logRequest(LogBase& log) {
    LogContextExitor ctx(log, "httpRequest");
    log.LogDataSb("httpVersion", m_httpVersion);
    log.LogDataSb("verb", m_verb);
    log.LogDataSb("path", m_path);
    log.LogDataSb("contentType", m_contentType);
    log.LogDataSb("charset", m_charset);
    log.LogDataLong("sendCharset", m_sendCharset ? 1 : 0);
    StringBuffer header;
    m_mimeHeader.getMimeHeader(header, nullptr, 65001, false, log);
    log.LogDataSb("mimeHeader", header);
    LogContextExitor items(log, "requestItems");
    for (int i = 0; i < m_reqData.getNumParams(); ++i) {
        HttpRequestItem* it = m_reqData.getHttpRequestItem(i);
        if (!it) continue;
        LogContextExitor one(log, "requestItem");
        if (it->m_isParam) {
            log.LogDataX("paramName", it->m_name);
            if (it->m_data.getSize() < kLoggedValueMax) {
                StringBuffer value;
                value.append(it->m_data);
                log.LogDataSb("paramValue", value);
            } else {
                log.LogDataUint32("paramValueLen", it->m_data.getSize());
            }
        } else {
            log.LogDataX("name", it->m_name);
            if (!it->m_filename.isEmpty()) log.LogDataX("filename", it->m_filename);
            log.LogDataBool("streamFromFilesystem", it->m_streamFromFile);
            if (!it->m_streamFromFile) log.LogDataUint32("dataLen", it->m_data.getSize());
        }
        if (it->m_contentType.getSize()) log.LogDataSb("contentType", it->m_contentType);
        it->m_subHeader.logMimeHeader(log);
    }
}
