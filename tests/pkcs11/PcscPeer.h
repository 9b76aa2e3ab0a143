// A real PC/SC stack on loopback for the smart-card tests: pcscd with the
// virtual reader driver vpcd (two slots, "VPCD 00 00" and "VPCD 00 01"),
// and cards that connect to a slot: the vicc emulator, or a small card of
// the test's own with a chosen ATR. pcscd's socket has one fixed path, so
// one peer runs per machine: a file lock makes test processes take turns.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "../support/ToolRunner.h"
#include "core/lvStringTable.h"
#include "pkcs11/ClsSCard.h"
#include "TestPaths.h"

// One process of its own PID namespace (so nothing it starts outlives it),
// stopped with SIGKILL.
class PeerProcess {
public:
    explicit PeerProcess(const std::string& command) {
        const std::string wrapped = "exec unshare --fork --pid --kill-child sh -c '" + command + " & wait'";
        m_pid = fork();
        if (m_pid == 0) {
            // A test process that dies takes its peers with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execl("/bin/sh", "sh", "-c", wrapped.c_str(), (char*)nullptr);
            _exit(127);
        }
    }
    ~PeerProcess() { stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    void stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        int status;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// The descriptors this process has open: each PC/SC context holds a socket.
inline int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

class PcscPeer {
public:
    static constexpr const char* kReader0 = "VPCD 00 00";
    static constexpr const char* kReader1 = "VPCD 00 01";

    // Without readers, pcscd runs with no reader driver configured.
    explicit PcscPeer(bool withReaders = true) {
        // Close-on-exec: a peer process must not hold the lock past this one.
        m_lock = open("/tmp/lumvek-pcscd.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (m_lock < 0 || flock(m_lock, LOCK_EX) != 0 || !m_dir.ok()) return;
        m_port = twoFreePorts();
        if (!m_port) return;
        runTool("mkdir -p " + m_dir.file("rc") + " " + m_dir.file("shim") + " /run/pcscd && ln -s " +
                "/usr/lib/python3/dist-packages/Cryptodome " + m_dir.file("shim/Crypto"));
        char hex[16];
        snprintf(hex, sizeof hex, "0x%x", m_port);
        if (withReaders)
            m_dir.write("rc/vpcd", std::string("FRIENDLYNAME \"VPCD\"\nDEVICENAME /dev/null:") + hex +
                                       "\nLIBPATH /usr/lib/pcsc/drivers/serial/libifdvpcd.so\nCHANNELID " + hex + "\n");
        // A pid file left by an earlier run would stop pcscd; no other runs
        // while the lock is held.
        unlink("/run/pcscd/pcscd.pid");
        m_pcscd.reset(new PeerProcess("pcscd -f -i -c " + m_dir.file("rc") + " >" + m_dir.file("pcscd.log") + " 2>&1"));
        m_ready = waitForReaders(withReaders ? 2 : 0);
    }
    ~PcscPeer() {
        m_cards[0].reset();
        m_cards[1].reset();
        m_pcscd.reset();
        if (m_lock >= 0) close(m_lock);
    }
    PcscPeer(const PcscPeer&) = delete;
    PcscPeer& operator=(const PcscPeer&) = delete;

    bool ready() const { return m_ready; }

    // The ISO 7816 card of the emulator into slot 0 or 1.
    void insertVicc(int slot) {
        m_cards[slot].reset(new PeerProcess(
            "PYTHONPATH=" + m_dir.file("shim") + ":/usr/lib/python3/site-packages/virtualsmartcard exec vicc -t " +
            "iso7816 -H 127.0.0.1 -P " + std::to_string(m_port + slot) + " >" + m_dir.file("vicc.log") + " 2>&1"));
    }
    // A card of the test's own that shows the given ATR.
    void insertCard(int slot, const std::string& atrHex) {
        m_cards[slot].reset(new PeerProcess("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) +
                                            "/pkcs11/vpcd_card.py " + std::to_string(m_port + slot) + " " + atrHex));
    }
    void removeCard(int slot) { m_cards[slot].reset(); }

    // Polls pcscd until the reader reports a card or none: up to a minute,
    // as the python card emulator can take tens of seconds to start and
    // connect on a loaded machine.
    static bool waitForCard(const char* reader, bool present) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            if (cardPresent(reader) == present) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

private:
    static int twoFreePorts() {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const int first = bindable(0);
            if (first && first < 65535 && bindable(first + 1)) return first;
        }
        return 0;
    }
    // The port bound (0 asks the system for one), or 0 when it is taken.
    static int bindable(int port) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        socklen_t len = sizeof a;
        int got = 0;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            got = ntohs(a.sin_port);
        close(s);
        return got;
    }
    static bool cardPresent(const char* reader) {
        ClsSCard* c = ClsSCard::createNewCls();
        LogNull log;
        bool present = false;
        if (c->establishContext("user", log) && c->connectToCardInReader(reader, "shared", "", log)) {
            present = true;
            c->disconnectFromReader("leave", log);
        }
        c->deleteSelf();
        return present;
    }
    // Polls until pcscd answers with that many readers.
    bool waitForReaders(unsigned count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            ClsSCard* c = ClsSCard::createNewCls();
            LogNull log;
            _lvStringTable names;
            const bool ok =
                c->establishContext("user", log) && (count ? c->listReaders(names, log) && names.numStrings() == count
                                                           : !c->listReaders(names, log) || names.numStrings() == 0);
            c->deleteSelf();
            if (ok) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    int m_lock = -1;
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<PeerProcess> m_pcscd;
    std::unique_ptr<PeerProcess> m_cards[2];
    bool m_ready = false;
};
