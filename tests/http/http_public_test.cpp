// The request and response objects through their exported C functions and
// their C++ wrappers: null handles, the result ring, LastMethodSuccess, the
// date records and the hand-over of a task's response.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "core/LogBase.h"
#include "frame/ClsTask.h"
#include "http/ClsHttpResponse.h"
#include "lumvek/C_LvBinDataU.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvHttpRequestU.h"
#include "lumvek/C_LvHttpU.h"
#include "lumvek/C_LvHttpResponseU.h"
#include "lumvek/C_LvJsonObjectU.h"
#include "lumvek/C_LvStringBuilderU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvHttpRequestU.h"
#include "lumvek/LvHttpU.h"
#include "lumvek/LvHttpResponseU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvTaskU.h"
#include "util/ClsStringArray.h"

namespace {

using lvtest::U16;
using lvtest::utf8;

const char* kResponse =
    "HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Type: application/json\r\n"
    "Content-Length: 9\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2; Path=/p; Expires=Wed, 21 Oct 2037 "
    "07:28:00 GMT\r\n\r\n";

// A response object as the HTTP component hands it over: filled, with one
// reference for the wrapper.
ClsHttpResponse* filledResponse(const char* body) {
    ClsHttpResponse* r = ClsHttpResponse::createNewCls();
    LogNull log;
    r->GetResult().m_responseHeader.setRhFromStr(kResponse, log);
    r->GetResponseDb().append(body, (unsigned)strlen(body));
    r->put_Domain("www.example.test");
    return r;
}

TEST(HttpPublic, RequestThroughC) {
    LvHttpRequestU* h = LvHttpRequestU_CreateW();
    ASSERT_TRUE(h);
    // Members without a result set LastMethodSuccess to true.
    struct {
        const char* name;
        void (*call)(LvHttpRequestU*);
    } voids[] = {
        {"UseGet", [](LvHttpRequestU* r) { LvHttpRequestU_UseGetW(r); }},
        {"UseHead", [](LvHttpRequestU* r) { LvHttpRequestU_UseHeadW(r); }},
        {"UsePost", [](LvHttpRequestU* r) { LvHttpRequestU_UsePostW(r); }},
        {"UsePostMultipartForm", [](LvHttpRequestU* r) { LvHttpRequestU_UsePostMultipartFormW(r); }},
        {"UsePut", [](LvHttpRequestU* r) { LvHttpRequestU_UsePutW(r); }},
        {"UseUpload", [](LvHttpRequestU* r) { LvHttpRequestU_UseUploadW(r); }},
        {"UseUploadPut", [](LvHttpRequestU* r) { LvHttpRequestU_UseUploadPutW(r); }},
        {"UseXmlHttp", [](LvHttpRequestU* r) { LvHttpRequestU_UseXmlHttpW(r, U16("<a/>")); }},
        {"AddHeader", [](LvHttpRequestU* r) { LvHttpRequestU_AddHeaderW(r, U16("X-Bad\r\nY"), U16("refused")); }},
        {"AddParam", [](LvHttpRequestU* r) { LvHttpRequestU_AddParamW(r, U16("p"), U16("1")); }},
        {"RemoveParam", [](LvHttpRequestU* r) { LvHttpRequestU_RemoveParamW(r, U16("p")); }},
        {"RemoveAllParams", [](LvHttpRequestU* r) { LvHttpRequestU_RemoveAllParamsW(r); }},
        {"SetFromUrl", [](LvHttpRequestU* r) { LvHttpRequestU_SetFromUrlW(r, U16("http://h/x?a=1")); }},
    };
    for (const auto& v : voids) {
        LvHttpRequestU_putLastMethodSuccessW(h, 0);
        v.call(h);
        EXPECT_TRUE(LvHttpRequestU_getLastMethodSuccessW(h)) << v.name;
        v.call(nullptr);
    }
    EXPECT_EQ(utf8(LvHttpRequestU_pathW(h)), "/x");
    EXPECT_EQ(LvHttpRequestU_getNumParamsW(h), 1);
    LvHttpRequestU_putHttpVerbW(h, U16("PUT"));
    LvHttpRequestU_putPathW(h, U16("up"));
    LvHttpRequestU_putHttpVersionW(h, U16("1.0"));
    LvHttpRequestU_putContentTypeW(h, U16("text/plain; charset=utf-8"));
    LvHttpRequestU_putCharsetW(h, U16("utf-8"));
    LvHttpRequestU_putBoundaryW(h, U16("bnd"));
    LvHttpRequestU_putSendCharsetW(h, 1);
    EXPECT_EQ(utf8(LvHttpRequestU_httpVerbW(h)), "PUT");
    EXPECT_EQ(utf8(LvHttpRequestU_httpVersionW(h)), "1.0");
    EXPECT_EQ(utf8(LvHttpRequestU_contentTypeW(h)), "text/plain");
    EXPECT_EQ(utf8(LvHttpRequestU_charsetW(h)), "utf-8");
    EXPECT_EQ(utf8(LvHttpRequestU_boundaryW(h)), "bnd");
    EXPECT_TRUE(LvHttpRequestU_getSendCharsetW(h));

    LvHttpRequestU_AddHeaderW(h, U16("X-A"), U16("1"));
    EXPECT_EQ(LvHttpRequestU_getNumHeaderFieldsW(h), 1);
    LvString* out = LvString_CreateA();
    EXPECT_TRUE(LvHttpRequestU_GetHeaderNameW(h, 0, out));
    EXPECT_EQ(std::string(LvString_getStringUtf8(out)), "X-A");
    // A bad index: false with the string empty, null from the ring form.
    EXPECT_FALSE(LvHttpRequestU_GetHeaderNameW(h, 1, out));
    EXPECT_EQ(std::string(LvString_getStringUtf8(out)), "");
    LvHttpRequestU_putLastMethodSuccessW(h, 1);
    EXPECT_EQ(LvHttpRequestU_getHeaderNameW(h, 1), nullptr);
    EXPECT_FALSE(LvHttpRequestU_getLastMethodSuccessW(h));
    EXPECT_EQ(utf8(LvHttpRequestU_getHeaderValueW(h, 0)), "1");
    EXPECT_EQ(utf8(LvHttpRequestU_getHeaderFieldW(h, U16("content-type"))), "text/plain; charset=utf-8");
    EXPECT_EQ(utf8(LvHttpRequestU_getParamW(h, U16("a"))), "1");
    EXPECT_EQ(utf8(LvHttpRequestU_getParamNameW(h, 0)), "a");
    EXPECT_EQ(utf8(LvHttpRequestU_getParamValueW(h, 0)), "1");
    EXPECT_EQ(utf8(LvHttpRequestU_getUrlEncodedParamsW(h)), "a=1");
    EXPECT_TRUE(LvHttpRequestU_RemoveHeaderW(h, U16("X-A")));
    LvHttpRequestU_putEntireHeaderW(h, U16("X-B: 2\r\n"));
    EXPECT_NE(utf8(LvHttpRequestU_entireHeaderW(h)).find("X-B: 2\r\n"), std::string::npos);

    LvByteData* bytes = LvByteData_CreateA();
    LvByteData_append2(bytes, "abc", 3);
    EXPECT_TRUE(LvHttpRequestU_LoadBodyFromBytesW(h, bytes));
    EXPECT_TRUE(LvHttpRequestU_LoadBodyFromStringW(h, U16("caf\xC3\xA9"), U16("utf-8")));
    EXPECT_FALSE(LvHttpRequestU_LoadBodyFromFileW(h, U16("/nonexistent/body")));
    EXPECT_FALSE(LvHttpRequestU_getLastMethodSuccessW(h));
    EXPECT_TRUE(LvHttpRequestU_StreamChunkFromFileW(h, U16("/f"), U16("0"), U16("4294967295")));
    EXPECT_FALSE(LvHttpRequestU_StreamChunkFromFileW(h, U16("/f"), U16("0"), U16("4294967296")));
    EXPECT_NE(utf8(LvHttpRequestU_lastErrorTextW(h)).find("Max number of bytes is 4GB."), std::string::npos);
    EXPECT_FALSE(LvHttpRequestU_StreamChunkFromFileW(h, U16("/f"), U16("0"), U16("-1")));
    EXPECT_TRUE(LvHttpRequestU_StreamBodyFromFileW(h, U16("/f")));
    LvHttpRequestU_UseUploadW(h);
    EXPECT_TRUE(LvHttpRequestU_AddBytesForUploadW(h, U16("b"), U16("b.bin"), bytes));
    EXPECT_TRUE(LvHttpRequestU_AddBytesForUpload2W(h, U16("b2"), U16("b.bin"), bytes, U16("a/b")));
    EXPECT_TRUE(LvHttpRequestU_AddStringForUploadW(h, U16("s"), U16("s.txt"), U16("t"), U16("utf-8")));
    EXPECT_TRUE(LvHttpRequestU_AddStringForUpload2W(h, U16("s2"), U16("s.txt"), U16("t"), U16("utf-8"), U16("t/p")));
    TempDir dir;
    dir.write("f.txt", "file");
    EXPECT_TRUE(LvHttpRequestU_AddFileForUploadW(h, U16("f"), U16(dir.file("f.txt"))));
    EXPECT_TRUE(LvHttpRequestU_AddFileForUpload2W(h, U16("f2"), U16(dir.file("f.txt")), U16("t/p")));
    LvBinDataU* bd = LvBinDataU_CreateW();
    EXPECT_TRUE(LvHttpRequestU_AddBdForUploadW(h, U16("bd"), U16("bd.bin"), bd, U16("")));
    EXPECT_TRUE(LvHttpRequestU_LoadBodyFromBdW(h, bd));
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    EXPECT_TRUE(LvHttpRequestU_LoadBodyFromSbW(h, sb, U16("utf-8")));
    EXPECT_TRUE(LvHttpRequestU_AddSubHeaderW(h, 0, U16("X-P"), U16("1")));
    EXPECT_FALSE(LvHttpRequestU_AddSubHeaderW(h, 99, U16("X-P"), U16("1")));
    const std::string text = utf8(LvHttpRequestU_generateRequestTextW(h));
    EXPECT_EQ(text.rfind("POST /up", 0), 0u) << text;
    EXPECT_NE(text.find(" HTTP/1.0\r\nHost: domain\r\n"), std::string::npos) << text;
    EXPECT_TRUE(LvHttpRequestU_GenerateRequestTextW(h, out));
    EXPECT_EQ(std::string(LvString_getStringUtf8(out)), text);
    EXPECT_TRUE(LvHttpRequestU_GenerateRequestFileW(h, U16(dir.file("r.txt"))));
    EXPECT_EQ(dir.read("r.txt"), text);
    EXPECT_TRUE(LvHttpRequestU_AddMwsSignatureW(h, U16("d"), U16("k")));
    EXPECT_EQ(utf8(LvHttpRequestU_getParamNameW(h, LvHttpRequestU_getNumParamsW(h) - 1)), "Signature");

    // Null handles and null objects.
    EXPECT_EQ(LvHttpRequestU_getNumParamsW(nullptr), -1);
    EXPECT_EQ(LvHttpRequestU_getNumHeaderFieldsW(nullptr), -1);
    EXPECT_FALSE(LvHttpRequestU_getSendCharsetW(nullptr));
    EXPECT_EQ(LvHttpRequestU_pathW(nullptr), nullptr);
    EXPECT_FALSE(LvHttpRequestU_GetHeaderNameW(h, 0, nullptr));
    EXPECT_FALSE(LvHttpRequestU_AddBytesForUploadW(h, U16("b"), U16("b"), nullptr));
    EXPECT_FALSE(LvHttpRequestU_LoadBodyFromBdW(h, nullptr));
    EXPECT_FALSE(LvHttpRequestU_LoadBodyFromSbW(h, nullptr, U16("utf-8")));
    EXPECT_FALSE(LvHttpRequestU_GenerateRequestTextW(nullptr, out));
    EXPECT_EQ(LvHttpRequestU_generateRequestTextW(nullptr), nullptr);
    EXPECT_FALSE(LvHttpRequestU_AddMwsSignatureW(nullptr, U16("d"), U16("k")));
    LvHttpRequestU_putPathW(nullptr, U16("/"));
    LvHttpRequestU_getPathW(h, nullptr);
    LvHttpRequestU_DisposeW(nullptr);

    LvStringBuilderU_DisposeW(sb);
    LvBinDataU_DisposeW(bd);
    LvByteData_DisposeA(bytes);
    LvString_DisposeA(out);
    LvHttpRequestU_DisposeW(h);
}

TEST(HttpPublic, ResponseThroughC) {
    LvHttpResponseU* h = LvHttpResponseU_CreateW();
    ASSERT_TRUE(h);
    EXPECT_EQ(LvHttpResponseU_getStatusCodeW(h), 0);
    EXPECT_EQ(LvHttpResponseU_getNumCookiesW(h), 0);
    EXPECT_EQ(utf8(LvHttpResponseU_headerW(h)), "");
    EXPECT_EQ(utf8(LvHttpResponseU_charsetW(h)), "us-ascii");
    LvHttpResponseU_DisposeW(h);

    // As an HTTP component method returns it.
    h = LvHttpResponseU::createNew();
    h->inject(filledResponse("{\"a\":[1]}"));
    LvHttpResponseU_putLastMethodSuccessW(h, 0);
    EXPECT_EQ(LvHttpResponseU_getStatusCodeW(h), 200);
    EXPECT_EQ(utf8(LvHttpResponseU_statusLineW(h)), "HTTP/1.1 200 OK");
    EXPECT_EQ(utf8(LvHttpResponseU_statusTextW(h)), "OK");
    EXPECT_EQ(LvHttpResponseU_getContentLengthW(h), 9u);
    EXPECT_EQ(LvHttpResponseU_getContentLength64W(h), 9);
    EXPECT_EQ(LvHttpResponseU_getNumHeaderFieldsW(h), 5);
    EXPECT_EQ(utf8(LvHttpResponseU_domainW(h)), "www.example.test");
    EXPECT_EQ(utf8(LvHttpResponseU_finalRedirectUrlW(h)), "");
    EXPECT_EQ(utf8(LvHttpResponseU_bodyStrW(h)), "{\"a\":[1]}");
    EXPECT_EQ(utf8(LvHttpResponseU_bodyQPW(h)), "{\"a\":[1]}");
    EXPECT_NE(utf8(LvHttpResponseU_fullMimeW(h)).find("\r\n\r\n{\"a\":[1]}"), std::string::npos);
    EXPECT_EQ(utf8(LvHttpResponseU_dateStrW(h)), "Sun, 06 Nov 1994 08:49:37 GMT");
    SYSTEMTIME date{};
    LvHttpResponseU_getDateW(h, &date);
    EXPECT_EQ(date.wYear, 1994);
    LvHttpResponseU_getDateW(h, nullptr);
    EXPECT_FALSE(LvHttpResponseU_getLastMethodSuccessW(h));  // getters leave it

    EXPECT_EQ(LvHttpResponseU_getNumCookiesW(h), 2);
    EXPECT_EQ(utf8(LvHttpResponseU_getCookieNameW(h, 1)), "b");
    EXPECT_EQ(utf8(LvHttpResponseU_getCookieValueW(h, 1)), "2");
    EXPECT_EQ(utf8(LvHttpResponseU_getCookieDomainW(h, 0)), "www.example.test");
    EXPECT_EQ(utf8(LvHttpResponseU_getCookiePathW(h, 1)), "/p");
    EXPECT_EQ(utf8(LvHttpResponseU_getCookieExpiresStrW(h, 1)), "Wed, 21 Oct 2037 07:28:00 GMT");
    SYSTEMTIME expires{};
    EXPECT_TRUE(LvHttpResponseU_GetCookieExpiresW(h, 1, &expires));
    EXPECT_EQ(expires.wYear, 2037);
    LvString* out = LvString_CreateA();
    LvString_appendUtf8(out, "junk");
    EXPECT_FALSE(LvHttpResponseU_GetCookieNameW(h, 5, out));
    EXPECT_EQ(std::string(LvString_getStringUtf8(out)), "");
    EXPECT_EQ(LvHttpResponseU_getCookieNameW(h, 5), nullptr);
    EXPECT_FALSE(LvHttpResponseU_GetCookieExpiresW(h, 5, &expires));
    EXPECT_EQ(utf8(LvHttpResponseU_getHeaderFieldW(h, U16("content-type"))), "application/json");
    EXPECT_EQ(LvHttpResponseU_getHeaderFieldAttrW(h, U16("content-type"), U16("charset")), nullptr);
    EXPECT_EQ(utf8(LvHttpResponseU_getHeaderNameW(h, 0)), "Date");
    EXPECT_EQ(utf8(LvHttpResponseU_getHeaderValueW(h, 2)), "9");
    EXPECT_EQ(utf8(LvHttpResponseU_urlEncParamValueW(h, U16("a=1&b=x%20y"), U16("b"))), "x y");
    EXPECT_TRUE(LvHttpResponseU_getLastMethodSuccessW(h));

    LvByteData* body = LvByteData_CreateA();
    LvHttpResponseU_getBodyW(h, body);
    EXPECT_EQ(LvByteData_getSize(body), 9u);
    LvJsonObjectU* json = LvJsonObjectU_CreateW();
    EXPECT_TRUE(LvHttpResponseU_GetBodyJsonW(h, json));
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    EXPECT_TRUE(LvHttpResponseU_GetBodySbW(h, sb));
    LvHttpResponseU_putUncommonOptionsW(h, U16("takeresponsebody"));
    EXPECT_EQ(utf8(LvHttpResponseU_uncommonOptionsW(h)), "takeresponsebody");
    LvBinDataU* bd = LvBinDataU_CreateW();
    EXPECT_TRUE(LvHttpResponseU_GetBodyBdW(h, bd));
    EXPECT_EQ(LvBinDataU_getNumBytesW(bd), 9);
    EXPECT_TRUE(LvHttpResponseU_GetBodyBdW(h, bd));
    EXPECT_EQ(LvBinDataU_getNumBytesW(bd), 0);
    TempDir dir;
    EXPECT_TRUE(LvHttpResponseU_SaveBodyBinaryW(h, U16(dir.file("b"))));
    EXPECT_TRUE(LvHttpResponseU_SaveBodyTextW(h, 1, U16(dir.file("t"))));
    EXPECT_FALSE(LvHttpResponseU_SaveBodyBinaryW(h, U16("/nonexistent/dir/b")));

    // Null handles and null objects.
    EXPECT_EQ(LvHttpResponseU_getStatusCodeW(nullptr), -1);
    EXPECT_EQ(LvHttpResponseU_getNumCookiesW(nullptr), -1);
    EXPECT_EQ(LvHttpResponseU_getNumHeaderFieldsW(nullptr), -1);
    EXPECT_EQ(LvHttpResponseU_getContentLength64W(nullptr), -1);
    EXPECT_EQ(LvHttpResponseU_getContentLengthW(nullptr), 0u);
    EXPECT_EQ(LvHttpResponseU_statusLineW(nullptr), nullptr);
    EXPECT_EQ(LvHttpResponseU_getCookieNameW(nullptr, 0), nullptr);
    EXPECT_FALSE(LvHttpResponseU_GetBodyBdW(h, nullptr));
    EXPECT_FALSE(LvHttpResponseU_GetBodyJsonW(h, nullptr));
    EXPECT_FALSE(LvHttpResponseU_GetBodyJarrW(h, nullptr));
    EXPECT_FALSE(LvHttpResponseU_GetBodySbW(h, nullptr));
    EXPECT_FALSE(LvHttpResponseU_GetBodyXmlW(h, nullptr));
    EXPECT_FALSE(LvHttpResponseU_GetCookieExpiresW(h, 0, nullptr));
    EXPECT_FALSE(LvHttpResponseU_LoadTaskResultW(h, nullptr));
    LvHttpResponseU_getBodyW(h, nullptr);
    LvHttpResponseU_getBodyW(nullptr, body);
    LvHttpResponseU_DisposeW(nullptr);

    LvBinDataU_DisposeW(bd);
    LvStringBuilderU_DisposeW(sb);
    LvJsonObjectU_DisposeW(json);
    LvByteData_DisposeA(body);
    LvString_DisposeA(out);
    LvHttpResponseU_DisposeW(h);
}

TEST(HttpPublic, WrappersAndTaskResults) {
    LvHttpRequestU req;
    req.put_Path(U16("\\a\\b"));
    EXPECT_EQ(utf8(req.path()), "/a/b");
    req.AddParam(U16("x"), U16("1"));
    EXPECT_EQ(utf8(req.param(U16("x"))), "1");
    EXPECT_EQ(req.paramName(3), nullptr);
    EXPECT_NE(utf8(req.generateRequestText()).find("GET /a/b?x=1 HTTP/1.1\r\nHost: domain\r\n"), std::string::npos);

    // A task whose result is a response hands it over; other results do not.
    ClsTask* task = ClsTask::createNewCls();
    ClsTask* other = ClsTask::createNewCls();
    ASSERT_TRUE(task && other);
    task->setObjectResult(filledResponse("{}"));
    other->setObjectResult(ClsStringArray::createNewCls());
    LvTaskU taskWrapper(task);
    LvTaskU otherWrapper(other);
    LvHttpResponseU resp;
    EXPECT_FALSE(resp.LoadTaskResult(otherWrapper));
    EXPECT_EQ(resp.get_StatusCode(), 0);
    EXPECT_TRUE(resp.LoadTaskResult(taskWrapper));
    EXPECT_EQ(resp.get_StatusCode(), 200);
    EXPECT_EQ(utf8(resp.cookieName(0)), "a");
    EXPECT_EQ(resp.cookieName(9), nullptr);
    // The task keeps its own reference.
    LvHttpResponseU second;
    EXPECT_TRUE(second.LoadTaskResult(taskWrapper));
    EXPECT_EQ(utf8(second.headerField(U16("Content-Length"))), "9");
}

// The HTTP component through C and the wrapper: null handles, the
// LastMethodSuccess rules, a refused field and a rendered request.
TEST(HttpPublic, HttpComponentThroughCAndTheWrapper) {
    EXPECT_FALSE(LvHttpU_SetRequestHeaderW(nullptr, U16("a"), U16("b")));
    EXPECT_EQ(LvHttpU_getLastStatusW(nullptr), -1);
    EXPECT_EQ(LvHttpU_QuickGetObjW(nullptr, U16("http://a.test/")), nullptr);
    EXPECT_EQ(LvHttpU_renderGetW(nullptr, U16("http://a.test/")), nullptr);
    LvHttpU_DisposeW(nullptr);

    LvHttpU* h = LvHttpU_CreateW();
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(LvHttpU_SetRequestHeaderW(h, U16("X-A"), U16("a\r\nX-B: b")));
    EXPECT_FALSE(LvHttpU_getLastMethodSuccessW(h));
    EXPECT_TRUE(LvHttpU_SetRequestHeaderW(h, U16("X-A"), U16("a")));
    EXPECT_TRUE(LvHttpU_getLastMethodSuccessW(h));
    const std::string req = utf8(LvHttpU_renderGetW(h, U16("http://a.test:8080/p")));
    EXPECT_EQ(req.rfind("GET /p HTTP/1.1\r\n", 0), 0u) << req;
    EXPECT_NE(req.find("X-A: a\r\n"), std::string::npos) << req;
    EXPECT_NE(req.find("Host: a.test:8080\r\n"), std::string::npos) << req;
    EXPECT_EQ(LvHttpU_getLastStatusW(h), 0);
    LvHttpU_DisposeW(h);

    LvHttpU http;
    http.put_UserAgent(U16("agent/1"));
    EXPECT_EQ(utf8(http.userAgent()), "agent/1");
    http.put_MimicFireFox(true);
    EXPECT_NE(utf8(http.userAgent()).find("Firefox"), std::string::npos);
    EXPECT_EQ(http.GetHead(U16("not a url")), nullptr);
    EXPECT_FALSE(http.get_LastMethodSuccess());
}

}  // namespace
