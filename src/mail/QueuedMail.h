// Queued-mail files: a header block of the sending settings, ended by the
// "x-SENDVAULT-Version" field, then the message byte for byte. The secret
// values are enciphered under a process-wide passphrase: AES-128-CBC, the
// key the MD5 of the passphrase, a zero IV, the text padded twice (PKCS #7,
// then the cipher's own full block). That only obscures them: anyone with
// the passphrase, whose default every copy of the library shares, reads
// them back.
#pragma once

class LogBase;
class StringBuffer;

class SendVault {
public:
    static constexpr const char* kVersionField = "x-SENDVAULT-Version";
    static constexpr const char* kVersion = "9.5.0.93";

    // The passphrase every writer and reader of the process uses.
    static void setPassphrase(const char* passphrase);
    // The text becomes the base64 of its cipher text; empty stays empty.
    static bool sendvaultEncryptString(StringBuffer& text, LogBase& log);
    // The base64 cipher text becomes its text. False, with the text
    // emptied and the reason logged, when the value is not base64 or does
    // not decipher under the passphrase (a file from another passphrase).
    static bool sendvaultDecryptString(StringBuffer& text, LogBase& log);

    // Where the queue service picks files up: a reader the Windows build
    // registers when the library loads (the service's registry value).
    using QueueDirReader = bool (*)(StringBuffer& dir, LogBase& log);
    static void registerQueueDirReader(QueueDirReader reader);
    // False, with dir empty, when no reader is registered or it finds none.
    static bool readQueueDir(StringBuffer& dir, LogBase& log);
};
