#!/usr/bin/python3
"""The REST and WebSocket components' C functions called from python3
through ctypes: the null-handle values and defaults as a table, a request
and its Async form against a python3 http.server, the lower-case forms of
the result ring, and a WebSocket echo against a python3-websockets server
run here.

usage: rest_ctypes_test.py LIBRARY
"""
import asyncio
import ctypes as C
import http.server
import os
import sys
import threading

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from lvctypes import U16, Checks, bind, family, text, u16  # noqa: E402

H, B, I = C.c_void_p, C.c_bool, C.c_int
lib = C.CDLL(sys.argv[1])

R = family(lib, "LvRestU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("ConnectW", B, (H, U16, I, I, I)),
    ("DisconnectW", B, (H, I)), ("ReadResponseHeaderW", I, (H,)), ("getIdleTimeoutMsW", I, (H,)),
    ("getConnectTimeoutMsW", I, (H,)), ("getDebugModeW", B, (H,)), ("getAllowHeaderFoldingW", B, (H,)),
    ("getStreamNonChunkedW", B, (H,)), ("getHeartbeatMsW", I, (H,)), ("getNumResponseHeadersW", I, (H,)),
    ("getLastMethodSuccessW", B, (H,)), ("hostW", U16, (H,)), ("fullRequestNoBodyW", U16, (H, U16, U16)),
    ("FullRequestNoBodyAsyncW", H, (H, U16, U16)), ("FullRequestSbAsyncW", H, (H, U16, U16, H, H)),
    ("getResponseStatusCodeW", I, (H,)), ("responseHdrByNameW", U16, (H, U16)),
    ("AddHeaderW", B, (H, U16, U16)), ("lastRequestHeaderW", U16, (H,)), ("SendReqNoBodyW", B, (H, U16, U16)),
    ("setFnAbortCheckW", None, (H, H)),
])
W = family(lib, "LvWebSocketU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("UseConnectionW", B, (H, H)),
    ("AddClientHeadersW", B, (H,)), ("ValidateServerHandshakeW", B, (H,)), ("SendFrameW", B, (H, U16, I)),
    ("ReadFrameW", B, (H,)), ("getFinalFrameW", B, (H,)), ("getFrameDataW", U16, (H,)),
    ("getFrameDataLenW", I, (H,)), ("SendCloseW", B, (H, I, I, U16)), ("getCloseStatusCodeW", I, (H,)),
    ("getIdleTimeoutMsW", I, (H,)), ("getReadFrameFailReasonW", I, (H,)), ("getIsConnectedW", B, (H,)),
    ("getMaxMessageSizeW", I, (H,)), ("frameOpcodeW", U16, (H,)),
])
T = family(lib, "LvTaskU_", [
    ("RunW", B, (H,)), ("WaitW", B, (H, I)), ("DisposeW", None, (H,)), ("GetResultIntW", I, (H,)),
    ("getResultStringW", U16, (H,)), ("getTaskSuccessW", B, (H,)),
])
R["ReadResponseHeaderAsyncW"] = bind(lib, "LvRestU_ReadResponseHeaderAsyncW", H, H)

check = Checks()
# Null handles never reach a component.
for name, want in [("ReadResponseHeaderW", -1), ("getIdleTimeoutMsW", -1), ("getDebugModeW", False),
                   ("hostW", None), ("getNumResponseHeadersW", -1)]:
    got = R[name](None)
    check("LvRestU_%s(null)" % name, text(got) if R[name].restype is U16 else got, want)
for name, want in [("ReadFrameW", False), ("getIdleTimeoutMsW", -1), ("getCloseStatusCodeW", -1),
                   ("getFrameDataW", None), ("getIsConnectedW", False)]:
    got = W[name](None)
    check("LvWebSocketU_%s(null)" % name, text(got) if W[name].restype is U16 else got, want)

h = R["CreateW"]()
ws = W["CreateW"]()
# A new handle's values.
for name, want in [("getConnectTimeoutMsW", 30000), ("getIdleTimeoutMsW", 30000), ("getDebugModeW", False),
                   ("getAllowHeaderFoldingW", True), ("getStreamNonChunkedW", True), ("getHeartbeatMsW", 0),
                   ("getNumResponseHeadersW", 0), ("getLastMethodSuccessW", True)]:
    check("LvRestU_%s" % name, R[name](h), want)
check("hostW when no Host", text(R["hostW"](h)), "")
for name, want in [("getIdleTimeoutMsW", 30000), ("getMaxMessageSizeW", 64 << 20), ("getIsConnectedW", False),
                   ("getFrameDataLenW", 0), ("getReadFrameFailReasonW", 0)]:
    check("LvWebSocketU_%s" % name, W[name](ws), want)
check("FullRequestSbAsync with null builders", R["FullRequestSbAsyncW"](h, u16("GET"), u16("/"), None, None), None)
check("setFn without a router", R["setFnAbortCheckW"](h, None), None)
check("UseConnection(null)", W["UseConnectionW"](ws, None), False)
check("UseConnection of an unconnected REST object", W["UseConnectionW"](ws, h), False)


class Pages(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def do_GET(self):
        body = ("page %s, %s" % (self.path, self.headers.get("X-Test", "-"))).encode()
        self.send_response(200 if self.path != "/missing" else 404)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Served", "python")
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
threading.Thread(target=server.serve_forever, daemon=True).start()
port = server.server_address[1]


async def echo(socket, path):
    async for message in socket:
        await socket.send(message)


ws_ports = []
ws_ready = threading.Event()


async def serve_websockets():
    server = await websockets.serve(echo, "127.0.0.1", 0, ping_interval=None)
    ws_ports.append(server.sockets[0].getsockname()[1])
    ws_ready.set()
    await asyncio.Future()


threading.Thread(target=lambda: asyncio.run(serve_websockets()), daemon=True).start()
ws_ready.wait(30)
ws_port = ws_ports[0]

try:
    check("Connect", R["ConnectW"](h, u16("127.0.0.1"), port, 0, 1), True)
    check("AddHeader", R["AddHeaderW"](h, u16("X-Test"), u16("from C")), True)
    check("fullRequestNoBody", text(R["fullRequestNoBodyW"](h, u16("GET"), u16("/a"))), "page /a, from C")
    check("response field", text(R["responseHdrByNameW"](h, u16("X-Served"))), "python")
    check("no such field", text(R["responseHdrByNameW"](h, u16("X-None"))), None)
    check("request header sent", "X-Test: from C" in text(R["lastRequestHeaderW"](h)), True)
    # Any status is a response; only a failure gives null.
    check("404 body", text(R["fullRequestNoBodyW"](h, u16("GET"), u16("/missing"))), "page /missing, from C")
    check("404 status", R["getResponseStatusCodeW"](h), 404)
    # The tasks of Async forms store the method's own outcome.
    task = R["FullRequestNoBodyAsyncW"](h, u16("GET"), u16("/b"))
    check("FullRequestNoBodyAsync ran", T["RunW"](task) and T["WaitW"](task, 30000), True)
    check("its text", text(T["getResultStringW"](task)), "page /b, from C")
    check("its success", T["getTaskSuccessW"](task), True)
    T["DisposeW"](task)
    check("SendReqNoBody", R["SendReqNoBodyW"](h, u16("GET"), u16("/c")), True)
    task = R["ReadResponseHeaderAsyncW"](h)
    check("ReadResponseHeaderAsync ran", T["RunW"](task) and T["WaitW"](task, 30000), True)
    check("its status code", T["GetResultIntW"](task), 200)
    check("its success", T["getTaskSuccessW"](task), True)
    T["DisposeW"](task)
    check("Disconnect", R["DisconnectW"](h, 1000), True)

    check("Connect to the WebSocket server", R["ConnectW"](h, u16("127.0.0.1"), ws_port, 0, 0), True)
    check("UseConnection", W["UseConnectionW"](ws, h), True)
    check("AddClientHeaders", W["AddClientHeadersW"](ws), True)
    check("opening request", R["SendReqNoBodyW"](h, u16("GET"), u16("/")), True)
    check("101", R["ReadResponseHeaderW"](h), 101)
    check("handshake", W["ValidateServerHandshakeW"](ws), True)
    check("SendFrame", W["SendFrameW"](ws, u16("über C"), 1), True)
    check("ReadFrame", W["ReadFrameW"](ws), True)
    check("final", W["getFinalFrameW"](ws), True)
    check("opcode name", text(W["frameOpcodeW"](ws)), "Text")
    check("frameData", text(W["getFrameDataW"](ws)), "über C")
    check("data taken", W["getFrameDataLenW"](ws), 0)
    check("SendClose", W["SendCloseW"](ws, 1, 1000, u16("bye")), True)
    check("Close back", W["ReadFrameW"](ws), True)
    check("its code", W["getCloseStatusCodeW"](ws), 1000)
    check("closed", W["getIsConnectedW"](ws), False)
finally:
    W["DisposeW"](ws)
    R["DisposeW"](h)
    server.shutdown()

check.finish()
