#!/usr/bin/python3
"""The OAuth 2.0 component's C functions called from python3 through ctypes,
as another language's binding calls them: the null-handle values, a whole
flow with the result ring's URL, the browser's redirect sent by urllib, the
asynchronous Monitor run as a task, and the refresh, against a token
endpoint served here on loopback.

usage: ctypes_test.py LIBRARY
"""
import ctypes as C
import http.server
import json
import os
import sys
import threading
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from lvctypes import U16, Checks, family, run_task, text, u16  # noqa: E402

lib = C.CDLL(sys.argv[1])
H = C.c_void_p
B = C.c_bool
I = C.c_int
check = Checks()

O = family(lib, "LvOAuth2U_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("getAuthFlowStateW", I, (H,)),
    ("startAuthW", U16, (H,)), ("putAuthorizationEndpointW", None, (H, U16)),
    ("putTokenEndpointW", None, (H, U16)), ("putClientIdW", None, (H, U16)), ("putClientSecretW", None, (H, U16)),
    ("putCodeChallengeW", None, (H, B)), ("MonitorAsyncW", H, (H,)), ("RefreshAccessTokenW", B, (H,)),
    ("accessTokenW", U16, (H,)), ("refreshTokenW", U16, (H,)), ("tokenTypeW", U16, (H,)),
    ("getRedirectRequestParamW", U16, (H, U16)),
    ("getLastMethodSuccessW", B, (H,)), ("failureInfoW", U16, (H,)),
])

forms = []
pages = []


class TokenEndpoint(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def do_POST(self):
        form = urllib.parse.parse_qs(self.rfile.read(int(self.headers["Content-Length"])).decode())
        forms.append(form)
        answer = {"access_token": "at-%d" % len(forms), "token_type": "Bearer"}
        if form["grant_type"] == ["authorization_code"]:
            answer["refresh_token"] = "rt-1"
        body = json.dumps(answer).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


# Null handles never reach a component.
check("getAuthFlowState(null)", O["getAuthFlowStateW"](None), -1)
check("startAuth(null)", text(O["startAuthW"](None)), None)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), TokenEndpoint)
threading.Thread(target=server.serve_forever, daemon=True).start()
h = O["CreateW"]()
try:
    O["putAuthorizationEndpointW"](h, u16("https://auth.test/authorize"))
    O["putTokenEndpointW"](h, u16("http://127.0.0.1:%d/token" % server.server_address[1]))
    O["putClientIdW"](h, u16("cid"))
    O["putClientSecretW"](h, u16("s3cret"))
    O["putCodeChallengeW"](h, True)
    url = text(O["startAuthW"](h))
    check("startAuth gives a URL", bool(url), True)
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
    check("flow waits", O["getAuthFlowStateW"](h), 1)
    task = O["MonitorAsyncW"](h)
    check("MonitorAsync gives a task", bool(task), True)
    redirect = query["redirect_uri"][0].replace("localhost", "127.0.0.1")
    browser = threading.Thread(target=lambda: pages.append(
        urllib.request.urlopen(redirect + "?code=c%20d&state=" + query["state"][0], timeout=60).read()))
    browser.start()
    check("Monitor's result", run_task(lib, task), True)
    browser.join()
    check("allow page", b"Thank you for allowing access." in pages[0], True)
    check("final state", O["getAuthFlowStateW"](h), 3)
    check("failure info", "Response Header:" in text(O["failureInfoW"](h)), True)
    check("access token", text(O["accessTokenW"](h)), "at-1")
    check("refresh token", text(O["refreshTokenW"](h)), "rt-1")
    check("token type", text(O["tokenTypeW"](h)), "Bearer")
    check("code parameter", text(O["getRedirectRequestParamW"](h, u16("code"))), "c d")
    check("state parameter", text(O["getRedirectRequestParamW"](h, u16("state"))), query["state"][0])
    check("no such parameter", text(O["getRedirectRequestParamW"](h, u16("error"))), None)
    check("sent verifier", len(forms[0]["code_verifier"][0]), 43)
    check("refresh", O["RefreshAccessTokenW"](h), True)
    check("LastMethodSuccess", O["getLastMethodSuccessW"](h), True)
    check("renewed token", text(O["accessTokenW"](h)), "at-2")
    check("refresh token kept", text(O["refreshTokenW"](h)), "rt-1")
    check("refresh form", (forms[1]["grant_type"], forms[1]["refresh_token"]), (["refresh_token"], ["rt-1"]))
finally:
    O["DisposeW"](h)
    server.shutdown()

check.finish()
