// The XMP metadata refresh of a signing: a new revision of the document
// gets a new modification and metadata date and a new instance id, each
// written in the form the packet used.
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "crypto/LumvekUuid.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"

namespace {

// The value of the element with the start-tag text: its offset and length,
// or false when the element is missing or empty.
bool findElement(const std::string& xmp, const char* tag, size_t& at, size_t& len) {
    const size_t start = xmp.find(tag);
    if (start == std::string::npos) return false;
    const size_t open = xmp.find('>', start + strlen(tag));
    if (open == std::string::npos) return false;
    std::string endTag = std::string("</") + (tag + 1) + ">";
    const size_t close = xmp.find(endTag, open + 1);
    if (close == std::string::npos || close == open + 1) return false;
    at = open + 1;
    len = close - at;
    return true;
}

// The time in the old value's form: UTC with "Z" or local with its offset,
// with seconds, without them, or with milliseconds, as the old value has.
std::string dateLike(const std::string& old, const LumvekSysTime& now) {
    const bool utc = old.find('Z') != std::string::npos;
    const size_t t = old.find('T');
    const std::string time = t == std::string::npos ? std::string() : old.substr(t + 1);
    const bool withMs = time.find('.') != std::string::npos;
    // hh:mm followed straight by the zone has no seconds.
    const bool withSeconds = utc || time.size() < 6 || time[5] == ':';
    LumvekSysTime copy;
    copy.copyFrom(now);
    StringBuffer out;
    _lvDateParser::SysTimeToRfc3339(copy, !utc, withMs, out, withSeconds);
    return out.getString();
}

// A new id with the old one's prefix ("uuid:", "urn:uuid:", "xmp.iid:",
// ...), without hyphens when the old id had none.
bool instanceIdLike(const std::string& old, std::string& out) {
    StringBuffer uuid;
    if (!LumvekUuid::appendUuid(uuid)) return false;
    uuid.toLowerCase();
    const size_t colon = old.rfind(':');
    const std::string prefix = colon == std::string::npos ? std::string() : old.substr(0, colon + 1);
    const std::string id = colon == std::string::npos ? old : old.substr(colon + 1);
    if (id.find('-') == std::string::npos) uuid.removeCharOccurances('-');
    out = (prefix.empty() ? std::string("uuid:") : prefix) + uuid.getString();
    return true;
}

}  // namespace

bool _lvPdfIndirectObj3::refreshMetadata(_lvPdf& pdf, LogBase& log) {
    LogContextExitor ctx(log, "refreshMetadata");
    if (m_kind != kPdfStream) {
        logPdfObject_new(pdf, "metaData", log);
        return _lvPdf::pdfParseError(17695, log);
    }
    if (m_value.getSize() == 0) return _lvPdf::pdfParseError(17005, log);
    std::string xmp(reinterpret_cast<const char*>(m_value.getData2()), m_value.getSize());
    LumvekSysTime now;
    now.getCurrentLocal();
    // Each value is replaced whatever its length: the stream's /Length is
    // written anew.
    for (const char* tag : {"<xmp:ModifyDate", "<xmp:MetadataDate"}) {
        size_t at = 0, len = 0;
        if (findElement(xmp, tag, at, len)) xmp.replace(at, len, dateLike(xmp.substr(at, len), now));
    }
    size_t at = 0, len = 0;
    if (findElement(xmp, "<xmpMM:InstanceID", at, len)) {
        std::string id;
        if (!instanceIdLike(xmp.substr(at, len), id)) {
            log.LogError("No random bytes for the instance id.");
            return false;
        }
        xmp.replace(at, len, id);
    }
    m_value.clear();
    return m_value.append(xmp.data(), uint32_t(xmp.size()));
}

bool _lvPdf::signPdf_updateMetadata(_lvPdfDict& catalog, LogBase& log) {
    LogContextExitor ctx(log, "signPdf_updateMetadata");
    LogNull quiet(log);
    _lvPdfObjHolder metadata(catalog.getDictIndirectObjRef(*this, "/Metadata", quiet));
    if (!metadata) return true;
    bool pending = false;
    _lvPdfObjHolder copy(pendingOrNewCopy(*metadata.get(), pending, log));
    if (!copy) {
        log.LogError("Failed to copy the Metadata");
        return false;
    }
    _lvPdfIndirectObj3* stream = static_cast<_lvPdfIndirectObj3*>(copy.get());
    if (m_writeCrypt.m_inEffect && !m_readCrypt.m_encryptMetadata) stream->m_encryptOnWrite = false;
    if (!stream->refreshMetadata(*this, log)) return pdfParseError(14640, log);
    if (!pending) addPdfObjectToUpdates(copy.release());
    return true;
}
