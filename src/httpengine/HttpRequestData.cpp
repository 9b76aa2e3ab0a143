#include "httpengine/HttpRequestData.h"

#include "core/LogBase.h"
#include "core/lvParamSet.h"
#include "httpengine/HttpFieldText.h"
#include "httpengine/HttpRequestItem.h"
#include "platform/FileSys.h"
#include "platform/Psdk.h"

HttpRequestData::HttpRequestData() { m_items.setOwnsObjects(true); }

HttpRequestData::~HttpRequestData() { m_items.removeAllObjects(); }

bool HttpRequestData::addRequestItem(HttpRequestItem* item) {
    if (!item) return false;
    if (m_items.appendObject(item)) return true;
    delete item;
    return false;
}

void HttpRequestData::addRequestParamUtf8(const StringBuffer& name, const StringBuffer& value, bool allowDuplicates,
                                          bool nameOnly) {
    HttpRequestItem* item = nullptr;
    if (!allowDuplicates && name.getSize()) {
        for (int i = 0; i < m_items.getSize() && !item; ++i) {
            HttpRequestItem* it = getHttpRequestItem(i);
            if (it && it->m_name.getUtf8Sb().equals(name)) item = it;
        }
    }
    if (item) {
        item->m_data.clear();
        item->m_streamFromFile = false;
    } else {
        item = HttpRequestItem::createNewObject();
        if (!item) return;
        item->m_name.setFromUtf8(name.getString());
        if (!addRequestItem(item)) return;
    }
    if (value.getSize()) item->m_data.append(value);
    item->m_isParam = true;
    item->m_nameOnly = nameOnly;
}

void HttpRequestData::removeRequestParamUtf8(const char* name) {
    if (!name) return;
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = getHttpRequestItem(i);
        if (!it) {
            m_items.removeAt(i--);
            Psdk::badObjectFound();
            continue;
        }
        if (it->m_name.getUtf8Sb().equals(name)) {
            delete static_cast<HttpRequestItem*>(m_items.removeAt(i));
            return;
        }
    }
}

void HttpRequestData::removeAllParams() { m_items.removeAllObjects(); }

HttpRequestItem* HttpRequestData::getHttpRequestItem(int index) const {
    return static_cast<HttpRequestItem*>(m_items.elementAt(index));
}

bool HttpRequestData::getParamNameUtf8(int index, StringBuffer& out) const {
    HttpRequestItem* it = getHttpRequestItem(index);
    if (!it) return false;
    out.append(it->m_name.getUtf8Sb());
    return it->m_name.getUtf8Sb().getSize() != 0;
}

bool HttpRequestData::getParamValueUtf8(int index, StringBuffer& out, LogBase& log) const {
    HttpRequestItem* it = getHttpRequestItem(index);
    if (!it) return false;
    if (it->streamingDataFromFilesystem()) {
        StringBuffer text;
        XString path;
        path.appendUtf8(it->m_filename.getUtf8());
        if (!text.loadFromFile(path, &log)) return false;
        return out.append(text);
    }
    return out.append(it->m_data);
}

bool HttpRequestData::getParamUtf8(int index, StringBuffer& name, StringBuffer& value, LogBase& log) const {
    if (!getHttpRequestItem(index)) return false;
    const bool named = getParamNameUtf8(index, name);
    return getParamValueUtf8(index, value, log) && named;
}

bool HttpRequestData::getParamByNameUtf8(const char* name, StringBuffer& value, LogBase& log) const {
    if (!name) return false;
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = getHttpRequestItem(i);
        if (it && it->m_name.getUtf8Sb().equalsIgnoreCase(name)) return getParamValueUtf8(i, value, log);
    }
    return false;
}

bool HttpRequestData::setSubHeaderFieldUtf8(int index, const char* name, const char* value, bool allowEmpty,
                                            LogBase& log) {
    if (!name || index < 0 || index > 1000) return false;
    HttpRequestItem* it = getHttpRequestItem(index);
    if (!it) {
        log.LogError("No HTTP request part at the specified index.");
        return false;
    }
    StringBuffer n(name);
    n.trim2();
    if (!HttpFieldText::isSafeFieldName(n.getString()) || !HttpFieldText::isSafeFieldText(value)) {
        log.LogError("A part header field name or value holds a character that is not allowed.");
        return false;
    }
    it->m_subHeader.replaceMimeFieldUtf8_a(n.getString(), value ? value : "", false, allowEmpty, log);
    return true;
}

bool HttpRequestData::copyToParamSet(_lvParamSet& out, LogBase& log) const {
    LogContextExitor ctx(log, "copyToParamSet");
    out.clearAllParams();
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = getHttpRequestItem(i);
        if (!it) continue;
        StringBuffer value;
        value.append(it->m_data);
        if (!out.addParam(it->m_name.getUtf8(), value.getString(), true)) return false;
    }
    return true;
}

bool HttpRequestData::getBodyFileRange(int64_t& offset, int64_t& length, LogBase& log) {
    offset = m_bodyFileOffset;
    length = m_bodyFileLength;
    bool ok = false;
    const int64_t size = FileSys::fileSizeUtf8_64(m_bodyFilePath.getUtf8(), &log, ok);
    if (!ok) return false;
    if (offset < 0 || length < 0 || offset > size || (length > size - offset)) {
        log.LogError("The body file range does not lie inside the file.");
        log.LogDataInt64("fileSize", size);
        log.LogDataInt64("fileOffset", offset);
        log.LogDataInt64("fileChunkSize", length);
        return false;
    }
    if (length == 0) length = size - offset;
    return true;
}
