// The HTTP component's Async forms run on the pool: each gives what its
// synchronous twin gives against lighttpd and httpbin, byte arguments are
// taken over, the task keeps the component and its object arguments alive,
// and LoadTaskCaller adopts only an HTTP component.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "../support/Utf16Text.h"
#include "HttpComponentPeers.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvHttpRequestU.h"
#include "lumvek/LvHttpResponseU.h"
#include "lumvek/LvHttpU.h"
#include "lumvek/LvJsonObjectU.h"
#include "lumvek/LvSpiderU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringBuilderU.h"
#include "lumvek/LvTaskU.h"

using namespace httptest;
using lvtest::U16;
using lvtest::utf8;

namespace {

// Upper bound in milliseconds for one task, two minutes. A task still unfinished after that fails
// the ASSERT on Wait instead of hanging the whole run.
constexpr int kWaitMs = 120000;

// Opened in binary mode so the bytes compare exactly as they lie on disk. A file that cannot be
// opened gives an empty string, so the true or false in front of it in a summary is what tells a
// failed download from an empty one.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns a null text into a visible marker, so a twin that gives null never compares equal to one
// that gives an empty string.
std::string text(const uint16_t* s) { return s ? utf8(s) : std::string("<null>"); }

// Puts the outcome in front of the text. A failed call gives "false " and a successful one with no
// text gives "true ", so the two stay distinct in a comparison.
std::string ok(bool b, const std::string& rest) { return std::string(b ? "true " : "false ") + rest; }

// Runs a task on the pool and waits for it.
void runOnPool(LvTaskU& task) {
    // The ASSERT macros need a function returning void, and a failure leaves only this helper: the
    // caller goes on and then judges whatever the task holds. Run must come before Wait, and
    // results are read only after both.
    ASSERT_TRUE(task.Run());
    ASSERT_TRUE(task.Wait(kWaitMs));
    ASSERT_TRUE(task.get_Finished());
}

// Takes ownership of the response and deletes it. The summary string is built first, because the
// text pointer comes from the response. A 404 with body "x" gives "404 x"; a null response gives a
// fixed marker that no status line can equal.
std::string responseSummary(LvHttpResponseU* r) {
    if (!r) return "<no response>";
    const std::string s = std::to_string(r->get_StatusCode()) + " " + text(r->bodyStr());
    delete r;
    return s;
}

// What one run of a member left, in a form both twins can give: the
// outcome, and the text, bytes, response or file it produced.
enum class Result { kStatus, kText, kBytes, kResponse };

// Reads a finished task through the getter that fits its kind and words the result exactly as the
// synchronous lambdas do. The two formats must change together, since the test compares plain
// strings.
std::string taskSummary(LvTaskU& task, Result kind) {
    switch (kind) {
        // No trailing space here: the status rows build a bare "true" or "false" themselves, and
        // what after() reads is appended directly behind it.
        case Result::kStatus: return task.GetResultBool() ? "true" : "false";
        case Result::kText: {
            // The task's success stands for the bool that the synchronous member returns. On
            // failure the text is left out, as textTwin leaves it out, so both sides give "false
            // ".
            const bool done = task.get_TaskSuccess();
            return ok(done, done ? text(task.getResultString()) : "");
        }
        case Result::kBytes: {
            LvByteData b;
            // This local hides the function ok, so the prefix is spelled out below. The bytes are
            // appended whatever the outcome, which lets the 404 row compare the error body and not
            // just the failure.
            const bool ok = task.GetResultBytes(b);
            return std::string(ok && task.get_TaskSuccess() ? "true " : "false ") +
                   std::string((const char*)b.getData(), b.getSize());
        }
        case Result::kResponse: {
            // Made on the heap because responseSummary deletes what it is given. If loading fails
            // it is deleted here, and the marker returned is the one a null response gives on the
            // synchronous side.
            LvHttpResponseU* r = new LvHttpResponseU();
            if (!r->LoadTaskResult(task)) {
                delete r;
                return "<no response>";
            }
            return responseSummary(r);
        }
    }
    // Reached only by a value outside the enumerators, as every case above returns.
    return "";
}

// A text member's twin: its outcome, and its text only when it succeeded.
std::function<std::string(LvHttpU&, const std::string&)> textTwin(std::function<bool(LvHttpU&, LvString&)> call) {
    // The callable is captured by value because the returned function outlives this parameter. The
    // tag is ignored: a text member returns its result and needs no file of its own.
    return [call](LvHttpU& h, const std::string&) {
        LvString out;
        const bool done = call(h, out);
        return ok(done, done ? text(out.getUtf16()) : "");
    };
}

// One row of the comparison. Both twins run on the same component, first sync and then async, and
// some async lambdas rely on the buffers that sync has just filled.
struct Case {
    // Also the stem of the tag: "Download" becomes "Download-sync" and "Download-async", which
    // keeps the files of the two twins apart.
    const char* name;
    // Chooses the branch in taskSummary. It must match the form in which sync words its own
    // result.
    Result kind;
    // Runs the synchronous twin (tag names files of its own) and gives its summary.
    std::function<std::string(LvHttpU&, const std::string& tag)> sync;
    // Makes the task; after it ran, after() adds what it wrote elsewhere.
    std::function<LvTaskU*(LvHttpU&, const std::string& tag)> async;
    // Null when the task itself carries the whole result. Otherwise it reads the file, byte object
    // or string builder that was written, and it runs once for each twin with that twin's tag.
    std::function<std::string(const std::string& tag)> after;
};

// Each row runs the synchronous member, keeps its summary and status, then makes the task, runs it
// and builds the same summary from it. The expected values therefore come from the component
// itself; this test shows agreement between the twins, while the correctness of the bodies is
// checked elsewhere.
TEST(HttpAsync, EveryFormGivesTheSynchronousResult) {
    Servers s;
    ASSERT_TRUE(s.up());
    const std::string lt = Servers::base(*s.lighttpd), bin = Servers::base(*s.httpbin);
    const std::string page = lt + "/t.txt", missing = lt + "/none.txt", anything = bin + "/anything";
    // Gives a path per tag, such as out-Download-sync. With separate paths DownloadAppend does not
    // add to its twin's file, and ResumeDownload does not find a file that is already complete.
    auto file = [&](const std::string& tag) { return s.dir.file("out-" + tag); };
    auto sbText = [](LvStringBuilderU& sb) { return text(sb.getAsString()); };
    // Each twin gets its own copy of a byte argument.
    auto bytes = [](LvByteData& b) {
        // Emptied first, since the same object is filled again for each row that uses it. The hex
        // escape ends before z, which is no hex digit, so the argument is five bytes, one of them
        // the control byte 1.
        b.clear();
        b.appendStr("abc\x01z");
        return &b;
    };

    auto bytesTwin = [](const std::string& url) {
        // The URL is captured by value because the lambda is returned from the function that holds
        // the parameter. As in taskSummary, the bytes are added for a failed call too.
        return [url](LvHttpU& h, const std::string&) {
            LvByteData out;
            const bool r = h.QuickGet(U16(url), out);
            return ok(r, std::string((const char*)out.getData(), out.getSize()));
        };
    };
    // b1 goes to the synchronous members and b2 to the Async forms, which is why only b2 is
    // checked for emptiness at the end. The objects declared below are shared by many rows, so a
    // row that depends on their content sets it first.
    LvByteData b1, b2;
    LvBinDataU bd;
    LvStringBuilderU sb;
    LvJsonObjectU params;
    // Used as query parameters in one row and as a JSON body in another. The space means the query
    // has to be encoded.
    params.AppendString(U16("q"), U16("a b"));
    LvHttpRequestU req;
    req.put_HttpVerb(U16("GET"));
    // Only a path is set, because host and port are arguments of SynchronousRequest.
    req.put_Path(U16("/t.txt"));
    LvHttpRequestU form;
    // The ampersand has to be percent-encoded; sent raw it would end the value at v and start a
    // second parameter named w.
    form.AddParam(U16("k"), U16("v&w"));

    // The lambdas capture the locals above by reference, so the rows are usable only inside this
    // test. Building the table sends nothing; the requests start in the loop below.
    const std::vector<Case> cases = {
        {"QuickGetStr", Result::kText,
         textTwin([&](LvHttpU& h, LvString& out) { return h.QuickGetStr(U16(page), out); }),
         [&](LvHttpU& h, const std::string&) { return h.QuickGetStrAsync(U16(page)); }, nullptr},
        {"QuickGetStr 404", Result::kText,
         textTwin([&](LvHttpU& h, LvString& out) { return h.QuickGetStr(U16(missing), out); }),
         [&](LvHttpU& h, const std::string&) { return h.QuickGetStrAsync(U16(missing)); }, nullptr},
        {"QuickPutStr", Result::kText,
         textTwin([&](LvHttpU& h, LvString& out) { return h.QuickPutStr(U16(anything), out); }),
         [&](LvHttpU& h, const std::string&) { return h.QuickPutStrAsync(U16(anything)); }, nullptr},
        {"QuickDeleteStr", Result::kText,
         textTwin([&](LvHttpU& h, LvString& out) { return h.QuickDeleteStr(U16(anything), out); }),
         [&](LvHttpU& h, const std::string&) { return h.QuickDeleteStrAsync(U16(anything)); }, nullptr},
        {"QuickGet", Result::kBytes, bytesTwin(page),
         [&](LvHttpU& h, const std::string&) { return h.QuickGetAsync(U16(page)); }, nullptr},
        // A failing QuickGet keeps the error body in the task too.
        {"QuickGet 404", Result::kBytes, bytesTwin(missing),
         [&](LvHttpU& h, const std::string&) { return h.QuickGetAsync(U16(missing)); }, nullptr},
        {"QuickGetBd", Result::kStatus,
         [&](LvHttpU& h, const std::string&) { return std::string(h.QuickGetBd(U16(page), bd) ? "true" : "false"); },
         [&](LvHttpU& h, const std::string&) { return h.QuickGetBdAsync(U16(page), bd); },
         [&](const std::string&) { return text(bd.getEncoded(U16("hex"))); }},
        {"QuickGetSb", Result::kStatus,
         [&](LvHttpU& h, const std::string&) {
             // Cleared by each twin, so neither summary contains text from an earlier row or from
             // the other twin.
             sb.Clear();
             return std::string(h.QuickGetSb(U16(page), sb) ? "true" : "false");
         },
         [&](LvHttpU& h, const std::string&) {
             // Clearing while the task is being made is early enough and not too early: after()
             // has already copied the synchronous text into the expected summary by then.
             sb.Clear();
             return h.QuickGetSbAsync(U16(page), sb);
         },
         [&](const std::string&) { return sbText(sb); }},
        {"QuickGetObj", Result::kResponse,
         [&](LvHttpU& h, const std::string&) { return responseSummary(h.QuickGetObj(U16(missing))); },
         [&](LvHttpU& h, const std::string&) { return h.QuickGetObjAsync(U16(missing)); }, nullptr},
        {"GetHead", Result::kResponse,
         [&](LvHttpU& h, const std::string&) { return responseSummary(h.GetHead(U16(page))); },
         [&](LvHttpU& h, const std::string&) { return h.GetHeadAsync(U16(page)); }, nullptr},
        {"QuickRequest", Result::kResponse,
         [&](LvHttpU& h, const std::string&) { return responseSummary(h.QuickRequest(U16("PATCH"), U16(anything))); },
         [&](LvHttpU& h, const std::string&) { return h.QuickRequestAsync(U16("PATCH"), U16(anything)); }, nullptr},
        {"QuickRequestParams", Result::kResponse,
         [&](LvHttpU& h, const std::string&) {
             return responseSummary(h.QuickRequestParams(U16("GET"), U16(anything), params));
         },
         [&](LvHttpU& h, const std::string&) { return h.QuickRequestParamsAsync(U16("GET"), U16(anything), params); },
         nullptr},
        {"SynchronousRequest", Result::kResponse,
         [&](LvHttpU& h, const std::string&) {
             return responseSummary(h.SynchronousRequest(U16("127.0.0.1"), s.lighttpd->port(), false, req));
         },
         [&](LvHttpU& h, const std::string&) {
             return h.SynchronousRequestAsync(U16("127.0.0.1"), s.lighttpd->port(), false, req);
         },
         nullptr},
        {"PText", Result::kResponse,
         [&](LvHttpU& h, const std::string&) {
             // The text is UTF-8 for a word ending in an accented e, so the charset argument has
             // work to do. The server echoes the body and the request headers, and both land in
             // the summary.
             return responseSummary(
                 h.PText(U16("PUT"), U16(anything), U16("caf\xc3\xa9"), U16("utf-8"), U16("text/plain"), true, false));
         },
         [&](LvHttpU& h, const std::string&) {
             return h.PTextAsync(U16("PUT"), U16(anything), U16("caf\xc3\xa9"), U16("utf-8"), U16("text/plain"), true,
                                 false);
         },
         nullptr},
        {"PTextSb", Result::kResponse,
         [&](LvHttpU& h, const std::string&) {
             // Cleared and refilled, because earlier rows leave downloaded text in the builder.
             sb.Clear();
             sb.Append(U16("sb body"));
             return responseSummary(
                 h.PTextSb(U16("POST"), U16(anything), sb, U16("utf-8"), U16("text/plain"), false, false));
         },
         [&](LvHttpU& h, const std::string&) {
             // Sends the text the synchronous twin has just put in sb. Running this lambda without
             // that twin first would send whatever an earlier row left there.
             return h.PTextSbAsync(U16("POST"), U16(anything), sb, U16("utf-8"), U16("text/plain"), false, false);
         },
         nullptr},
        {"PBinary", Result::kResponse,
         [&](LvHttpU& h, const std::string&) {
             // The buffer is filled inside the argument list, so every call starts from the same
             // five bytes whatever an earlier one did to it.
             return responseSummary(
                 h.PBinary(U16("POST"), U16(anything), *bytes(b1), U16("application/x-t"), false, false));
         },
         [&](LvHttpU& h, const std::string&) {
             // b2 must be refilled for each Async row, since a previous task has taken its
             // content.
             return h.PBinaryAsync(U16("POST"), U16(anything), *bytes(b2), U16("application/x-t"), false, false);
         },
         nullptr},
        {"PBinaryBd", Result::kResponse,
         [&](LvHttpU& h, const std::string&) {
             bd.Clear();
             bd.AppendString(U16("bd body"), U16("utf-8"));
             return responseSummary(h.PBinaryBd(U16("PUT"), U16(anything), bd, U16("application/x-t"), true, false));
         },
         [&](LvHttpU& h, const std::string&) {
             // Relies on the bytes the synchronous twin stored in bd a moment before.
             return h.PBinaryBdAsync(U16("PUT"), U16(anything), bd, U16("application/x-t"), true, false);
         },
         nullptr},
        {"PFile", Result::kResponse,
         [&](LvHttpU& h, const std::string&) {
             // Uploads the file that lighttpd serves as the page, so it is known to exist on disk.
             return responseSummary(
                 h.PFile(U16("POST"), U16(anything), U16(s.dir.file("root/t.txt")), U16("text/plain"), false, false));
         },
         [&](LvHttpU& h, const std::string&) {
             return h.PFileAsync(U16("POST"), U16(anything), U16(s.dir.file("root/t.txt")), U16("text/plain"), false,
                                 false);
         },
         nullptr},
        {"PostBinary", Result::kText, textTwin([&](LvHttpU& h, LvString& out) {
             return h.PostBinary(U16(anything), *bytes(b1), U16("application/x-t"), false, false, out);
         }),
         [&](LvHttpU& h, const std::string&) {
             return h.PostBinaryAsync(U16(anything), *bytes(b2), U16("application/x-t"), false, false);
         },
         nullptr},
        {"PutBinary", Result::kText, textTwin([&](LvHttpU& h, LvString& out) {
             return h.PutBinary(U16(anything), *bytes(b1), U16("application/x-t"), true, false, out);
         }),
         [&](LvHttpU& h, const std::string&) {
             return h.PutBinaryAsync(U16(anything), *bytes(b2), U16("application/x-t"), true, false);
         },
         nullptr},
        {"PutText", Result::kText, textTwin([&](LvHttpU& h, LvString& out) {
             return h.PutText(U16(anything), U16("put text"), U16("utf-8"), U16("text/plain"), false, false, out);
         }),
         [&](LvHttpU& h, const std::string&) {
             return h.PutTextAsync(U16(anything), U16("put text"), U16("utf-8"), U16("text/plain"), false, false);
         },
         nullptr},
        {"PostJson", Result::kResponse,
         [&](LvHttpU& h, const std::string&) { return responseSummary(h.PostJson(U16(anything), U16("{\"a\":1}"))); },
         [&](LvHttpU& h, const std::string&) { return h.PostJsonAsync(U16(anything), U16("{\"a\":1}")); }, nullptr},
        {"PostJson2", Result::kResponse,
         [&](LvHttpU& h, const std::string&) {
             return responseSummary(h.PostJson2(U16(anything), U16("application/x-j"), U16("[2]")));
         },
         [&](LvHttpU& h, const std::string&) {
             return h.PostJson2Async(U16(anything), U16("application/x-j"), U16("[2]"));
         },
         nullptr},
        {"PostJson3", Result::kResponse,
         [&](LvHttpU& h, const std::string&) {
             // Here the object that served as query parameters becomes the body, as JSON with the
             // member q.
             return responseSummary(h.PostJson3(U16(anything), U16("application/json"), params));
         },
         [&](LvHttpU& h, const std::string&) {
             return h.PostJson3Async(U16(anything), U16("application/json"), params);
         },
         nullptr},
        {"PostXml", Result::kResponse,
         [&](LvHttpU& h, const std::string&) {
             return responseSummary(h.PostXml(U16(anything), U16("<a>\xc3\xa9</a>"), U16("utf-8")));
         },
         [&](LvHttpU& h, const std::string&) {
             return h.PostXmlAsync(U16(anything), U16("<a>\xc3\xa9</a>"), U16("utf-8"));
         },
         nullptr},
        {"PostUrlEncoded", Result::kResponse,
         [&](LvHttpU& h, const std::string&) { return responseSummary(h.PostUrlEncoded(U16(anything), form)); },
         [&](LvHttpU& h, const std::string&) { return h.PostUrlEncodedAsync(U16(anything), form); }, nullptr},
        {"XmlRpc", Result::kText,
         textTwin([&](LvHttpU& h, LvString& out) { return h.XmlRpc(U16(anything), U16("<methodCall/>"), out); }),
         [&](LvHttpU& h, const std::string&) { return h.XmlRpcAsync(U16(anything), U16("<methodCall/>")); }, nullptr},
        {"XmlRpcPut", Result::kText,
         textTwin([&](LvHttpU& h, LvString& out) { return h.XmlRpcPut(U16(anything), U16("<methodCall/>"), out); }),
         [&](LvHttpU& h, const std::string&) { return h.XmlRpcPutAsync(U16(anything), U16("<methodCall/>")); },
         nullptr},
        {"Download", Result::kStatus,
         [&](LvHttpU& h, const std::string& tag) {
             return std::string(h.Download(U16(page), U16(file(tag))) ? "true" : "false");
         },
         [&](LvHttpU& h, const std::string& tag) { return h.DownloadAsync(U16(page), U16(file(tag))); },
         [&](const std::string& tag) { return readFile(file(tag)); }},
        {"DownloadAppend", Result::kStatus,
         [&](LvHttpU& h, const std::string& tag) {
             // No file exists yet under this tag, so appending leaves exactly one copy of the
             // page.
             return std::string(h.DownloadAppend(U16(page), U16(file(tag))) ? "true" : "false");
         },
         [&](LvHttpU& h, const std::string& tag) { return h.DownloadAppendAsync(U16(page), U16(file(tag))); },
         [&](const std::string& tag) { return readFile(file(tag)); }},
        {"ResumeDownload", Result::kStatus,
         [&](LvHttpU& h, const std::string& tag) {
             // With no partial file under the tag there is nothing to resume from, so this row
             // covers a resume that starts at the beginning.
             return std::string(h.ResumeDownload(U16(page), U16(file(tag))) ? "true" : "false");
         },
         [&](LvHttpU& h, const std::string& tag) { return h.ResumeDownloadAsync(U16(page), U16(file(tag))); },
         [&](const std::string& tag) { return readFile(file(tag)); }},
        {"DownloadBd", Result::kStatus,
         [&](LvHttpU& h, const std::string&) { return std::string(h.DownloadBd(U16(page), bd) ? "true" : "false"); },
         [&](LvHttpU& h, const std::string&) { return h.DownloadBdAsync(U16(page), bd); },
         [&](const std::string&) { return text(bd.getEncoded(U16("hex"))); }},
        {"ResumeDownloadBd", Result::kStatus,
         [&](LvHttpU& h, const std::string&) {
             // The page is "plain text" and a newline, 11 bytes, and bd is given its first 5.
             // Resuming therefore has to supply the last 6, and the hex text read afterwards shows
             // whether the join is right.
             bd.Clear();
             bd.AppendString(U16("plain"), U16("utf-8"));
             return std::string(h.ResumeDownloadBd(U16(page), bd) ? "true" : "false");
         },
         [&](LvHttpU& h, const std::string&) {
             // Set back to the first 5 bytes. The synchronous twin left all 11 in bd, and a resume
             // from there would ask for a range past the end.
             bd.Clear();
             bd.AppendString(U16("plain"), U16("utf-8"));
             return h.ResumeDownloadBdAsync(U16(page), bd);
         },
         [&](const std::string&) { return text(bd.getEncoded(U16("hex"))); }},
        {"DownloadSb", Result::kStatus,
         [&](LvHttpU& h, const std::string&) {
             // DownloadSb appends to the builder, so without this the page would follow the text
             // of an earlier row.
             sb.Clear();
             return std::string(h.DownloadSb(U16(page), U16("utf-8"), sb) ? "true" : "false");
         },
         [&](LvHttpU& h, const std::string&) {
             sb.Clear();
             return h.DownloadSbAsync(U16(page), U16("utf-8"), sb);
         },
         [&](const std::string&) { return sbText(sb); }},
        {"DownloadHash", Result::kText,
         textTwin([&](LvHttpU& h, LvString& out) { return h.DownloadHash(U16(page), U16("sha256"), U16("hex"), out); }),
         [&](LvHttpU& h, const std::string&) { return h.DownloadHashAsync(U16(page), U16("sha256"), U16("hex")); },
         nullptr},
        {"CloseAllConnections", Result::kStatus,
         [&](LvHttpU& h, const std::string&) { return std::string(h.CloseAllConnections() ? "true" : "false"); },
         [&](LvHttpU& h, const std::string&) { return h.CloseAllConnectionsAsync(); }, nullptr},
    };

    // One component serves all rows and both twins, so its settings and its connections are the
    // same for each pair. Its state is overwritten by every call.
    LvHttpU h;
    h.put_ReadTimeout(30);
    h.put_AllowGzip(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string want = c.sync(h, std::string(c.name) + "-sync");
        // Must run before the task is made, because the Async form writes to the same bd or sb.
        if (c.after) want += c.after(std::string(c.name) + "-sync");
        // Saved now, since the task runs on the same component and replaces the last status.
        const int wantStatus = h.get_LastStatus();
        // The caller owns the returned task, and the smart pointer frees it at the end of each
        // round.
        std::unique_ptr<LvTaskU> task(c.async(h, std::string(c.name) + "-async"));
        ASSERT_TRUE(task) << text(h.lastErrorText());
        // This tells only that the task was made. It holds for the 404 rows as well, whose failure
        // shows later in the task's own result.
        EXPECT_TRUE(h.get_LastMethodSuccess());
        runOnPool(*task);
        std::string got = taskSummary(*task, c.kind);
        if (c.after) got += c.after(std::string(c.name) + "-async");
        EXPECT_EQ(got, want);
        // The status is read from h although the pool ran the request, which shows that the task
        // worked on this component and not on a copy.
        EXPECT_EQ(h.get_LastStatus(), wantStatus);
    }
    // The byte arguments were moved into the tasks.
    EXPECT_EQ(b2.getSize(), 0u);
}

// Two tasks are made from one component, then every public object they came from is destroyed
// before either runs. The results afterwards can only come from what the tasks hold.
TEST(HttpAsync, TasksKeepWhatTheyNeedAndHandBackTheComponent) {
    Servers s;
    ASSERT_TRUE(s.up());
    const std::string page = Servers::base(*s.lighttpd) + "/t.txt";

    // Made, not run: the log shows only the asynchronous call.
    auto h = std::make_unique<LvHttpU>();
    std::unique_ptr<LvTaskU> strTask(h->QuickGetStrAsync(U16(page)));
    ASSERT_TRUE(strTask);
    EXPECT_TRUE(h->get_LastMethodSuccess());
    const std::string log = text(h->lastErrorText());
    EXPECT_TRUE(contains(log, "QuickGetStrAsync") && contains(log, "Success.")) << log;
    // The colon matters: "QuickGetStr" alone is also the beginning of the Async name and would
    // match the line that is expected.
    EXPECT_FALSE(contains(log, "QuickGetStr:")) << log;

    // The public objects go before the task runs; the task holds their
    // components.
    auto bd = std::make_unique<LvBinDataU>();
    std::unique_ptr<LvTaskU> bdTask(h->DownloadBdAsync(U16(page), *bd));
    ASSERT_TRUE(bdTask);
    // Both resets come before the first Run. If a task held only a plain pointer to either object,
    // running it would touch freed memory.
    bd.reset();
    h.reset();
    runOnPool(*strTask);
    EXPECT_EQ(text(strTask->getResultString()), "plain text\n");
    runOnPool(*bdTask);
    // Only the outcome can be checked, as the byte object that received the page is gone.
    EXPECT_TRUE(bdTask->GetResultBool());

    // Another object takes over the component the task ran, with the state
    // the task left.
    LvHttpU other;
    // The baseline: with no request made yet the status is 0, so the 200 below has to come from
    // the loaded task.
    EXPECT_EQ(other.get_LastStatus(), 0);
    EXPECT_TRUE(other.LoadTaskCaller(*bdTask));
    EXPECT_EQ(other.get_LastStatus(), 200);
    EXPECT_TRUE(contains(text(other.lastResponseHeader()), "text/plain"));

    // A task of another component kind is refused and changes nothing.
    LvSpiderU spider;
    spider.Initialize(U16("127.0.0.1"));
    // This task is never run. It exists only to offer LoadTaskCaller a component of the wrong
    // kind.
    std::unique_ptr<LvTaskU> spiderTask(spider.CrawlNextAsync());
    ASSERT_TRUE(spiderTask);
    EXPECT_FALSE(other.LoadTaskCaller(*spiderTask));
    // Still the status taken from the download, so the refused load left the adopted component in
    // place.
    EXPECT_EQ(other.get_LastStatus(), 200);
}

}  // namespace
