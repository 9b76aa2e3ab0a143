// Real delivery reports: exim, started on a loopback port from a private
// config, bounces mail to an unknown user and to a full maildir and warns of
// a deferred one; each report, as delivered to the sender's maildir, is
// classified, and python3-flufl.bounce must find the same addresses; the
// email's report readers must find the fields python's email package reads.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ComponentHolders.h"
#include "MailPeers.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "mail/ClsBounce.h"
#include "util/ClsStringArray.h"

using mailtest::Held;
using mailtest::Xs;
using tlstest::Peer;

namespace {

// exim with three local users: sender (the reports land in its maildir),
// full (a 1K quota that fails at once) and slow (always deferred).
class EximBouncer {
public:
    EximBouncer() {
        const std::string t = m_dir.path();
        runTool("chmod 755 '" + t + "'; mkdir -p '" + t + "/spool' '" + t + "/log' '" + t +
                "/maildir'; chown -R Debian-exim:Debian-exim '" + t + "/spool' '" + t + "/log' '" + t + "/maildir'");
        m_dir.write("exim.conf",
                    "primary_hostname = mx.test\nqualify_domain = mx.test\ndomainlist local_domains = mx.test\n"
                    "spool_directory = " +
                        t + "/spool\nlog_file_path = " + t + "/log/%slog\npid_file_path = " + t +
                        "/exim.pid\nexim_user = Debian-exim\nexim_group = Debian-exim\nnever_users =\n"
                        "local_interfaces = 127.0.0.1\nhost_lookup =\nrfc1413_hosts =\ndelay_warning = 1s\n"
                        "acl_smtp_rcpt = acl_rcpt\nbegin acl\nacl_rcpt:\n  accept\n"
                        "begin routers\nslow:\n  driver = redirect\n  local_parts = slow\n  allow_defer\n"
                        "  data = :defer: mailbox temporarily unavailable\n"
                        "users:\n  driver = accept\n  domains = +local_domains\n  local_parts = sender : full\n"
                        "  transport = box\n"
                        "begin transports\nbox:\n  driver = appendfile\n  directory = " +
                        t +
                        "/maildir/$local_part_data\n  maildir_format\n  create_directory\n"
                        "  user = Debian-exim\n  group = Debian-exim\n  mode = 0644\n"
                        "  quota = ${if eq{$local_part}{full}{1K}{0}}\n"
                        "begin retry\n* quota\n* * F,1h,10m\n");
        m_peer.reset(new Peer(
            "unshare --fork --pid --kill-child sh -c \"exim4 -C " + t + "/exim.conf -bdf -oX PORT & wait\"", false));
        for (int i = 0; i < 200 && !tlstest::canConnect(m_peer->port()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int port() const { return m_peer->port(); }
    std::string path() const { return m_dir.path(); }
    std::string mainLog() const { return m_dir.read("log/mainlog"); }
    // A queue run: exim retries the deferred message and, once it is older
    // than delay_warning, sends the warning.
    void runQueue() const { runTool("exim4 -C '" + m_dir.path() + "/exim.conf' -qff 2>&1"); }
    // The paths of the reports in the sender's maildir whose text holds
    // marker, waiting (bounded, 60 s) until there is one; each wait step
    // runs the queue.
    std::string reportFor(const std::string& marker) const {
        for (int i = 0; i < 120; ++i) {
            const std::string name =
                runTool("grep -l -F '" + marker + "' '" + m_dir.path() + "'/maildir/sender/new/* 2>/dev/null | head -1")
                    .out;
            if (!name.empty()) return name.substr(0, name.find('\n'));
            runQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return "";
    }

private:
    TempDir m_dir;
    std::unique_ptr<Peer> m_peer;
};

TEST(BouncePeers, EximReportsAgreeWithFluflBounce) {
    if (runTool("test -x /usr/sbin/exim4").status != 0) GTEST_SKIP() << "exim4-daemon-light is not installed";
    EximBouncer exim;
    const std::string sent = runPython(
        "import smtplib\nfor rcpt in ['nouser@mx.test', 'full@mx.test', 'slow@mx.test']:\n"
        "    s = smtplib.SMTP('127.0.0.1', " +
        std::to_string(exim.port()) +
        ", timeout=60)\n"
        "    s.sendmail('sender@mx.test', [rcpt], 'From: sender@mx.test\\r\\nTo: ' + rcpt +"
        " '\\r\\nSubject: hello\\r\\n\\r\\n' + '" +
        std::string(60, 'x') + "\\r\\n' * 40)\n    s.quit()\nprint('sent')\n");
    ASSERT_NE(sent.find("sent"), std::string::npos) << sent << exim.mainLog();

    struct Case {
        const char* marker;  // in the report's text
        int type;
        const char* address;
    } cases[] = {
        {"Final-Recipient: rfc822;nouser@mx.test", 1, "nouser@mx.test"},
        {"Final-Recipient: rfc822;full@mx.test", 2, "full@mx.test"},
        {"Final-Recipient: rfc822;slow@mx.test", 7, "slow@mx.test"},
    };
    for (const Case& c : cases) {
        const std::string path = exim.reportFor(c.marker);
        ASSERT_FALSE(path.empty()) << c.marker << "\n" << exim.mainLog();
        std::unique_ptr<ClsBounce, void (*)(ClsBounce*)> b(ClsBounce::createNewCls(),
                                                           [](ClsBounce* p) { p->deleteSelf(); });
        Xs p(path);
        ASSERT_TRUE(b->ExamineEml(p));
        XString address;
        b->get_BounceAddress(address);
        EXPECT_EQ(b->get_BounceType(), c.type) << c.marker;
        EXPECT_EQ(std::string(address.getUtf8()), c.address) << c.marker;

        // flufl.bounce reports permanent failures only; where it finds an
        // address it must be ours.
        const std::string flufl = runPython(
            "import email\nfrom flufl.bounce import scan_message\n"
            "m = email.message_from_binary_file(open('" +
            path + "', 'rb'))\nprint(','.join(sorted(a.decode() for a in scan_message(m))))\n");
        const std::string found = flufl.substr(0, flufl.find('\n'));
        if (c.type == 7)
            EXPECT_EQ(found, "") << c.marker;
        else
            EXPECT_EQ(found, c.address) << c.marker << ": " << flufl;

        // The email's report readers give the per-recipient fields python's
        // email package finds in the message/delivery-status part.
        const std::string fields =
            runPython("import email\nm = email.message_from_binary_file(open('" + path +
                      "', 'rb'))\nds = next(p for p in m.walk() if p.get_content_type() == 'message/delivery-status')\n"
                      "r = ds.get_payload()[1]\nprint(r['Action'].strip() + '|' + r['Status'].strip() + '|' + "
                      "r['Final-Recipient'].split(';', 1)[1].strip())\n");
        Held<ClsEmail> report(ClsEmail::createNewCls());
        ASSERT_TRUE(report->LoadEml(p));
        std::string ours;
        for (const char* name : {"Action", "Status"}) {
            Xs field(name);
            XString value;
            EXPECT_TRUE(report->GetDeliveryStatusInfo(field, value)) << name;
            ours += std::string(value.getUtf8()) + "|";
        }
        Held<ClsStringArray> recipients(report->GetDsnFinalRecipients());
        ASSERT_TRUE(recipients);
        ASSERT_EQ(recipients->get_Count(), 1) << c.marker;
        ours += recipients->getStringUtf8(0);
        EXPECT_EQ(ours, fields.substr(0, fields.find('\n'))) << c.marker;
        EXPECT_EQ(std::string(recipients->getStringUtf8(0)), c.address);
    }
}

}  // namespace
