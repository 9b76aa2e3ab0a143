// Ends an FTP server's session part way through a transfer, as a crashed
// or restarted server does: a watcher process waits for the first bytes to
// land in a file that a shell test finds, then kills the server's
// processes of every established connection on its port. A process, not a
// thread: the engine under test is single threaded.
#pragma once

#include <string>

#include "../net/NetPeer.h"

namespace ftptest {

// Runs transfer while the watcher waits on nonEmpty (a shell test such as
// "[ -s FILE ]"); false when the transfer still succeeded. With signal
// "STOP" the server freezes instead: its processes stay until the server
// goes.
template <class Transfer>
bool cutOnFirstBytes(int port, const std::string& nonEmpty, Transfer transfer, const std::string& signal = "9") {
    BackgroundProcess watcher("i=0; until " + nonEmpty + " || [ $i -ge 6000 ]; do sleep 0.01; i=$((i+1)); done; " +
                              "ss -Htnp state established '( sport = :" + std::to_string(port) +
                              " )' | grep -o 'pid=[0-9]*' | cut -d= -f2 | xargs -r kill -" + signal);
    const bool ok = transfer();
    watcher.stop();
    return !ok;
}

}  // namespace ftptest
