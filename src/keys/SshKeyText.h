// The text forms of SSH keys that are not PEM blocks: the OpenSSH public
// key line, RFC 4716 public keys and PuTTY's private key files.
#pragma once

class LogBase;
class StringBuffer;
class XString;
class _lvPublicKey;

class SshKeyText {
public:
    virtual ~SshKeyText() {}

    // Whether the text is one of those forms (judged by its first line).
    static bool looksLikeSshText(const StringBuffer& text);
    static bool load(_lvPublicKey& key, const StringBuffer& text, XString& password, LogBase& log);

    // "ssh-rsa AAAA... comment".
    static bool loadOpenSshPublicLine(_lvPublicKey& key, const StringBuffer& text, LogBase& log);
    static bool loadRfc4716(_lvPublicKey& key, const StringBuffer& text, LogBase& log);
    // PuTTY-User-Key-File-2 and -3, unencrypted or aes256-cbc (version 3
    // keys with Argon2 are refused with a logged reason).
    static bool loadPutty(_lvPublicKey& key, const StringBuffer& text, XString& password, LogBase& log);
};
