// The mail manager's hand-over to the queue service and the date
// component's MS-DOS words, through the public wrappers of the Windows
// build: files in the directory a registry value names (written with wine's
// reg.exe), read back by LoadQueuedEmail.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../support/Utf16Text.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvDateTimeU.h"
#include "lumvek/LvDureVozU.h"
#include "lumvek/LvEmailU.h"

namespace {

using lvtest::U16;
using lvtest::utf8;

constexpr const char* kQueueKey = "HKLM\\Software\\Lumvek\\Sendvault";

int reg(const std::string& args) { return std::system(("reg " + args + " >NUL 2>&1").c_str()); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A fresh directory under the temporary folder, emptied and removed at the
// end, and the queue's registry value removed with it when it named it.
class QueueDir {
public:
    QueueDir() {
        char tmp[MAX_PATH];
        GetTempPathA(MAX_PATH, tmp);
        m_path =
            std::string(tmp) + "lvqueue" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~QueueDir() {
        if (m_registered) reg(std::string("delete \"") + kQueueKey + "\" /f");
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA((m_path + "\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do DeleteFileA((m_path + "\\" + found.cFileName).c_str());
            while (FindNextFileA(h, &found));
            FindClose(h);
        }
        RemoveDirectoryA(m_path.c_str());
    }
    const std::string& path() const { return m_path; }
    bool registerInRegistry() {
        m_registered = true;
        return reg(std::string("add \"") + kQueueKey + "\" /v QueueDir /t REG_SZ /d \"" + m_path + "\" /f") == 0;
    }

private:
    std::string m_path;
    bool m_registered = false;
};

std::unique_ptr<LvDureVozU> mailman() {
    std::unique_ptr<LvDureVozU> m(LvDureVozU::createNew());
    m->put_SmtpHost(U16("smtp.example.test"));
    m->put_SmtpPort(587);
    m->put_SmtpUsername(U16("queue-user"));
    m->put_SmtpPassword(U16("queue-secret-pw"));
    m->put_SmtpLoginDomain(U16("CORP"));
    m->put_SmtpAuthMethod(U16("LOGIN"));
    return m;
}

std::unique_ptr<LvEmailU> email(bool withRecipients = true) {
    std::unique_ptr<LvEmailU> e(LvEmailU::createNew());
    e->put_Subject(U16("Queued for later"));
    e->put_From(U16("Alice <alice@example.test>"));
    e->put_Body(U16("The body of a queued message.\r\n"));
    if (withRecipients) {
        e->AddTo(U16("Bob"), U16("bob@example.test"));
        e->AddBcc(U16(""), U16("hidden@example.test"));
    }
    return e;
}

// The value of a header field of the queue block (first occurrence).
std::string field(const std::string& file, const std::string& name) {
    const std::string key = name + ": ";
    const size_t at = file.find(key);
    if (at == std::string::npos) return "<missing>";
    const size_t end = file.find("\r\n", at);
    return file.substr(at + key.size(), end - at - key.size());
}

std::string dir(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }
std::string base(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// The parts of the registry test, one after the other: the queue's value
// is one for the whole machine, so one process uses it at a time.
void radiVWritesWhereTheRegistrySaysAndLoadsBack(QueueDir& queue) {
    auto m = mailman();
    auto e = email();
    // Without the registry value nothing is written.
    reg(std::string("delete \"") + kQueueKey + "\" /f");
    EXPECT_FALSE(m->RadiV(*e));
    EXPECT_NE(utf8(m->lastErrorText()).find("Lumvek Sendvault may not be installed on this computer"),
              std::string::npos);
    EXPECT_EQ(utf8(m->lastRadiVFilename()), "");

    ASSERT_TRUE(queue.registerInRegistry());
    ASSERT_TRUE(m->RadiV(*e)) << utf8(m->lastErrorText());
    const std::string path = utf8(m->lastRadiVFilename());
    EXPECT_EQ(dir(path), queue.path());
    // e_YYYYMMDD_HHMMSS_ then 6 + 3 + 8 hexadecimal digits.
    const std::string name = base(path);
    ASSERT_EQ(name.size(), std::string("e_20261230_031500_").size() + 17 + 4) << name;
    EXPECT_EQ(name.substr(0, 2), "e_");
    EXPECT_EQ(name.substr(name.size() - 4), ".eml");
    const std::string file = readFile(path);
    ASSERT_EQ(file.rfind("x-sendMime: yes\r\n", 0), 0u) << file.substr(0, 200);
    EXPECT_EQ(field(file, "x-from"), "alice@example.test");
    EXPECT_EQ(field(file, "x-bounceAddr"), "alice@example.test");
    EXPECT_EQ(field(file, "x-recipients"), "bob@example.test,hidden@example.test");
    EXPECT_EQ(field(file, "x-ssl"), "no");
    EXPECT_EQ(field(file, "x-SENDVAULT-Version"), "9.5.0.93");
    // Secrets are enciphered; the Bcc address stays out of the message.
    EXPECT_EQ(file.find("queue-secret-pw"), std::string::npos);
    EXPECT_EQ(file.find("smtp.example.test"), std::string::npos);
    EXPECT_NE(field(file, "x-smtpPassword"), "<missing>");
    const size_t messageStart = file.find("\r\n", file.find("x-SENDVAULT-Version")) + 2;
    EXPECT_EQ(file.find("hidden@example.test", messageStart), std::string::npos);
    EXPECT_NE(file.find("Subject: Queued for later", messageStart), std::string::npos);

    // Read back by a fresh component: the email, its Bcc and the settings.
    std::unique_ptr<LvDureVozU> reader(LvDureVozU::createNew());
    std::unique_ptr<LvEmailU> back(reader->LoadQueuedEmail(U16(path.c_str())));
    ASSERT_TRUE(back) << utf8(reader->lastErrorText());
    EXPECT_TRUE(reader->get_LastMethodSuccess());
    EXPECT_EQ(utf8(back->subject()), "Queued for later");
    EXPECT_EQ(utf8(back->getHeaderField(U16("x-smtpPassword"))), "");
    ASSERT_EQ(back->get_NumBcc(), 1);
    EXPECT_EQ(utf8(back->bccAddr(0)), "hidden@example.test");
    EXPECT_EQ(utf8(reader->smtpHost()), "smtp.example.test");
    EXPECT_EQ(reader->get_SmtpPort(), 587);
    EXPECT_EQ(utf8(reader->smtpPassword()), "queue-secret-pw");
    EXPECT_EQ(utf8(reader->smtpUsername()), "queue-user");
    EXPECT_EQ(utf8(reader->smtpLoginDomain()), "CORP");
    EXPECT_EQ(utf8(reader->lastErrorText()).find("queue-secret-pw"), std::string::npos);

    // A missing file gives null.
    std::unique_ptr<LvEmailU> none(reader->LoadQueuedEmail(U16((queue.path() + "\\absent.eml").c_str())));
    EXPECT_FALSE(none);
    EXPECT_FALSE(reader->get_LastMethodSuccess());
    EXPECT_NE(utf8(reader->lastErrorText()).find("Failed to load EML file to create email object."), std::string::npos);
}

TEST(MailQueue, RadiV2LocationsAndFailures) {
    QueueDir queue;
    auto m = mailman();
    auto e = email();
    // A directory written with forward slashes: a generated name inside it,
    // reported with backslashes.
    std::string forward = queue.path();
    for (char& c : forward)
        if (c == '\\') c = '/';
    ASSERT_TRUE(m->RadiV2(*e, U16(forward.c_str()))) << utf8(m->lastErrorText());
    const std::string generated = utf8(m->lastRadiVFilename());
    EXPECT_EQ(dir(generated), queue.path());
    EXPECT_EQ(base(generated).substr(0, 2), "e_");
    EXPECT_TRUE(exists(generated));
    // A file that does not exist yet in an existing directory: that file.
    const std::string exact = queue.path() + "\\chosen.eml";
    ASSERT_TRUE(m->RadiV2(*e, U16(exact.c_str())));
    EXPECT_EQ(utf8(m->lastRadiVFilename()), exact);
    EXPECT_EQ(field(readFile(exact), "x-sendMime"), "yes");

    // No recipients: nothing written, the last file name kept.
    auto lonely = email(false);
    EXPECT_FALSE(m->RadiV2(*lonely, U16(queue.path().c_str())));
    EXPECT_NE(utf8(m->lastErrorText()).find("The email has no TO, CC, or BCC recipients.."), std::string::npos);
    EXPECT_EQ(utf8(m->lastRadiVFilename()), exact);

    // An empty location does not fall back to the registry.
    EXPECT_FALSE(m->RadiV2(*e, U16("")));
    EXPECT_NE(utf8(m->lastErrorText()).find("Failed to write EML file."), std::string::npos);
}

void tlsChoiceAndMimeHandOver() {
    auto m = mailman();
    m->put_SmtpSsl(true);
    m->put_StartTLS(true);
    const char* mime = "From: a@example.test\r\nTo: b@example.test\r\nSubject: raw\r\n\r\nraw body\r\n";
    ASSERT_TRUE(m->SendMimeQ(U16("a@example.test"), U16("b@example.test, c@example.test"), U16(mime)));
    std::string file = readFile(utf8(m->lastRadiVFilename()));
    EXPECT_EQ(field(file, "x-ssl"), "no");
    EXPECT_EQ(field(file, "x-startTls"), "yes");
    EXPECT_FALSE(m->get_SmtpSsl());
    EXPECT_EQ(field(file, "x-from"), "a@example.test");
    EXPECT_EQ(field(file, "x-bounceAddr"), "a@example.test");
    EXPECT_EQ(field(file, "x-recipients"), "b@example.test, c@example.test");
    // The MIME follows the last queue field unchanged.
    const std::string version = "x-SENDVAULT-Version: 9.5.0.93\r\n";
    ASSERT_NE(file.find(version), std::string::npos);
    EXPECT_EQ(file.substr(file.find(version) + version.size()), mime);

    // On port 465 implicit TLS wins.
    m->put_SmtpPort(465);
    m->put_SmtpSsl(true);
    m->put_StartTLS(true);
    LvByteData bytes;
    bytes.append2(mime, static_cast<unsigned long>(strlen(mime)));
    ASSERT_TRUE(m->SendMimeBytesQ(U16("a@example.test"), U16("b@example.test"), bytes));
    file = readFile(utf8(m->lastRadiVFilename()));
    EXPECT_EQ(field(file, "x-ssl"), "yes");
    EXPECT_EQ(field(file, "x-startTls"), "no");
    EXPECT_FALSE(m->get_StartTLS());
}

void sendEmailQueuesWithTheRadiVOption(const QueueDir& queue) {
    auto m = mailman();
    // A server that cannot be reached: only the queue can make this succeed.
    m->put_SmtpHost(U16("127.0.0.1"));
    m->put_SmtpPort(1);
    m->put_UncommonOptions(U16("SomethingElse,radiv"));
    auto e = email();
    ASSERT_TRUE(m->SendEmail(*e)) << utf8(m->lastErrorText());
    const std::string path = utf8(m->lastRadiVFilename());
    EXPECT_EQ(dir(path), queue.path());
    EXPECT_EQ(field(readFile(path), "x-recipients"), "bob@example.test,hidden@example.test");
    EXPECT_FALSE(m->get_IsSmtpConnected());

    // RadiV's own text for an email without recipients.
    auto lonely = email(false);
    EXPECT_FALSE(m->RadiV(*lonely));
    const std::string err = utf8(m->lastErrorText());
    EXPECT_NE(err.find("The email has no TO, CC, or BCC recipients."), std::string::npos);
    EXPECT_EQ(err.find("recipients.."), std::string::npos);
}

TEST(MailQueue, HandOverThroughTheRegistryValue) {
    QueueDir queue;
    radiVWritesWhereTheRegistrySaysAndLoadsBack(queue);
    tlsChoiceAndMimeHandOver();
    sendEmailQueuesWithTheRadiVOption(queue);
}

// The DOS members forward to the component: a round trip of the packed
// words, the 2037 limit and the current time for an invalid date word.
TEST(DosDateMembers, PackUnpackAndLimits) {
    std::unique_ptr<LvDateTimeU> dt(LvDateTimeU::createNew());
    const uint32_t words = static_cast<uint32_t>((44 << 9) | (3 << 5) | 5) << 16 | ((13 << 11) | (7 << 5) | 4);
    ASSERT_TRUE(dt->SetFromDosDate(false, words));
    EXPECT_EQ(utf8(dt->getAsTimestamp(false)), "2024-03-05T13:07:08Z");
    EXPECT_EQ(dt->GetAsDosDate(false), words);
    EXPECT_EQ(static_cast<uint32_t>(dt->GetDosDateHigh(false)), words >> 16);
    EXPECT_EQ(static_cast<uint32_t>(dt->GetDosDateLow(false)), words & 0xFFFF);
    ASSERT_TRUE(dt->SetFromDosDate2(false, static_cast<int>(words >> 16), static_cast<int>(words & 0xFFFF)));
    EXPECT_EQ(dt->GetAsDosDate(false), words);

    ASSERT_TRUE(dt->SetFromTimestamp(U16("2040-12-31T12:00:00Z")));
    EXPECT_EQ(dt->GetDosDateHigh(false) >> 9, 2037 - 1980);

    ASSERT_TRUE(dt->SetFromDosDate2(false, 0, 0));
    EXPECT_LE(std::llabs(dt->GetAsUnixTime64(false) - static_cast<long long>(std::time(nullptr))), 5);
}

}  // namespace
#endif
