// Bytes carried in an element's content: line-broken base64, optionally
// raw-deflated and encrypted under a password (AES-128-CBC, zero IV, PKCS#7
// padding, the key being the MD5 digest of the password), and RFC 2047
// encoded words.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/XString.h"
#include "crypto/_lvCrypt.h"
#include "crypto/_lvSymSettings.h"
#include "platform/FileSys.h"
#include "text/ContentCoding.h"
#include "xml/ClsXmlMember.h"
#include "platform/CodecServices.h"

namespace {

constexpr int kAes = 2;
// Element content inflates under the cap every decoder into memory has: a
// few kilobytes of content may not expand without bound.
constexpr uint64_t kMemoryCap = 0;

// AES-128-CBC with a zero IV and PKCS#7 padding, keyed by MD5(password).
bool passwordCipher(bool encrypt, const char* password, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    _lvSymSettings settings;
    settings.m_cipherMode = _lvSymSettings::kModeCbc;
    settings.m_paddingScheme = _lvSymSettings::kPadPkcs7;
    settings.setKeyLength(128, kAes);
    settings.setKeyByNullTerminated(password ? password : "");
    _lvCrypt* crypt = _lvCrypt::createNewCrypt(kAes);
    if (!crypt) return false;
    const bool ok = encrypt ? crypt->encryptAll(settings, in, out, log) : crypt->decryptAll(settings, in, out, log);
    delete crypt;
    return ok;
}

// Line-broken base64: CRLF after every 76 characters and at the end.
bool toContentBase64(const DataBuffer& bytes, StringBuffer& out) {
    ContentCoding coding;
    return coding.encodeBase64(bytes.getData2(), bytes.getSize(), out);
}

bool decodeStoredBase64(const char* text, unsigned n, DataBuffer& out) {
    return ContentCoding::decodeBase64ToDb(text, n, out);
}

// Appends the raw bytes of each "=?charset?X?text?=" word of text, and the
// text between words unless it is only spaces and tabs.
bool decodeEncodedWords(const char* text, DataBuffer& out) {
    auto appendBetween = [&out](const char* from, const char* to) {
        if (from >= to || strspn(from, " \t") >= static_cast<size_t>(to - from)) return true;
        return out.append(from, static_cast<uint32_t>(to - from));
    };
    const char* p = text;
    for (;;) {
        const char* start = strstr(p, "=?");
        const char* charsetEnd = start ? strchr(start + 2, '?') : nullptr;
        const char* dataStart = charsetEnd && charsetEnd[1] && charsetEnd[2] == '?' ? charsetEnd + 3 : nullptr;
        const char* end = dataStart ? strstr(dataStart, "?=") : nullptr;
        if (!end) return out.append(p, static_cast<uint32_t>(strlen(p)));
        if (!appendBetween(p, start)) return false;
        const unsigned n = static_cast<unsigned>(end - dataStart);
        const bool base64 = charsetEnd[1] == 'B' || charsetEnd[1] == 'b';
        DataBuffer word;
        if (base64) {
            bool ok = true;
            unsigned len = 0;
            char* bytes = ContentCoding::decodeBase64_2(dataStart, n, &len, ok);
            if (!ok) return false;
            if (bytes) word.append(bytes, len);
            delete[] bytes;
        } else if (n) {
            unsigned len = 0;
            char* bytes = ContentCoding::Q_Decode(dataStart, n, &len);
            if (bytes) word.append(bytes, len);
            delete[] bytes;
        }
        if (!out.append(word)) return false;
        p = end + 2;
    }
}

}  // namespace

// ---- Binary content ------------------------------------------------------------------

bool ClsXml::setBinaryContent(const DataBuffer& bytes, bool zip, bool encrypt, const char* password, LogBase& log) {
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return false;
    // A failed deflate fails the member: storing part of the bytes would
    // lose the rest without a word.
    DataBuffer deflated, encrypted;
    const DataBuffer* data = &bytes;
    if (zip) {
        if (!lvcodec::deflate(false, bytes, 6, deflated, log)) return false;
        data = &deflated;
    }
    if (encrypt) {
        // A failing cipher still leaves what it produced as the content.
        passwordCipher(true, password, *data, encrypted, log);
        data = &encrypted;
    }
    StringBuffer text;
    if (!toContentBase64(*data, text)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->setTnContentUtf8(text.getString());
}

bool ClsXml::getBinaryContent(bool unzip, bool decrypt, const char* password, DataBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    out.clear();
    if (!assert_m_tree(log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    if (!m_tree->hasContent()) return true;
    if (!decodeStoredBase64(m_tree->getContentPtr(), m_tree->getContentSize(), out)) return false;
    if (decrypt) {
        DataBuffer plain;
        passwordCipher(false, password, out, plain, log);
        out.clear();
        out.append(plain);
    }
    if (unzip) {
        // Corrupt or truncated compressed data fails, leaving what inflated.
        DataBuffer inflated;
        const bool ok = lvcodec::inflate(false, out, kMemoryCap, inflated, log);
        out.clear();
        out.append(inflated);
        return ok;
    }
    return true;
}

bool ClsXml::SetBinaryContent(DataBuffer& bytes, bool zip, bool encrypt, XString& password) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetBinaryContent");
    return setBinaryContent(bytes, zip, encrypt, password.getUtf8(), m_log);
}

bool ClsXml::SetBinaryContent2(DataBuffer& bytes, bool zip, bool encrypt, XString& password) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetBinaryContent2");
    const bool ok = setBinaryContent(bytes, zip, encrypt, password.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::SetBinaryContentFromFile(XString& path, bool zip, bool encrypt, XString& password) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetBinaryContentFromFile");
    m_log.LogData("path", path.getUtf8());
    m_log.LogDataLong("zipFlag", zip ? 1 : 0);
    m_log.LogDataLong("encryptFlag", encrypt ? 1 : 0);
    DataBuffer bytes;
    bool ok = DataBufferFile::loadFileX(bytes, path, m_log);
    if (ok) {
        m_log.LogDataLong("numBytes", static_cast<int32_t>(bytes.getSize()));
        ok = setBinaryContent(bytes, zip, encrypt, password.getUtf8(), m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::GetBinaryContent(bool unzip, bool decrypt, XString& password, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetBinaryContent");
    return getBinaryContent(unzip, decrypt, password.getUtf8(), out, m_log);
}

bool ClsXml::SaveBinaryContent(XString& path, bool unzip, bool decrypt, XString& password) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SaveBinaryContent");
    DataBuffer bytes;
    return getBinaryContent(unzip, decrypt, password.getUtf8(), bytes, m_log) &&
           FileSys::writeFileUtf8(path.getUtf8(), bytes, m_log);
}

// ---- Encrypting text content in place --------------------------------------------------

bool ClsXml::EncryptContent(XString& password) {
    return lightMember("EncryptContent", [&] {
        if (!m_tree->hasContent()) return true;
        StringBuffer text;
        m_tree->copyDecodeContent(text);
        DataBuffer plain, encrypted;
        plain.append(text);
        if (!passwordCipher(true, password.getUtf8(), plain, encrypted, m_log)) return false;
        StringBuffer encoded;
        return toContentBase64(encrypted, encoded) && m_tree->setTnContentUtf8(encoded.getString());
    });
}

bool ClsXml::DecryptContent(XString& password) {
    return lightMember("DecryptContent", [&] {
        if (!m_tree->hasContent()) return true;
        DataBuffer encrypted, plain;
        if (!decodeStoredBase64(m_tree->getContentPtr(), m_tree->getContentSize(), encrypted)) {
            m_log.LogError("Failed to decrypt data, Base64 data is invalid");
            return false;
        }
        if (!passwordCipher(false, password.getUtf8(), encrypted, plain, m_log)) return false;
        return m_tree->setTnContentUtf8Data(plain);
    });
}

// ---- Encoded words ---------------------------------------------------------------------

bool ClsXml::QEncodeContent(XString& charset, DataBuffer& bytes) {
    return lightMember("QEncodeContent", [&] {
        if (bytes.getSize() == 0) return false;
        ContentCoding coding;
        StringBuffer word;
        return coding.qEncodeData2(bytes.getData2(), bytes.getSize(), charset.getUtf8(), word) &&
               m_tree->setTnContentUtf8(word.getString());
    });
}

bool ClsXml::BEncodeContent(XString& charset, DataBuffer& bytes) {
    return lightMember("BEncodeContent", [&] {
        if (bytes.getSize() == 0) return false;
        // The charset goes in as given, even when empty.
        StringBuffer word("=?");
        word.append(charset.getUtf8());
        word.append("?B?");
        if (!ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), word)) return false;
        word.append("?=");
        return m_tree->setTnContentUtf8(word.getString());
    });
}

bool ClsXml::DecodeContent(DataBuffer& out) {
    return lightMember("DecodeContent", [&] {
        if (!m_tree->hasContent()) return true;
        StringBuffer text;
        m_tree->copyDecodeContent(text);
        if (text.containsSubstringNoCase("?Q?") || text.containsSubstringNoCase("?B?"))
            return decodeEncodedWords(text.getString(), out);
        return out.append(text);
    });
}

// ---- Compressed subtrees and content ---------------------------------------------------

namespace {

// Sets the deflated bytes of text as the node's base64 content, CDATA on.
bool setDeflatedContent(TreeNode& node, const StringBuffer& text, LogBase& log) {
    DataBuffer plain, deflated;
    plain.borrowData(const_cast<char*>(text.getString()), text.getSize());
    if (!lvcodec::deflate(false, plain, 6, deflated, log)) return false;
    StringBuffer encoded;
    if (!toContentBase64(deflated, encoded)) return false;
    node.setCdata(true);
    return node.setTnContentUtf8(encoded.getString());
}

// The stored base64 content decoded and inflated.
bool inflateStoredContent(const TreeNode& node, DataBuffer& out, LogBase& log) {
    DataBuffer deflated;
    if (!decodeStoredBase64(node.getContentPtr(), node.getContentSize(), deflated)) {
        log.LogError("Failed to decode base64 data");
        return false;
    }
    return lvcodec::inflate(false, deflated, kMemoryCap, out, log);
}

}  // namespace

bool ClsXml::ZipTree() {
    return lightMember("ZipTree", [&] {
        StringBuffer text;
        // The prolog goes in too when this is the root.
        m_tree->createXML(true, text, 0, 0, false);
        DataBuffer plain, deflated;
        plain.borrowData(const_cast<char*>(text.getString()), text.getSize());
        if (!lvcodec::deflate(false, plain, 6, deflated, m_log)) return false;
        StringBuffer encoded;
        if (!toContentBase64(deflated, encoded)) return false;
        m_tree->removeAllChildren();
        m_tree->setCdata(true);
        return m_tree->setTnContentUtf8(encoded.getString());
    });
}

bool ClsXml::ZipContent() {
    return lightMember("ZipContent", [&] {
        if (!m_tree->hasContent()) return true;
        StringBuffer text;
        m_tree->copyDecodeContent(text);
        if (text.getSize() == 0) return true;
        return setDeflatedContent(*m_tree, text, m_log);
    });
}

bool ClsXml::UnzipContent() {
    return lightMember("UnzipContent", [&] {
        if (!m_tree->hasContent()) return true;
        DataBuffer plain;
        if (!inflateStoredContent(*m_tree, plain, m_log)) return false;
        return m_tree->setTnContentUtf8Data(plain);
    });
}

bool ClsXml::UnzipTree() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UnzipTree");
    if (!assert_m_tree(m_log)) return false;
    DataBuffer xml;
    {
        CritSecExitor doc(m_tree->validTreeInfo());
        if (!m_tree->hasContent() || m_tree->getContentSize() == 0) return true;
        if (!inflateStoredContent(*m_tree, xml, m_log)) return false;
    }
    ClsXml* parsed = createNewCls();
    if (!parsed) return false;
    _clsOwner owner;
    owner.m_p = parsed;
    if (xml.getSize() == 0 || !parsed->loadDb(xml, m_log)) {
        m_log.LogError("Failed to parse unzipped XML");
        return false;
    }
    {
        CritSecExitor doc(m_tree->validTreeInfo());
        TreeNode* root = parsed->m_tree;
        StringBuffer content;
        root->copyDecodeContent(content);
        m_tree->setCdata(root->getCdata());
        m_tree->setTnContentUtf8(content.getString());
    }
    // Each child of the parsed root moves over with its subtree.
    while (parsed->get_NumChildren() > 0) {
        ClsXml* child = parsed->getChild(0);
        if (!child) return false;
        const bool moved = addChildTree(-1, *child, m_log);
        child->deleteSelf();
        if (!moved) return false;
    }
    return true;
}
