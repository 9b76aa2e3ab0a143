#include "rest/OAuth2Parse.h"

#include <cstring>

#include "core/LogBase.h"
#include "core/XString.h"
#include "core/lvParamSet.h"
#include "frame/ClsBase.h"
#include "httpengine/HttpRequest.h"
#include "json/ClsJsonObject.h"
#include "mime/MimeHeader.h"
#include "text/lvParamSetQuery.h"

namespace oauth2parse {

namespace {

// Any placeholder host serves: only the path and query of the URL matter.
constexpr const char* kPlaceholderHost = "localhost.invalid";
// Beyond this a length is refused outright; the listener reads far less.
constexpr long long kLengthCeiling = 1000000000LL;

const char* findIn(const char* text, unsigned n, const char* word) {
    const unsigned w = static_cast<unsigned>(std::strlen(word));
    for (unsigned i = 0; i + w <= n; ++i)
        if (std::memcmp(text + i, word, w) == 0) return text + i;
    return nullptr;
}

// The string value at a JSON path; false when absent.
bool stringAt(ClsJsonObject& json, const char* path, StringBuffer& out, LogBase& log) {
    if (!json.hasMember(path, log)) return false;
    XString p, v;
    v.setSecureX(true);
    p.setFromUtf8(path);
    if (!json.StringOf(p, v)) return false;
    out.append(v.getUtf8());
    return true;
}

bool fromJson(const char* body, unsigned n, TokenAnswer& out, LogBase& log) {
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    if (!json) return false;
    _clsBaseHolder held;
    held.setClsBasePtr(json);
    if (!json->load(body, n, log)) {
        log.LogError("The token answer is not a JSON object.");
        return false;
    }
    const char* prefix = "";
    if (!json->hasMember("access_token", log)) {
        if (!json->hasMember("data.access_token", log)) return false;
        prefix = "data.";
    }
    StringBuffer path;
    const auto member = [&](const char* name, StringBuffer& into) {
        path.setString(prefix);
        path.append(name);
        return stringAt(*json, path.getString(), into, log);
    };
    member("access_token", out.accessToken);
    out.hasRefreshToken = member("refresh_token", out.refreshToken);
    member("token_type", out.tokenType);
    return true;
}

bool fromQuery(const char* body, unsigned n, TokenAnswer& out, LogBase& log) {
    _lvParamSet params;
    StringBuffer query;
    query.setSecureBuf(true);
    query.appendN(body, n);
    loadUrlQueryParamString(params, query, false, log);
    query.secureClear();
    if (params.indexOfParam("access_token") < 0) return false;
    params.getParam("access_token", out.accessToken);
    out.hasRefreshToken = params.getParam("refresh_token", out.refreshToken);
    params.getParam("token_type", out.tokenType);
    // The pairs held secrets: wipe the values before they are freed.
    StringBuffer name, value;
    value.setSecureBuf(true);
    for (int i = 0; params.getParamByIndex(i, name, value); ++i) value.secureClear();
    return true;
}

}  // namespace

long long contentLength(const char* header, unsigned n) {
    const char* at = findIn(header, n, "Content-Length");
    if (!at) at = findIn(header, n, "content-length");
    if (!at) return -1;
    const char* end = header + n;
    const char* p = at + 14;
    while (p < end && (*p == ' ' || *p == '\t' || *p == ':')) ++p;
    long long value = 0;
    bool digits = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        digits = true;
        if (value > kLengthCeiling) return -1;
    }
    return digits ? value : 0;
}

bool parseRedirect(const char* startLine, const char* postBody, _lvHttpRequest& request, LogBase& log) {
    StringBuffer url;
    if (postBody) {
        url.append("https://");
        url.append(kPlaceholderHost);
        url.append("/?");
        url.append(postBody);
    } else {
        StringBuffer target(startLine);
        target.replaceFirstOccurance("GET ", "", false);
        target.replaceFirstOccurance(" HTTP/1.1", "", false);
        target.trim2();
        url.append("http://");
        url.append(kPlaceholderHost);
        url.append(target);
    }
    return request.setFromFullUrlUtf8(url.getString(), false, true, log);
}

TokenAnswer::TokenAnswer() {
    accessToken.setSecureBuf(true);
    refreshToken.setSecureBuf(true);
}

TokenAnswer::~TokenAnswer() {
    accessToken.secureClear();
    refreshToken.secureClear();
}

bool parseTokenAnswer(const char* responseHeader, const char* body, unsigned bodyLen, TokenAnswer& out, LogBase& log) {
    MimeHeader header;
    StringBuffer noClue;
    header.loadMimeHeaderText(responseHeader, static_cast<unsigned>(std::strlen(responseHeader)), "\r\n\r\n", 65001,
                              noClue, log);
    StringBuffer contentType;
    header.getMimeFieldUtf8("Content-Type", contentType);
    StringBuffer start;
    start.appendN(body, bodyLen < 64 ? bodyLen : 64);
    start.trim2();
    if (contentType.containsSubstringNoCase("json") || start.beginsWith("{")) return fromJson(body, bodyLen, out, log);
    if (contentType.containsSubstringNoCase("text/plain") ||
        contentType.containsSubstringNoCase("application/x-www-form-urlencoded"))
        return fromQuery(body, bodyLen, out, log);
    return false;
}

}  // namespace oauth2parse
