// One HTTP response as the HTTP component hands it to the application: the
// engine's outcome record (status line, header, redirect facts), the body
// bytes, and the host of the request, which the cookies the server set
// belong to. Filled once, then read.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "httpengine/HttpResult.h"
#include "lumvek/LvTimeRecords.h"

class ClsBinData;
class ClsJsonArray;
class ClsJsonObject;
class ClsStringBuilder;
class ClsXml;
class LogBase;
class LumvekSysTime;
class XString;
class _lvCookie;

class ClsHttpResponse : public ClsBase {
public:
    static constexpr int kClassNumber = 10;

    // Null when memory runs out.
    static ClsHttpResponse* createNewCls();
    ~ClsHttpResponse() override;

    // ---- Status and header ----
    int get_StatusCode();
    void get_StatusText(XString& out);
    void get_StatusLine(XString& out);
    void get_FinalRedirectUrl(XString& out);
    uint32_t get_ContentLength();
    int64_t get_ContentLength64();
    int get_NumHeaderFields();
    // The fields without the status line, CRLF after each.
    void get_Header(XString& out);
    // "us-ascii" when the Content-Type names none.
    void get_Charset(XString& out);
    bool GetHeaderField(XString& name, XString& out);
    bool GetHeaderFieldAttr(XString& name, XString& attr, XString& out);
    bool GetHeaderName(int index, XString& out);
    bool GetHeaderValue(int index, XString& out);
    void get_Domain(XString& out);
    void put_Domain(const char* domain);
    // The host of the URL, when it parses.
    bool setDomainFromUrl(const char* url, LogBase& log);

    // ---- Date (the Date field, or now when absent; GMT) ----
    bool getDate(LumvekSysTime& out);
    // In local time.
    void get_Date(SYSTEMTIME& out);
    void get_DateStr(XString& out);

    // ---- Cookies the server set (gathered on first use) ----
    int get_NumCookies();
    bool GetCookieName(int index, XString& out);
    bool GetCookieValue(int index, XString& out);
    bool GetCookieDomain(int index, XString& out);
    bool GetCookiePath(int index, XString& out);
    bool GetCookieExpiresStr(int index, XString& out);
    bool getCookieExpires(int index, LumvekSysTime& out);
    // In local time.
    bool GetCookieExpires(int index, SYSTEMTIME& out);
    bool GetCookieValueByName(const char* name, StringBuffer& out);

    // ---- Body ----
    void get_Body(DataBuffer& out);
    void get_BodyStr(XString& out);
    void get_BodyQP(XString& out);
    void get_FullMime(XString& out);
    // Appends the body as UTF-8 text, converted from a copy.
    void getBodyStr(StringBuffer& out, LogBase& log);
    bool SaveBodyBinary(XString& path);
    bool SaveBodyText(bool crlf, XString& path);
    // With "TakeResponseBody" among the UncommonOptions these move the body
    // out instead of copying it.
    bool GetBodyXml(ClsXml& xml);
    bool GetBodyJson(ClsJsonObject& json);
    bool GetBodyJarr(ClsJsonArray& jarr);
    bool GetBodyBd(ClsBinData& bd);
    bool GetBodySb(ClsStringBuilder& sb);
    // The URL-decoded value of the first parameter of that name (exact
    // case) in an encoded parameter list.
    bool UrlEncParamValue(XString& encoded, XString& name, XString& out);

    // ---- For the HTTP component ----
    HttpResult& GetResult() { return m_result; }
    DataBuffer& GetResponseDb() { return m_body; }

private:
    ClsHttpResponse();
    bool takeBody();
    void gatherCookies(LogBase& log);
    _lvCookie* cookieAt(int index);

    HttpResult m_result;
    DataBuffer m_body;
    StringBuffer m_domain;
    bool m_cookiesGathered = false;
    ExtPtrArray m_cookies;  // _lvCookie, owned
};
