// Binary frames of 1 KiB and 1 MiB sent to a python3-websockets echo server
// and read back, one at a time, by the WebSocket component and by
// python3-websockets' own client in the same run (Debian's package, without
// its C speedups unless they are installed). Only the frame loop is timed on
// both sides, the handshake not. The "ratio" counter is our time over the
// python client's (below 1: faster).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "../tests/rest/WebSocketPeers.h"
#include "PairedRun.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvRestU.h"
#include "lumvek/LvWebSocketU.h"

namespace {

const char* const kPythonClient = R"PY(
import asyncio, sys, time, websockets
port, size, n = map(int, sys.argv[1:4])
async def main():
    async with websockets.connect('ws://127.0.0.1:%d/echo' % port, max_size=None, compression=None,
                                  ping_interval=None) as ws:
        data = bytes(range(256)) * (size // 256)
        start = time.perf_counter()
        for _ in range(n):
            await ws.send(data)
            if len(await ws.recv()) != size:
                sys.exit(1)
        print((time.perf_counter() - start) * 1000)
asyncio.run(main())
)PY";

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
const uint16_t* p16(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

// Our frame loop's milliseconds, or a negative number when it failed.
double ours(int port, unsigned size, int n) {
    LvRestU rest;
    LvWebSocketU ws;
    if (!rest.Connect(p16(u"127.0.0.1"), port, false, false) || !ws.UseConnection(rest) || !ws.AddClientHeaders() ||
        !rest.SendReqNoBody(p16(u"GET"), p16(u"/echo")) || rest.ReadResponseHeader() != 101 ||
        !ws.ValidateServerHandshake())
        return -1;
    std::string pattern;
    while (pattern.size() < size) pattern += static_cast<char>(pattern.size());
    LvByteData bytes;
    bytes.append2(pattern.data(), size);
    LvBinDataU frame, back;
    frame.AppendBinary(bytes);
    const auto start = paired::Clock::now();
    for (int i = 0; i < n; ++i) {
        if (!ws.SendFrameBd(frame, true)) return -1;
        do {
            if (!ws.ReadFrame()) return -1;
        } while (!ws.get_FinalFrame());
        back.Clear();
        if (!ws.GetFrameDataBd(back) || back.get_NumBytes() != static_cast<int>(size)) return -1;
    }
    const double elapsed = paired::ms(start, paired::Clock::now());
    ws.SendClose(true, 1000, p16(u""));
    return elapsed;
}

void echoFrames(benchmark::State& state) {
    const unsigned size = static_cast<unsigned>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    wstest::Server server(wstest::kWebsocketsServer);
    TempDir dir;
    dir.write("client.py", kPythonClient);
    if (!server.port()) {
        state.SkipWithError("the websockets server did not start");
        return;
    }
    const std::string client = "/usr/bin/python3 " + dir.file("client.py") + " " + std::to_string(server.port()) + " " +
                               std::to_string(size) + " " + std::to_string(n);
    double oursMs = 0, peerMs = 0;
    for (auto _ : state) {
        const double a = ours(server.port(), size, n);
        const ToolResult peer = runTool(client);
        if (a < 0 || peer.status != 0) {
            state.SkipWithError(a < 0 ? "our frames failed" : "the python client failed");
            return;
        }
        oursMs += a;
        peerMs += std::atof(peer.out.c_str());
    }
    paired::report(state, oursMs, peerMs, static_cast<size_t>(size) * n * 2);
}

BENCHMARK(echoFrames)->Args({1024, 4000})->Args({1 << 20, 64})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
