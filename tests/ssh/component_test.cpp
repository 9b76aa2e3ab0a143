// The SSH component against OpenSSH's sshd on loopback: fingerprints beside
// ssh-keygen's, the logins and their fail reasons, exec and shell channels
// whose effects the server's own tools report (env, stty, trap), exit
// status and signal, quick commands, pattern waits across reads, closed
// channels that keep their output, a window that stays shut while nobody
// picks output up, and a connection through another SSH connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "SshPeer.h"
#include "core/XString.h"
#include "keys/ClsSshKey.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshChannel.h"
#include "ssh/SshTransport.h"

using sshtest::SshKeys;
using sshtest::SshServer;

namespace {

struct ClsRelease {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};
using SshPtr = std::unique_ptr<ClsSsh, ClsRelease>;

// A text argument in one line.
struct T : XString {
    // Starts empty, as needed for arguments that a call fills in.
    T() = default;
    // Goes through c_str(), so the text would end at a NUL byte; the bytes are taken as UTF-8.
    explicit T(const std::string& s) { appendUtf8(s.c_str()); }
};

class SshComponent : public ::testing::Test {
protected:
    // AcceptEnv lets the server take over LVTEST_A, which sshd would otherwise ignore, and the
    // second option is what KeyboardInteractiveThroughPam logs in with.
    static void SetUpTestSuite() { server = new SshServer("AcceptEnv LVTEST_*\nKbdInteractiveAuthentication yes"); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // A fatal failure here keeps the test body from running, so a server that did not start gives
    // one clear failure with its log.
    void SetUp() override { ASSERT_TRUE(server->up()) << server->log(); }

    // Connects without logging in. A failure is recorded with EXPECT, because ASSERT cannot be
    // used in a function that returns a value, so the caller gets an object even when the connect
    // failed.
    static SshPtr connected() {
        SshPtr ssh(ClsSsh::createNewCls());
        ssh->put_IdleTimeoutMs(20000);
        ssh->put_ReadTimeoutMs(30000);
        T host("127.0.0.1");
        EXPECT_TRUE(ssh->Connect(host, server->port(), nullptr)) << lastError(*ssh);
        return ssh;
    }
    // Adds the password login to connected(); here too a failure is recorded and the object still
    // returned.
    static SshPtr loggedIn() {
        SshPtr ssh = connected();
        T user("lvtest"), pw("lvpass");
        EXPECT_TRUE(ssh->AuthenticatePw(user, pw, nullptr)) << lastError(*ssh);
        return ssh;
    }
    static std::string lastError(ClsSsh& ssh) {
        XString t;
        ssh.get_LastErrorText(t);
        return t.getUtf8();
    }
    // Runs one command to its end and returns its output. An empty result is normal for a silent
    // command; a failed call also marks the test as failed.
    static std::string quick(ClsSsh& ssh, const std::string& cmd) {
        T c(cmd), cs("utf-8"), out;
        EXPECT_TRUE(ssh.QuickCommand(c, cs, nullptr, out)) << lastError(ssh);
        return out.getUtf8();
    }
    // Takes the channel's buffered text out, so a second call returns only what came later. Colour
    // sequences are removed on the way, which PeekReceivedText does not do.
    static std::string text(ClsSsh& ssh, int ch) {
        T cs("utf-8"), out;
        EXPECT_TRUE(ssh.GetReceivedText(ch, cs, out));
        return out.getUtf8();
    }
    static SshServer* server;
};
SshServer* SshComponent::server = nullptr;

TEST_F(SshComponent, FingerprintsMatchSshKeygenBeforeAnyLogin) {
    SshPtr ssh = connected();
    XString id, fp;
    ssh->get_ServerIdentifier(id);
    // With a start position of 0, rfind can match only at the very beginning, so this tests the
    // prefix and leaves the server's version open.
    EXPECT_EQ(std::string(id.getUtf8()).rfind("SSH-2.0-OpenSSH", 0), 0u);
    // HostKeyAlg "RSA" (the default) asks for the RSA host key first.
    const std::string md5 = SshKeys::get().hostFingerprint("rsa", "md5");  // MD5:aa:bb:...
    ssh->get_HostKeyFingerprint(fp);
    // substr(4) drops "MD5:" and leaves the hex pairs.
    EXPECT_EQ(std::string(fp.getUtf8()), "ssh-rsa 2048 " + md5.substr(4));
    // ssh-keygen drops the base64 padding that the fingerprint keeps.
    const std::string sha256 = SshKeys::get().hostFingerprint("rsa") + "=";
    T sha("sha256"), md5Name("md5"), out;
    // The first flag puts the key type in front, the second the hash name: false, true gives
    // "SHA256:...", true, true gives "ssh-rsa SHA256:...", and false, false the bare base64.
    ASSERT_TRUE(ssh->GetHostKeyFP(sha, false, true, out)) << lastError(*ssh);
    EXPECT_EQ(std::string(out.getUtf8()), sha256);
    ASSERT_TRUE(ssh->GetHostKeyFP(sha, true, true, out));
    EXPECT_EQ(std::string(out.getUtf8()), "ssh-rsa " + sha256);
    ASSERT_TRUE(ssh->GetHostKeyFP(sha, false, false, out));
    EXPECT_EQ("SHA256:" + std::string(out.getUtf8()), sha256);
    // MD5 in base64 is ssh-keygen's hex pairs re-encoded.
    std::string hex = md5.substr(4);
    // bytes.fromhex does not accept colons, so "aa:bb" becomes "aabb".
    hex.erase(std::remove(hex.begin(), hex.end(), ':'), hex.end());
    const std::string md5b64 = toolOutput(
        "/usr/bin/python3 -c 'import base64,sys; print(base64.b64encode(bytes.fromhex(sys.argv[1])).decode())' " + hex);
    ASSERT_TRUE(ssh->GetHostKeyFP(md5Name, false, true, out));
    // Python's print ends its line, hence the newline added on the component's side.
    EXPECT_EQ(std::string(out.getUtf8()) + "\n", "MD5:" + md5b64);
    SshPtr fresh(ClsSsh::createNewCls());
    // An object that never connected has no host key to hash, so the call must fail.
    EXPECT_FALSE(fresh->GetHostKeyFP(sha, false, true, out));
}

TEST_F(SshComponent, LoginsAndTheirFailReasons) {
    SshPtr ssh = connected();
    T user("lvtest"), bad("wrong"), pw("lvpass");
    // A refused password must leave the connection usable: the correct one is tried next on the
    // same object.
    EXPECT_FALSE(ssh->AuthenticatePw(user, bad, nullptr));
    EXPECT_EQ(ssh->get_AuthFailReason(), 5);
    ASSERT_TRUE(ssh->AuthenticatePw(user, pw, nullptr)) << lastError(*ssh);
    EXPECT_EQ(ssh->get_AuthFailReason(), 0);
    // A second login on an authenticated connection is refused with its own reason, even though
    // the password is right.
    EXPECT_FALSE(ssh->AuthenticatePw(user, pw, nullptr));
    EXPECT_EQ(ssh->get_AuthFailReason(), 6);
    // The password never reaches the log.
    EXPECT_EQ(lastError(*ssh).find("lvpass"), std::string::npos);

    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        SCOPED_TRACE(type);
        // Every key type needs a new connection, because one that is logged in refuses another
        // login.
        SshPtr k = connected();
        std::unique_ptr<ClsSshKey, ClsRelease> key(ClsSshKey::createNewCls());
        T pem(SshKeys::get().read(std::string("c_") + type));
        ASSERT_TRUE(key->FromOpenSshPrivateKey(pem));
        EXPECT_TRUE(k->AuthenticatePk(user, *key, nullptr)) << lastError(*k);
        // Running a command shows that the login gives a working session for the right user, not
        // just a true result.
        EXPECT_EQ(quick(*k, "whoami"), "lvtest\n");
    }
    std::unique_ptr<ClsSshKey, ClsRelease> pub(ClsSshKey::createNewCls());
    T pubText(SshKeys::get().read("c_ed25519.pub"));
    ASSERT_TRUE(pub->FromOpenSshPublicKey(pubText));
    SshPtr p = connected();
    // The public key loads without error; it is the login that must refuse it, since signing needs
    // the private half.
    EXPECT_FALSE(p->AuthenticatePk(user, *pub, nullptr));
    EXPECT_EQ(p->get_AuthFailReason(), 2);
    EXPECT_NE(lastError(*p).find("Requires a private key, not a public key."), std::string::npos);
}

TEST_F(SshComponent, AuthMethodsEndTheConnection) {
    SshPtr ssh = connected();
    XString methods;
    ASSERT_TRUE(ssh->GetAuthMethods(nullptr, methods)) << lastError(*ssh);
    EXPECT_NE(std::string(methods.getUtf8()).find("publickey"), std::string::npos);
    EXPECT_NE(std::string(methods.getUtf8()).find("password"), std::string::npos);
    // Asking for the methods uses up the connection, so a caller has to connect again before
    // logging in.
    EXPECT_FALSE(ssh->get_IsConnected());
}

TEST_F(SshComponent, KeyboardInteractiveThroughPam) {
    SshPtr ssh = connected();
    T user("lvtest"), xml;
    ASSERT_TRUE(ssh->StartKeyboardAuth(user, nullptr, xml)) << lastError(*ssh);
    EXPECT_NE(std::string(xml.getUtf8()).find("<infoRequest numPrompts=\"1\">"), std::string::npos) << xml.getUtf8();
    // The answer can be XML with a numbered element for each prompt, here response1 for the single
    // one.
    T answer("<r><response1>lvpass</response1></r>");
    ASSERT_TRUE(ssh->ContinueKeyboardAuth(answer, nullptr, xml)) << lastError(*ssh);
    EXPECT_EQ(std::string(xml.getUtf8()), "<success>USERAUTH success</success>");
}

TEST_F(SshComponent, ExecExitStatusSignalAndStderr) {
    SshPtr ssh = loggedIn();
    // Keeps stderr in its own buffer, so the two getters below must return exactly "out\n" and
    // "err\n".
    ssh->put_StderrToStdout(false);
    const int ch = ssh->OpenSessionChannel(nullptr);
    ASSERT_GE(ch, 0) << lastError(*ssh);
    T cmd("echo out; echo err >&2; exit 7");
    ASSERT_TRUE(ssh->SendReqExec(ch, cmd, nullptr));
    ASSERT_TRUE(ssh->ChannelReceiveToClose(ch, nullptr)) << lastError(*ssh);
    EXPECT_TRUE(ssh->ChannelReceivedExitStatus(ch));
    EXPECT_EQ(ssh->GetChannelExitStatus(ch), 7);
    EXPECT_EQ(text(*ssh, ch), "out\n");
    T cs("utf-8"), err;
    ASSERT_TRUE(ssh->GetReceivedStderrText(ch, cs, err));
    EXPECT_EQ(std::string(err.getUtf8()), "err\n");
    ssh->ChannelRelease(ch);

    // A signal the server delivers ends the command with exit-signal.
    const int sch = ssh->OpenSessionChannel(nullptr);
    // exec replaces the shell with sleep, so the signal ends the command's own process. The
    // "ready" line shows that the command has started before the signal is sent.
    T sleeper("echo ready; exec sleep 60");
    ASSERT_TRUE(ssh->SendReqExec(sch, sleeper, nullptr));
    T ready("ready"), any;
    ASSERT_TRUE(ssh->ChannelReceiveUntilMatch(sch, ready, any, true, nullptr)) << lastError(*ssh);
    T sig("SIGTERM");
    ASSERT_TRUE(ssh->SendReqSignal(sch, sig, nullptr));
    ASSERT_TRUE(ssh->ChannelReceiveToClose(sch, nullptr)) << lastError(*ssh);
    SshTransport* t = ssh->getSshTransport();
    ASSERT_NE(t, nullptr);
    bool received = false, core = false;
    StringBuffer name, message;
    ASSERT_TRUE(t->getExitSignal(unsigned(sch), received, name, core, message));
    EXPECT_TRUE(received);
    // The protocol names signals without the SIG prefix, so the SIGTERM requested above is
    // reported as TERM.
    EXPECT_STREQ(name.getString(), "TERM");
}

TEST_F(SshComponent, ShellWithPtyEnvAndWindowChange) {
    SshPtr ssh = loggedIn();
    const int ch = ssh->OpenSessionChannel(nullptr);
    ASSERT_GE(ch, 0);
    T name("LVTEST_A"), value("caf\xc3\xa9"), term("xterm");
    // Environment, terminal modes and pty are all requested before the shell, which takes them
    // over when it starts.
    ASSERT_TRUE(ssh->SendReqSetEnv(ch, name, value, nullptr)) << lastError(*ssh);
    T mode(" vintr "), erase("ERASE");
    // The mode name may be in lower case with blanks around it.
    EXPECT_TRUE(ssh->SetTtyMode(mode, 5));  // ^E interrupts
    // The name needs its leading V. ERASE is refused, and the stty output below shows erase still
    // at ^?.
    EXPECT_FALSE(ssh->SetTtyMode(erase, 1));
    // Columns come first here, while stty prints rows first: 100, 40 reads back as "rows 40;
    // columns 100".
    ASSERT_TRUE(ssh->SendReqPty(ch, term, 100, 40, 0, 0, nullptr)) << lastError(*ssh);
    ASSERT_TRUE(ssh->SendReqShell(ch, nullptr));
    // The marker is made by the shell, so the echo of the typed line does
    // not hold it.
    T line("stty -a; echo \"env=$LVTEST_A\"; echo DONE$((40+2))\n"), cs("utf-8");
    ASSERT_TRUE(ssh->ChannelSendString(ch, line, cs, nullptr));
    // The pty turns the newline written by echo into "\r\n".
    T done("DONE42\r\n");
    ASSERT_TRUE(ssh->ChannelReceiveUntilMatch(ch, done, cs, true, nullptr)) << lastError(*ssh);
    // This empties the buffer, so the waits below search only newer output.
    std::string out = text(*ssh, ch);
    EXPECT_NE(out.find("rows 40; columns 100"), std::string::npos) << out;
    EXPECT_NE(out.find("intr = ^E"), std::string::npos) << out;
    EXPECT_NE(out.find("erase = ^?"), std::string::npos) << out;
    EXPECT_NE(out.find("env=caf\xc3\xa9"), std::string::npos) << out;

    ASSERT_TRUE(ssh->SendReqWindowChange(ch, 132, 50, 0, 0, nullptr));
    // The shell leaves D*NE2 as it stands when no file name matches it, so echo prints the
    // asterisk too.
    T again("sleep 1; stty size; echo D*NE2\n"), pattern("d*ne2");
    ASSERT_TRUE(ssh->ChannelSendString(ch, again, cs, nullptr));
    // A wildcard pattern, letter case ignored; the echo of the typed line
    // holds "D*NE2" too, so wait for the one after the size.
    T sized("50 132*d*ne2");
    ASSERT_TRUE(ssh->ChannelReceiveUntilMatch(ch, sized, cs, false, nullptr)) << lastError(*ssh);
    EXPECT_NE(text(*ssh, ch).find("50 132"), std::string::npos);

    // A trap in the shell sees the signal the typed ^C (with caret
    // translation) raises through the pty.
    ssh->put_CaretControl(true);
    T trap("trap 'echo TRAPPED' INT; sleep 30\n");
    ASSERT_TRUE(ssh->ChannelSendString(ch, trap, cs, nullptr));
    // This is the tail of the echoed line. Waiting for it makes sure that the terminal has
    // received the line before the interrupt follows.
    T sleeping("sleep 30\r\n");
    ASSERT_TRUE(ssh->ChannelReceiveUntilMatch(ch, sleeping, cs, true, nullptr));
    // With caret translation on, these two characters go out as the single byte 5, the interrupt
    // character set through VINTR above.
    T ctrl("^E");
    ASSERT_TRUE(ssh->ChannelSendString(ch, ctrl, cs, nullptr));
    T trapped("TRAPPED");
    EXPECT_TRUE(ssh->ChannelReceiveUntilMatch(ch, trapped, cs, true, nullptr)) << lastError(*ssh);
}

TEST_F(SshComponent, QuickCommandsInParallel) {
    SshPtr ssh = loggedIn();
    // QuickCommand passes colour sequences through unchanged, unlike GetReceivedText.
    EXPECT_EQ(quick(*ssh, "printf 'a\\033[0;32mb\\033[0mc'"), "a\033[0;32mb\033[0mc");
    std::vector<int> started;
    for (int i = 0; i < 10; ++i) {
        T cmd("echo cmd" + std::to_string(i));
        // Returns the channel number without waiting for the output, so all ten commands can be
        // under way together. started[i] is the channel of "cmd" + i.
        const int ch = ssh->QuickCmdSend(cmd, nullptr);
        ASSERT_GE(ch, 0) << lastError(*ssh);
        started.push_back(ch);
    }
    std::set<int> finished;
    for (int tries = 0; finished.size() < started.size() && tries < 1000; ++tries) {
        // Returns the number of a finished channel. -2 means an error or nothing left to wait for;
        // other negative values mean that none has finished yet, and the loop tries again.
        const int ch = ssh->QuickCmdCheck(10000, nullptr);
        ASSERT_NE(ch, -2) << lastError(*ssh);
        if (ch < 0) continue;
        // Commands may finish in any order, so the position in started tells which output to
        // expect: the channel at index 3 must hold "cmd3\n". An unknown channel gives
        // started.size() and fails the next check.
        const size_t at = size_t(std::find(started.begin(), started.end(), ch) - started.begin());
        ASSERT_LT(at, started.size());
        EXPECT_EQ(text(*ssh, ch), "cmd" + std::to_string(at) + "\n");
        ssh->ChannelRelease(ch);
        finished.insert(ch);
    }
    EXPECT_EQ(finished.size(), started.size());
    // With all commands collected, there is nothing to wait for, which is -2 and not a timeout.
    EXPECT_EQ(ssh->QuickCmdCheck(0, nullptr), -2);
}

TEST_F(SshComponent, ClosedChannelKeepsItsOutputAndColoursStrip) {
    SshPtr ssh = loggedIn();
    const int ch = ssh->OpenSessionChannel(nullptr);
    T cmd("printf 'x\\033[0;32my\\033[0mz'");
    ASSERT_TRUE(ssh->SendReqExec(ch, cmd, nullptr));
    // Wait through another channel's requests: the CLOSE is read off the wire
    // by someone else, and no sort may drop the unread output.
    while (!ssh->ChannelReceivedClose(ch)) ASSERT_NE(ssh->WaitForChannelMessage(20000, nullptr), -2);
    EXPECT_EQ(ssh->get_NumOpenChannels(), 0);
    // Another command on the same connection must not disturb the closed channel's unread output.
    EXPECT_EQ(quick(*ssh, "true"), "");
    T cs("utf-8"), peek;
    // Peeking leaves the text in the buffer with its colour sequences, so text() can still take it
    // afterwards.
    ASSERT_TRUE(ssh->PeekReceivedText(ch, cs, peek));
    EXPECT_EQ(std::string(peek.getUtf8()), "x\033[0;32my\033[0mz");
    EXPECT_EQ(text(*ssh, ch), "xyz");
    // A closed channel with nothing left reads as 0 bytes, not as an error.
    EXPECT_EQ(ssh->ChannelReadAndPoll(ch, 100, nullptr), 0);
}

TEST_F(SshComponent, BufferedOutputIsSearchedAfterTheEnd) {
    SshPtr ssh = loggedIn();
    const int ch = ssh->OpenSessionChannel(nullptr);
    T cmd("printf 'first MARK last'");
    ASSERT_TRUE(ssh->SendReqExec(ch, cmd, nullptr));
    ASSERT_TRUE(ssh->ChannelReceiveToClose(ch, nullptr));
    // The output came with the end: a plain pattern is still found in it,
    // in any letter case, and a missing one fails at once.
    T cs("utf-8"), lower("mark"), missing("absent"), upTo("MARK");
    EXPECT_TRUE(ssh->ChannelReceiveUntilMatch(ch, lower, cs, false, nullptr)) << lastError(*ssh);
    // With case respected, "mark" does not match "MARK".
    EXPECT_FALSE(ssh->ChannelReceiveUntilMatch(ch, lower, cs, true, nullptr));
    EXPECT_FALSE(ssh->ChannelReceiveUntilMatch(ch, missing, cs, false, nullptr));
    T out;
    // The searches took nothing out, so this still starts at "first". It takes the text up to and
    // including the pattern and leaves the rest for the next read.
    ASSERT_TRUE(ssh->GetReceivedTextS(ch, upTo, cs, out));
    EXPECT_STREQ(out.getUtf8(), "first MARK");
    EXPECT_EQ(text(*ssh, ch), " last");
}

TEST_F(SshComponent, UnreadOutputHoldsTheWindowShut) {
    SshPtr ssh = loggedIn();
    // The reads below are meant to run dry, so a short timeout keeps that wait brief.
    ssh->put_ReadTimeoutMs(2000);
    const int ch = ssh->OpenSessionChannel(nullptr);
    T cmd("yes");
    ASSERT_TRUE(ssh->SendReqExec(ch, cmd, nullptr));
    int last = 0;
    for (int i = 0; i < 40; ++i) {
        // The output never ends by itself, so -2, a poll in which nothing arrived, shows that the
        // server has stopped sending. The 40 rounds bound the loop.
        const int n = ssh->ChannelReadAndPoll(ch, 300, nullptr);
        if (n == -2) break;
        ASSERT_GT(n, 0) << lastError(*ssh);
        last = n;
    }
    // Nothing was picked up: the server may send one window, no more.
    EXPECT_LE(ssh->GetReceivedNumBytes(ch), int(SshChannel::kDefaultWindow));
    EXPECT_GT(last, 0);
    DataBuffer taken;
    ASSERT_TRUE(ssh->GetReceivedData(ch, taken));
    EXPECT_GT(taken.getSize(), 0u);
    // Taking it reopened the window: output flows again.
    EXPECT_GT(ssh->ChannelReadAndPoll(ch, 2000, nullptr), 0);
    T sig("KILL");
    // Asks the server to end the endless command; nothing in the test depends on the answer.
    ssh->SendReqSignal(ch, sig, nullptr);
}

TEST_F(SshComponent, ConnectThroughAnotherConnection) {
    SshPtr outer = loggedIn();
    // Declared after outer and so destroyed first, while the connection that carries it still
    // exists.
    SshPtr inner(ClsSsh::createNewCls());
    inner->put_IdleTimeoutMs(20000);
    T host("127.0.0.1"), user("lvtest"), pw("lvpass");
    ASSERT_TRUE(inner->ConnectThroughSsh(*outer, host, server->port(), nullptr)) << lastError(*inner);
    ASSERT_TRUE(inner->AuthenticatePw(user, pw, nullptr)) << lastError(*inner);
    // Prints only what both routes must share: the client address, the user and the number of
    // fields in SSH_CONNECTION. The port numbers differ between connections and are left out.
    const std::string command = "echo $SSH_CLIENT | cut -d\" \" -f1; whoami; echo $SSH_CONNECTION | wc -w";
    const std::string ours = quick(*inner, command);
    EXPECT_EQ(ours.substr(0, ours.find('\n') + 1), "127.0.0.1\n");
    // The tunnel is a direct-tcpip channel of the outer connection.
    EXPECT_EQ(outer->get_NumOpenChannels(), 1);

    // OpenSSH's jump host option through the same server gives the same
    // (the target named otherwise, as it refuses a jump to itself).
    TempDir dir;
    const std::string port = std::to_string(server->port());
    // The output is compared exactly and includes stderr, so LogLevel ERROR keeps host key
    // warnings out of it; BatchMode makes ssh fail instead of asking for input.
    ASSERT_TRUE(dir.write("config", "Host *\n  IdentityFile " + SshKeys::get().clientKey("ed25519") +
                                        "\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n"
                                        "  BatchMode yes\n  LogLevel ERROR\n"));
    // The single quotes keep $SSH_CLIENT and $SSH_CONNECTION from being expanded by the local
    // shell.
    const ToolResult jumped = runTool("ssh -F " + dir.file("config") + " -J lvtest@127.0.0.1:" + port + " -p " + port +
                                      " lvtest@localhost '" + command + "' 2>&1");
    ASSERT_EQ(jumped.status, 0) << jumped.out;
    EXPECT_EQ(ours, jumped.out);
}

TEST_F(SshComponent, ReconnectMovesChannelsToDisconnected) {
    SshPtr ssh = loggedIn();
    const int ch = ssh->OpenSessionChannel(nullptr);
    // The sleep keeps the channel open, so it is the reconnect that ends it.
    T cmd("echo kept; sleep 30");
    ASSERT_TRUE(ssh->SendReqExec(ch, cmd, nullptr));
    T kept("kept"), cs("utf-8");
    ASSERT_TRUE(ssh->ChannelReceiveUntilMatch(ch, kept, cs, true, nullptr));
    // A scheme in front of the host name is accepted; the port still comes from the argument.
    T host("sftp://127.0.0.1");
    ASSERT_TRUE(ssh->Connect(host, server->port(), nullptr)) << lastError(*ssh);
    EXPECT_FALSE(ssh->ChannelIsOpen(ch));
    EXPECT_EQ(text(*ssh, ch), "kept\n");
    ssh->ChannelRelease(ch);
    // After the release the channel number is no longer known, which is -1 and not 0 bytes.
    EXPECT_EQ(ssh->GetReceivedNumBytes(ch), -1);
}

}  // namespace
