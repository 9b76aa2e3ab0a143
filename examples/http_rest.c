/* HTTP and REST against a local web server: a GET as text, a JSON POST and
 * its answer, a download resumed from a partial file, a GET through an HTTP
 * proxy, and the same server through the REST component.
 * usage: http_rest SERVER_PORT PROXY_PORT */
#include <lumvek/C_LvHttpResponseU.h>
#include <lumvek/C_LvHttpU.h>
#include <lumvek/C_LvRestU.h>
#include <lumvek/C_LvString.h>
#include <stdlib.h>

#include "utf16.h"

static int failed(LvHttpU* http, const char* what) {
    LvString* log = LvString_CreateA();
    LvHttpU_getLastErrorTextW(http, log);
    fprintf(stderr, "%s failed:\n%s\n", what, LvString_getStringUtf8(log));
    LvString_DisposeA(log);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int port = atoi(argv[1]);
    LvHttpU* http = LvHttpU_CreateW();
    LvString* text = LvString_CreateA();
    int ok = http && text;

    /* A GET whose body is text. */
    ok = ok && (LvHttpU_QuickGetStrW(http, fmt16("http://127.0.0.1:%d/hello.txt", port), text) ||
                failed(http, "GET"));
    if (ok) printf("get: %s", LvString_getStringUtf8(text));

    /* A POST of JSON: the response object comes back for any status. */
    LvHttpResponseU* resp = NULL;
    if (ok) {
        resp = LvHttpU_PostJsonW(http, fmt16("http://127.0.0.1:%d/orders", port), u"{\"item\":\"book\",\"qty\":2}");
        ok = resp != NULL || failed(http, "POST");
    }
    if (ok) {
        LvHttpResponseU_getBodyStrW(resp, text);
        printf("post: %d %s\n", LvHttpResponseU_getStatusCodeW(resp), LvString_getStringUtf8(text));
        LvHttpResponseU_DisposeW(resp);
    }

    /* The file holds the first part already; only the rest is fetched. */
    ok = ok && (LvHttpU_ResumeDownloadW(http, fmt16("http://127.0.0.1:%d/big.bin", port), u"big.bin") ||
                failed(http, "resume"));
    if (ok) printf("resume: status %d\n", LvHttpU_getLastStatusW(http));

    /* Through the proxy: the same GET, sent to the proxy with the full URL. */
    if (ok) {
        LvHttpU_putProxyDomainW(http, u"127.0.0.1");
        LvHttpU_putProxyPortW(http, atoi(argv[2]));
        ok = LvHttpU_QuickGetStrW(http, fmt16("http://127.0.0.1:%d/hello.txt", port), text) ||
             failed(http, "GET through the proxy");
        if (ok) printf("proxy: %s", LvString_getStringUtf8(text));
    }

    /* REST: one connection, requests by verb and path. */
    LvRestU* rest = LvRestU_CreateW();
    if (ok && rest) {
        ok = LvRestU_ConnectW(rest, u"127.0.0.1", port, 0, 1) &&
             LvRestU_FullRequestNoBodyW(rest, u"GET", u"/hello.txt", text);
        if (ok)
            printf("rest: %d %s", LvRestU_getResponseStatusCodeW(rest), LvString_getStringUtf8(text));
        else {
            LvRestU_getLastErrorTextW(rest, text);
            fprintf(stderr, "REST failed:\n%s\n", LvString_getStringUtf8(text));
        }
        LvRestU_DisconnectW(rest, 1000);
    }
    LvRestU_DisposeW(rest);
    LvString_DisposeA(text);
    LvHttpU_DisposeW(http);
    return ok ? 0 : 1;
}
