// The REST component's public layers: the C functions' null handles and
// defaults, the LastMethodSuccess rules of its odd members, and each Async
// form run as a task against lighttpd, compared with its synchronous form
// on a second object; several tasks on one object at once; tasks adopted by
// another wrapper.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../net/NetPeer.h"
#include "../support/LoopbackPort.h"
#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "lumvek/C_LvRestU.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvOAuth1U.h"
#include "lumvek/LvRestU.h"
#include "lumvek/LvSocketU.h"
#include "lumvek/LvStreamU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringBuilderU.h"
#include "lumvek/LvTaskU.h"

using lvtest::U16;
using lvtest::utf8;
using tlstest::canConnect;

namespace {

// Drives the public LvRestU class and its C functions, mostly against a local lighttpd. An Async
// form is checked by doing the same work twice on separately connected objects, once directly and
// once as an LvTaskU, and comparing strings that hold the outcome and the answer. The Async call
// makes the task, runTask() starts it and waits, the test reads the result and then deletes the
// task. The other tests cover null handles, LastMethodSuccess, failing tasks, several tasks on one
// object and a wrapper taking over a task's object.
std::string text(LvString& s) { return s.getUtf8(); }

TEST(RestWrapper, NullHandlesAndDefaults) {
    // A null handle gives a fixed answer for the return type: -1 for these numbers, false for the
    // flag, null for the text and the task.
    EXPECT_EQ(LvRestU_ReadResponseHeaderW(nullptr), -1);
    EXPECT_EQ(LvRestU_getIdleTimeoutMsW(nullptr), -1);
    EXPECT_FALSE(LvRestU_getDebugModeW(nullptr));
    EXPECT_EQ(LvRestU_hostW(nullptr), nullptr);
    EXPECT_EQ(LvRestU_FullRequestNoBodyAsyncW(nullptr, nullptr, nullptr), nullptr);
    // These two return nothing to compare; the check is that they come back at all.
    LvRestU_putIdleTimeoutMsW(nullptr, 5);
    LvRestU_DisposeW(nullptr);

    LvRestU* h = LvRestU_CreateW();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LvRestU_getConnectTimeoutMsW(h), 30000);
    EXPECT_EQ(LvRestU_getIdleTimeoutMsW(h), 30000);
    EXPECT_TRUE(LvRestU_getAllowHeaderFoldingW(h));
    EXPECT_TRUE(LvRestU_getAllowHeaderQBW(h));
    EXPECT_TRUE(LvRestU_getStreamNonChunkedW(h));
    EXPECT_FALSE(LvRestU_getDebugModeW(h));
    EXPECT_FALSE(LvRestU_getPercentDoneOnSendW(h));
    EXPECT_EQ(LvRestU_getHeartbeatMsW(h), 0);
    EXPECT_EQ(LvRestU_getNumResponseHeadersW(h), 0);
    EXPECT_EQ(LvRestU_getConnectFailReasonW(h), 0);
    EXPECT_TRUE(LvRestU_getLastMethodSuccessW(h));
    // An absent Host field reads as empty text, not null.
    ASSERT_NE(LvRestU_hostW(h), nullptr);
    EXPECT_EQ(utf8(LvRestU_hostW(h)), "");

    // Null object pointers are refused before anything runs; null texts
    // are empty texts.
    EXPECT_FALSE(LvRestU_FullRequestStringW(h, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(LvRestU_FullRequestSbAsyncW(h, U16("GET"), U16("/"), nullptr, nullptr), nullptr);
    // Null verb and path still make a task, as they count as empty text. It is deleted without
    // having run.
    LvTaskU* task = LvRestU_FullRequestNoBodyAsyncW(h, nullptr, nullptr);
    ASSERT_NE(task, nullptr);
    delete task;

    // The C event setters need a handle made with a router.
    LvRestU_setFnAbortCheckW(h, nullptr);
    LvRestU_setFnTextDataW(h, nullptr);
    // No connection: Disconnect succeeds at once.
    EXPECT_TRUE(LvRestU_DisconnectW(h, 100));
    LvRestU_DisposeW(h);
}

TEST(RestWrapper, LastMethodSuccessRules) {
    LvRestU rest;
    rest.put_ConnectTimeoutMs(2000);
    // A port nobody listens on.
    const int port = lvtest::freeLoopbackPort();
    // No listener means the connection is refused at once. Auto-reconnect is off too, so the later
    // requests in this test have no connection to use.
    EXPECT_FALSE(rest.Connect(U16("127.0.0.1"), port, false, false));
    EXPECT_FALSE(rest.get_LastMethodSuccess());
    EXPECT_NE(rest.get_ConnectFailReason(), 0);

    // ReadResponseHeader keeps the previous outcome, whatever it returns.
    for (bool before : {false, true}) {
        // Both starting values are tried because the call returns -1 each time; a property derived
        // from that result would fail for true.
        rest.put_LastMethodSuccess(before);
        EXPECT_EQ(rest.ReadResponseHeader(), -1);
        EXPECT_EQ(rest.get_LastMethodSuccess(), before);
    }
    // Set to false first, so the true read below can come from nothing but
    // ClearResponseBodyStream.
    rest.put_LastMethodSuccess(false);
    rest.ClearResponseBodyStream();
    EXPECT_TRUE(rest.get_LastMethodSuccess());
    // The form that returns the text directly reports failure as null, not as empty text.
    EXPECT_EQ(rest.fullRequestNoBody(U16("GET"), U16("/")), nullptr);

    // PartSelector is trimmed; blanks select the request itself.
    rest.put_PartSelector(U16("  "));
    EXPECT_EQ(utf8(rest.partSelector()), "");

    // A different OAuth 1.0a object turns header folding off; the same one
    // again leaves the property as it is.
    LvOAuth1U oauth;
    EXPECT_TRUE(rest.SetAuthOAuth1(oauth, false));
    EXPECT_FALSE(rest.get_AllowHeaderFolding());
    // Switched back on by hand, so if the second call with the same object turned folding off
    // again, the last check would show it.
    rest.put_AllowHeaderFolding(true);
    EXPECT_TRUE(rest.SetAuthOAuth1(oauth, false));
    EXPECT_TRUE(rest.get_AllowHeaderFolding());
}

// lighttpd serving a static file and a CGI script that answers with the
// request's method, query and body.
class Lighttpd {
public:
    // Files and configuration are written before the server starts, as it reads the configuration
    // on starting. A failed start isn't reported here; tests ask up() and print errors().
    Lighttpd() {
        runTool("mkdir -p " + m_dir.file("root"));
        m_dir.write("root/hello.txt", "hello from lighttpd\n");
        // The answer is method, query and body with blanks between: a POST to /echo.sh?a=1 with
        // "body text" gives "POST a=1 body text". Without a query two blanks stand together. head
        // copies just CONTENT_LENGTH bytes, or none when it is unset, so the script doesn't wait
        // for the input to end.
        m_dir.write("root/echo.sh",
                    "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\n'\n"
                    "printf '%s %s ' \"$REQUEST_METHOD\" \"$QUERY_STRING\"\n"
                    "head -c \"${CONTENT_LENGTH:-0}\"\n");
        runTool("chmod 755 " + m_dir.file("root/echo.sh"));
        m_port = lvtest::freeLoopbackPort();
        m_dir.write("l.conf", "server.document-root = \"" + m_dir.file("root") +
                                  "\"\nserver.port = " + std::to_string(m_port) +
                                  "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" + m_dir.file("err.log") +
                                  "\"\nserver.modules = (\"mod_cgi\")\ncgi.assign = (\".sh\" => \"\")\n");
        // -D keeps lighttpd in the foreground; otherwise it would detach and the process held here
        // would end while the server ran on.
        m_server.reset(new BackgroundProcess("exec /usr/sbin/lighttpd -D -f " + m_dir.file("l.conf")));
        // Up to 400 tries 50 ms apart, about 20 seconds, ending at the first connection that
        // succeeds.
        for (int i = 0; i < 400 && !canConnect(m_port); ++i) usleep(50000);
    }
    int port() const { return m_port; }
    bool up() const { return canConnect(m_port); }
    std::string errors() { return m_dir.read("err.log"); }

private:
    TempDir m_dir;
    int m_port = 0;
    // Declared after m_dir and so destroyed before it: the server's process object goes before the
    // directory it serves.
    std::unique_ptr<BackgroundProcess> m_server;
};

// A REST object connected on construction. A failure shows up in ok, which tests check before they
// use rest.
struct Connected {
    LvRestU rest;
    explicit Connected(int port) {
        rest.put_IdleTimeoutMs(30000);
        ok = rest.Connect(U16("127.0.0.1"), port, false, true);
    }
    bool ok = false;
};

// Runs a task to its end; the task's success, or false when it did not end.
bool runTask(LvTaskU* task) {
    // A null task counts as a failure, so callers can pass an Async result unchecked. The task is
    // not deleted here, because the caller still reads its result.
    if (!task || !task->Run() || !task->Wait(60000)) return false;
    return task->get_Finished() && task->get_TaskSuccess();
}

std::string taskText(LvTaskU& task) {
    LvString s;
    task.GetResultString(s);
    return s.getUtf8();
}

// One member in both forms: the synchronous result and the task's.
struct AsyncCase {
    // name labels failure messages. Both functions put outcome and answer into one string, so a
    // single comparison covers the two.
    const char* name;
    std::function<std::string(LvRestU&)> sync;
    std::function<std::string(LvRestU&)> async;
};

std::string sbText(LvStringBuilderU& sb) {
    LvString s;
    sb.GetAsString(s);
    return s.getUtf8();
}

TEST(RestWrapper, AsyncFormsGiveTheSynchronousResult) {
    Lighttpd server;
    ASSERT_TRUE(server.up()) << server.errors();
    // Runs and deletes the task, writing the same "ok " or "failed " prefix as the synchronous
    // forms. textResult is false where the answer lands in an object of the caller, who appends it
    // afterwards.
    auto viaTask = [](LvTaskU* t, bool textResult) -> std::string {
        // No synchronous form produces this text, so a missing task always shows as a mismatch.
        if (!t) return "(no task)";
        const bool ok = runTask(t);
        std::string r = ok ? "ok " : "failed ";
        if (textResult) r += taskText(*t);
        delete t;
        return r;
    };
    const std::vector<AsyncCase> cases = {
        {"FullRequestNoBody",
         [](LvRestU& r) {
             LvString s;
             bool ok = r.FullRequestNoBody(U16("GET"), U16("/hello.txt"), s);
             return std::string(ok ? "ok " : "failed ") + text(s);
         },
         [&](LvRestU& r) { return viaTask(r.FullRequestNoBodyAsync(U16("GET"), U16("/hello.txt")), true); }},
        {"FullRequestString",
         [](LvRestU& r) {
             LvString s;
             bool ok = r.FullRequestString(U16("POST"), U16("/echo.sh?a=1"), U16("body text"), s);
             return std::string(ok ? "ok " : "failed ") + text(s);
         },
         [&](LvRestU& r) {
             return viaTask(r.FullRequestStringAsync(U16("POST"), U16("/echo.sh?a=1"), U16("body text")), true);
         }},
        {"FullRequestBinary",
         [](LvRestU& r) {
             LvByteData b;
             // The length 6 covers five letters and a control byte. The script returns them after
             // "PUT" and two blanks, so a body cut short would show.
             b.append2("bytes\x01", 6);
             LvString s;
             bool ok = r.FullRequestBinary(U16("PUT"), U16("/echo.sh"), b, s);
             return std::string(ok ? "ok " : "failed ") + text(s);
         },
         [&](LvRestU& r) {
             LvByteData b;
             b.append2("bytes\x01", 6);
             // The Async call takes the bytes out of b, which is therefore empty already before
             // the task runs.
             LvTaskU* t = r.FullRequestBinaryAsync(U16("PUT"), U16("/echo.sh"), b);
             // The bytes went into the task before it runs.
             if (b.getSize() != 0) return std::string("(bytes not moved)");
             return viaTask(t, true);
         }},
        {"FullRequestFormUrlEncoded",
         [](LvRestU& r) {
             // Cleared first, so x is the one parameter sent. It travels as the body, which leaves
             // the query place in the answer empty.
             r.ClearAllQueryParams();
             r.AddQueryParam(U16("x"), U16("a b"));
             LvString s;
             bool ok = r.FullRequestFormUrlEncoded(U16("POST"), U16("/echo.sh"), s);
             return std::string(ok ? "ok " : "failed ") + text(s);
         },
         [&](LvRestU& r) {
             r.ClearAllQueryParams();
             r.AddQueryParam(U16("x"), U16("a b"));
             return viaTask(r.FullRequestFormUrlEncodedAsync(U16("POST"), U16("/echo.sh")), true);
         }},
        {"FullRequestSb",
         [](LvRestU& r) {
             LvStringBuilderU in, out;
             in.Append(U16("from a builder"));
             bool ok = r.FullRequestSb(U16("POST"), U16("/echo.sh"), in, out);
             return std::string(ok ? "ok " : "failed ") + sbText(out);
         },
         [&](LvRestU& r) {
             LvStringBuilderU in, out;
             in.Append(U16("from a builder"));
             // The task writes its answer into out, so it has no text result of its own. viaTask
             // waits for the end, and sbText(out) is read after that.
             std::string res = viaTask(r.FullRequestSbAsync(U16("POST"), U16("/echo.sh"), in, out), false);
             return res + sbText(out);
         }},
        {"FullRequestNoBodyBd",
         [](LvRestU& r) {
             LvBinDataU bd;
             bool ok = r.FullRequestNoBodyBd(U16("GET"), U16("/hello.txt"), bd);
             // The file has 20 bytes, its line feed included, so the expected string is "ok 20".
             return std::string(ok ? "ok " : "failed ") + std::to_string(bd.get_NumBytes());
         },
         [&](LvRestU& r) {
             LvBinDataU bd;
             std::string res = viaTask(r.FullRequestNoBodyBdAsync(U16("GET"), U16("/hello.txt"), bd), false);
             return res + std::to_string(bd.get_NumBytes());
         }},
        {"SendReqStringBody then ReadResponseHeader and ReadRespBodyString",
         [](LvRestU& r) {
             // The three steps share one connection and must run in this order: send, header,
             // body. Success reads "1 200 1 POST  step", with two blanks for the empty query.
             bool sent = r.SendReqStringBody(U16("POST"), U16("/echo.sh"), U16("step"));
             int status = r.ReadResponseHeader();
             LvString s;
             bool ok = r.ReadRespBodyString(s);
             return std::to_string(sent) + " " + std::to_string(status) + " " + std::to_string(ok) + " " + text(s);
         },
         [&](LvRestU& r) {
             LvTaskU* send = r.SendReqStringBodyAsync(U16("POST"), U16("/echo.sh"), U16("step"));
             // Success of the task says that it ran well, its bool result is what the method
             // returned; both are needed.
             const bool sent = runTask(send) && send->GetResultBool();
             delete send;
             LvTaskU* head = r.ReadResponseHeaderAsync();
             runTask(head);
             // The status is the task's number result. -2 marks a missing task and can't be
             // mistaken for the -1 of a failed read.
             const int status = head ? head->GetResultInt() : -2;
             delete head;
             LvTaskU* body = r.ReadRespBodyStringAsync();
             const bool ok = runTask(body);
             std::string res = std::to_string(sent) + " " + std::to_string(status) + " " + std::to_string(ok) + " " +
                               (body ? taskText(*body) : "");
             delete body;
             return res;
         }},
        {"SendReqBinaryBody then ReadRespBodyBinary",
         [](LvRestU& r) {
             LvByteData b;
             // The explicit length is needed because the first byte is zero, where a length taken
             // from the text would stop at 0.
             b.append2("\x00\xff", 2);
             bool sent = r.SendReqBinaryBody(U16("POST"), U16("/echo.sh"), b);
             r.ReadResponseHeader();
             LvByteData out;
             bool ok = r.ReadRespBodyBinary(out);
             // Method and two blanks make 6 bytes and the body adds 2, so success reads "118":
             // sent, read, size 8.
             return std::to_string(sent) + std::to_string(ok) + std::to_string(out.getSize());
         },
         [&](LvRestU& r) {
             LvByteData b;
             b.append2("\x00\xff", 2);
             LvTaskU* send = r.SendReqBinaryBodyAsync(U16("POST"), U16("/echo.sh"), b);
             if (b.getSize() != 0) return std::string("(bytes not moved)");
             const bool sent = runTask(send);
             delete send;
             // The header is read between the two tasks, without one of its own, because the body
             // can't be read before it.
             r.ReadResponseHeader();
             LvTaskU* body = r.ReadRespBodyBinaryAsync();
             const bool ok = runTask(body);
             LvByteData out;
             if (body) body->GetResultBytes(out);
             delete body;
             return std::to_string(sent) + std::to_string(ok) + std::to_string(out.getSize());
         }},
    };
    for (const AsyncCase& c : cases) {
        // Two objects with a connection each, so the second run can't see headers, parameters or
        // an answer left by the first.
        Connected a(server.port()), b(server.port());
        ASSERT_TRUE(a.ok && b.ok) << utf8(a.rest.lastErrorText());
        const std::string expected = c.sync(a.rest);
        // Two equal failures would pass the comparison below, so the synchronous string must not
        // begin with "failed".
        EXPECT_EQ(expected.rfind("failed", 0), std::string::npos) << c.name << ": " << expected;
        EXPECT_EQ(c.async(b.rest), expected) << c.name << "\n" << utf8(b.rest.lastErrorText());
    }
}

// The member run synchronously, or as its task: the outcome.
template <class Sync, class Async>
bool either(bool async, Sync sync, Async task) {
    // Both callables must return the method's bool, directly or as a task's result. The async
    // branch owns the task it gets; a null one yields false, and deleting null does nothing.
    if (!async) return sync();
    LvTaskU* t = task();
    const bool ok = runTask(t) && t->GetResultBool();
    delete t;
    return ok;
}

// A SendReq member's outcome, then its answer read synchronously.
std::string answer(bool sent, LvRestU& r) {
    // For a plain GET of /hello.txt the string is "1200 hello from lighttpd" and a line feed: 1
    // for sent, then the status 200, a blank and the body.
    const int status = r.ReadResponseHeader();
    LvString body;
    r.ReadRespBodyString(body);
    return std::to_string(sent) + std::to_string(status) + " " + text(body);
}

// One form field as the request's only part.
void addPart(LvRestU& r) {
    // The selector decides where AddHeader and the body go: "1" is the first part. It must be
    // reset before the last call, or multipart/form-data would end up as the type of the part and
    // not of the request.
    r.put_PartSelector(U16("1"));
    r.AddHeader(U16("Content-Disposition"), U16("form-data; name=\"f\""));
    r.SetMultipartBodyString(U16("part text"));
    r.put_PartSelector(U16(""));
    r.AddHeader(U16("Content-Type"), U16("multipart/form-data"));
}

// The rest of the Async forms, each row run both ways on objects of its
// own; the outcomes and answers must match.
TEST(RestWrapper, EveryOtherAsyncFormAgrees) {
    Lighttpd server;
    ASSERT_TRUE(server.up()) << server.errors();
    TempDir dir;
    dir.write("body.txt", "from a file stream");
    // The rows capture these by reference, so they are declared before the table and outlive it.
    const U16 get("GET"), post("POST"), hello("/hello.txt"), echo("/echo.sh?q=1");
    const std::string sink = dir.file("sink.txt");
    using Row = std::function<std::string(LvRestU&, bool)>;
    // The flag picks direct call or task for the member that the row names. Preparation and the
    // reading of answers stay synchronous, so a difference points at that member.
    const std::pair<const char*, Row> rows[] = {
        {"SendReqNoBody",
         [&](LvRestU& r, bool a) {
             return answer(
                 either(
                     a, [&] { return r.SendReqNoBody(get, hello); }, [&] { return r.SendReqNoBodyAsync(get, hello); }),
                 r);
         }},
        {"SendReqFormUrlEncoded",
         [&](LvRestU& r, bool a) {
             r.AddQueryParam(U16("k"), U16("v w"));
             return answer(either(
                               a, [&] { return r.SendReqFormUrlEncoded(post, U16("/echo.sh")); },
                               [&] { return r.SendReqFormUrlEncodedAsync(post, U16("/echo.sh")); }),
                           r);
         }},
        {"SendReqSb",
         [&](LvRestU& r, bool a) {
             LvStringBuilderU sb;
             sb.Append(U16("builder body"));
             return answer(
                 either(
                     a, [&] { return r.SendReqSb(post, echo, sb); }, [&] { return r.SendReqSbAsync(post, echo, sb); }),
                 r);
         }},
        {"SendReqBd",
         [&](LvRestU& r, bool a) {
             LvBinDataU bd;
             bd.AppendString(U16("bin body"), U16("utf-8"));
             return answer(
                 either(
                     a, [&] { return r.SendReqBd(post, echo, bd); }, [&] { return r.SendReqBdAsync(post, echo, bd); }),
                 r);
         }},
        {"SendReqStreamBody",
         [&](LvRestU& r, bool a) {
             // The stream may be local because either() waits for the task to end before the
             // function returns.
             LvStreamU st;
             st.put_SourceFile(U16(dir.file("body.txt").c_str()));
             return answer(either(
                               a, [&] { return r.SendReqStreamBody(post, echo, st); },
                               [&] { return r.SendReqStreamBodyAsync(post, echo, st); }),
                           r);
         }},
        {"SendReqMultipart",
         [&](LvRestU& r, bool a) {
             addPart(r);
             const bool ok = either(
                 a, [&] { return r.SendReqMultipart(post, echo); },
                 [&] { return r.SendReqMultipartAsync(post, echo); });
             const std::string reply = answer(ok, r);
             // The echoed body begins with "--" and a boundary that can differ between requests.
             // The comparison therefore stops there and adds whether the part's text came back:
             // "1200 POST q=1 1".
             return reply.substr(0, reply.find("--")) + std::to_string(reply.find("part text") != std::string::npos);
         }},
        {"ReadRespSb, ReadRespBd, ReadRespBodyStream",
         [&](LvRestU& r, bool a) {
             LvStringBuilderU sb;
             LvBinDataU bd;
             LvStreamU st;
             // Both runs use the same path, one after the other, so the file must be written
             // afresh each time for the results to match.
             st.put_SinkFile(U16(sink.c_str()));
             std::string out;
             // Each round makes a new request, since reading a body uses it up; i then picks the
             // reader. Success gives "111", the text, its 20 bytes as a number and the text again
             // from the file.
             for (int i = 0; i < 3; ++i) {
                 r.SendReqNoBody(get, hello);
                 r.ReadResponseHeader();
                 out += std::to_string(
                     i == 0 ? either(
                                  a, [&] { return r.ReadRespSb(sb); }, [&] { return r.ReadRespSbAsync(sb); })
                     : i == 1 ? either(
                                    a, [&] { return r.ReadRespBd(bd); }, [&] { return r.ReadRespBdAsync(bd); })
                              : either(
                                    a, [&] { return r.ReadRespBodyStream(st, false); },
                                    [&] { return r.ReadRespBodyStreamAsync(st, false); }));
             }
             return out + sbText(sb) + std::to_string(bd.get_NumBytes()) + dir.read("sink.txt");
         }},
        {"FullRequestNoBodySb",
         [&](LvRestU& r, bool a) {
             LvStringBuilderU sb;
             const bool ok = either(
                 a, [&] { return r.FullRequestNoBodySb(get, hello, sb); },
                 [&] { return r.FullRequestNoBodySbAsync(get, hello, sb); });
             return std::to_string(ok) + sbText(sb);
         }},
        {"FullRequestStream and FullRequestMultipart",
         [&](LvRestU& r, bool a) {
             LvStreamU st;
             st.put_SourceFile(U16(dir.file("body.txt").c_str()));
             std::string out;
             // The stream goes first because addPart() leaves a part and a multipart Content-Type
             // on the object.
             for (bool multipart : {false, true}) {
                 if (multipart) addPart(r);
                 // Stays null in the synchronous run, where the delete below does nothing.
                 LvTaskU* t = !a          ? nullptr
                              : multipart ? r.FullRequestMultipartAsync(post, echo)
                                          : r.FullRequestStreamAsync(post, echo, st);
                 LvString s;
                 const bool ok = a           ? runTask(t)
                                 : multipart ? r.FullRequestMultipart(post, echo, s)
                                             : r.FullRequestStream(post, echo, st, s);
                 const std::string reply = a ? taskText(*t) : text(s);
                 // An echo without "--" is kept whole, as find() gives npos. Success reads "1POST
                 // q=1 from a file stream0|1POST q=1 1|"; the bars let the check after the table
                 // find the second outcome.
                 out += std::to_string(ok) + reply.substr(0, reply.find("--")) +
                        std::to_string(reply.find("part text") != std::string::npos) + "|";
                 delete t;
             }
             return out;
         }},
        {"Disconnect and Connect",
         [&](LvRestU& r, bool a) {
             // The object arrives connected, so it is taken down first. The request after Connect
             // shows that the new connection carries data and isn't just reported as up.
             const bool down = either(
                 a, [&] { return r.Disconnect(1000); }, [&] { return r.DisconnectAsync(1000); });
             const U16 host("127.0.0.1");
             const bool up = either(
                 a, [&] { return r.Connect(host, server.port(), false, false); },
                 [&] { return r.ConnectAsync(host, server.port(), false, false); });
             LvString s;
             r.FullRequestNoBody(get, hello, s);
             return std::to_string(down) + std::to_string(up) + text(s);
         }},
    };
    for (const auto& row : rows) {
        Connected a(server.port()), b(server.port());
        ASSERT_TRUE(a.ok && b.ok);
        const std::string expected = row.second(a.rest, false);
        // Guards against two equal failures: the string must start with a 1, and "|0" would be a
        // failed second half.
        EXPECT_TRUE(expected[0] == '1' && expected.find("|0") == std::string::npos) << row.first << ": " << expected;
        EXPECT_EQ(row.second(b.rest, true), expected) << row.first << "\n" << utf8(b.rest.lastErrorText());
    }
}

TEST(RestWrapper, FailedTasksFailWithTheirMethod) {
    // No connection and no auto-reconnect target: every request fails, and
    // so does its task, though the Async call itself set LastMethodSuccess.
    LvRestU rest;
    LvTaskU* head = rest.ReadResponseHeaderAsync();
    ASSERT_NE(head, nullptr);
    // Making the task succeeded, and that is what the property reports here; the failure of the
    // work itself appears in the task.
    EXPECT_TRUE(rest.get_LastMethodSuccess());
    EXPECT_FALSE(runTask(head));
    // A task whose method failed has still finished; runTask returned false because of its success
    // flag.
    EXPECT_TRUE(head->get_Finished());
    EXPECT_EQ(head->GetResultInt(), -1);
    delete head;

    LvTaskU* body = rest.FullRequestNoBodyAsync(U16("GET"), U16("/"));
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(runTask(body));
    EXPECT_EQ(taskText(*body), "");
    delete body;
}

TEST(RestWrapper, TasksOnOneObjectRunOneAfterAnother) {
    Lighttpd server;
    ASSERT_TRUE(server.up()) << server.errors();
    Connected c(server.port());
    ASSERT_TRUE(c.ok);
    std::vector<LvTaskU*> tasks;
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/echo.sh?n=" + std::to_string(i);
        tasks.push_back(c.rest.FullRequestStringAsync(U16("POST"), U16(path.c_str()), U16("x")));
        ASSERT_NE(tasks.back(), nullptr);
    }
    // All six are started before the first wait, so they compete for one object and its
    // connection.
    for (LvTaskU* t : tasks) ASSERT_TRUE(t->Run());
    // Reading the object's properties while the tasks run.
    std::thread reader([&] {
        // The values read are not compared, as they depend on which task has just run; the reads
        // must merely not disturb the tasks.
        for (int i = 0; i < 50; ++i) {
            LvString s;
            c.rest.get_ResponseHeader(s);
        }
    });
    for (size_t i = 0; i < tasks.size(); ++i) {
        ASSERT_TRUE(tasks[i]->Wait(60000));
        EXPECT_TRUE(tasks[i]->get_TaskSuccess());
        // The number ties an answer to its request: task 3 must give "POST n=3 x", and answers
        // mixed up between tasks would show another n.
        EXPECT_EQ(taskText(*tasks[i]), "POST n=" + std::to_string(i) + " x");
    }
    // The thread uses c.rest, so it must have ended before c goes away.
    reader.join();
    for (LvTaskU* t : tasks) delete t;
}

TEST(RestWrapper, LoadTaskCallerAdoptsOnlyRestObjects) {
    Lighttpd server;
    ASSERT_TRUE(server.up()) << server.errors();
    Connected c(server.port());
    ASSERT_TRUE(c.ok);
    // The missing file gives a 404, a status that other could not have from its own work. The task
    // has to run before it is adopted, or there would be no status to see.
    LvTaskU* task = c.rest.FullRequestNoBodyAsync(U16("GET"), U16("/missing"));
    ASSERT_TRUE(task && task->Run() && task->Wait(60000));

    LvRestU other;
    // A marker for the wrapper's own object: 1234 must survive the refused adoption and give way
    // after the accepted one.
    other.put_IdleTimeoutMs(1234);
    // A socket component's task is not adopted; the wrapper keeps its own.
    LvSocketU socket;
    // Not run, because the kind of object that made the task is what decides.
    LvTaskU* foreign = socket.SelectForReadingAsync(10);
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(other.LoadTaskCaller(*foreign));
    EXPECT_EQ(other.get_IdleTimeoutMs(), 1234);
    delete foreign;

    EXPECT_TRUE(other.LoadTaskCaller(*task));
    EXPECT_EQ(other.get_ResponseStatusCode(), 404);
    // 30000 is the value Connected gave to c.rest, so other now works on that object and not on
    // its former one.
    EXPECT_EQ(other.get_IdleTimeoutMs(), 30000);
    delete task;
}

}  // namespace
