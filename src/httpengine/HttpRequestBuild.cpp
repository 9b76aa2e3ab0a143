// Requests set up from one body (text or bytes), with Content-MD5 and gzip
// on request, and the clean-up of a spent Digest response.
#include "compress/Gzip.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/Md5.h"
#include "frame/ClsBase.h"
#include "httpengine/HttpRequest.h"
#include "net/LumvekUrl.h"
#include "text/lvCharset.h"

namespace {

constexpr int kGzipLevel = 6;

}  // namespace

void _lvHttpRequest::digestMd5ToBase64(const DataBuffer& bytes, StringBuffer& out) {
    unsigned char digest[_lvMd5::kDigestLen];
    _lvMd5 md5;
    md5.digestData(bytes, digest);
    out.clear();
    out.appendBase64(digest, sizeof digest);
}

bool _lvHttpRequest::buildTextRequest(const char* verb, UrlObject& url, XString& text, XString& charset,
                                      XString& contentType, bool md5, bool gzip, LogBase& log) {
    LogContextExitor ctx(log, "buildTextRequest");
    if (!setRequestVerb(verb) || !setHeaderFieldUtf8("Content-Type", contentType.getUtf8(), true)) {
        log.LogError("The verb or content type holds a character that is not allowed.");
        return false;
    }
    m_charset.setString(charset.getUtf8());
    StringBuffer digest;
    if (gzip) {
        _lvCharset cs;
        cs.setByName(charset.getUtf8());
        DataBuffer bytes;
        if (!ClsBase::prepInputString(cs, text, bytes, false, false, false, log)) return false;
        if (md5) {
            digestMd5ToBase64(bytes, digest);
            setHeaderFieldUtf8("Content-MD5", digest.getString(), false);
        }
        m_reqData.m_altBody.clear();
        if (bytes.getSize()) {
            if (!Gzip::gzipDb(bytes, kGzipLevel, m_reqData.m_altBody, nullptr, log)) {
                log.LogError("Gzip of HTTP body failed.");
                return false;
            }
            setHeaderFieldUtf8("Content-Encoding", "gzip", false);
        }
    } else {
        if (!loadBodyFromString(text, charset, log)) return false;
        if (md5) {
            digestMd5ToBase64(m_reqData.m_altBody, digest);
            setHeaderFieldUtf8("Content-MD5", digest.getString(), false);
        }
    }
    setPathFromUrl(url);
    return true;
}

bool _lvHttpRequest::buildBinaryRequest(const char* verb, UrlObject& url, const char* filePath, DataBuffer& bytes,
                                        XString& contentType, bool md5, bool gzip, LogBase& log) {
    LogContextExitor ctx(log, "buildBinaryRequest");
    if (!setRequestVerb(verb) || !setHeaderFieldUtf8("Content-Type", contentType.getUtf8(), true)) {
        log.LogError("The verb or content type holds a character that is not allowed.");
        return false;
    }
    if (m_contentType.getSize()) m_alwaysSendContentType = true;
    if (filePath) {
        m_reqData.m_altBody.clear();
        m_reqData.m_bodyFilePath.setFromUtf8(filePath);
        setPathFromUrl(url);
        return true;
    }
    if (md5) {
        StringBuffer digest;
        digestMd5ToBase64(bytes, digest);
        setHeaderFieldUtf8("Content-MD5", digest.getString(), false);
    }
    bool ok = true;
    m_reqData.m_altBody.clear();
    if (gzip && bytes.getSize()) {
        DataBuffer compressed;
        if (!Gzip::gzipDb(bytes, kGzipLevel, compressed, nullptr, log)) {
            log.LogError("Gzip of HTTP body failed.");
            return false;
        }
        if (!m_reqData.m_altBody.takeData(compressed)) {
            log.LogError("Failed to copy compressed request body into HTTP request.");
            log.LogDataUint32("requestBodySize", compressed.getSize());
            ok = false;
        }
        setHeaderFieldUtf8("Content-Encoding", "gzip", false);
    } else {
        // Sent from the caller's array: a copy of a large body would cost
        // as much as sending it.
        m_reqData.m_altBody.borrowData(bytes.getData2(), bytes.getSize());
    }
    setPathFromUrl(url);
    return ok;
}

void _lvHttpRequest::checkRemoveDigestAuthHeader(LogBase&) {
    StringBuffer value;
    if (!m_mimeHeader.getMimeFieldUtf8("Authorization", value)) return;
    value.trim2();
    if (value.beginsWithIgnoreCase("Digest")) m_mimeHeader.removeMimeField("Authorization", true);
}
