#include "windows/keys/ClsKeyContainer.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/LumvekRand.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"

ClsKeyContainer* ClsKeyContainer::createNewCls() { return new (std::nothrow) ClsKeyContainer(); }

ClsKeyContainer::ClsKeyContainer() { setClassNumber(kClassNumber); }

ClsKeyContainer::~ClsKeyContainer() {}

LegacyKeyContainer* ClsKeyContainer::opened() {
    if (!m_container) m_log.LogError("No key container previously opened.");
    return m_container.get();
}

void ClsKeyContainer::get_ContainerName(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (m_container) out.appendUtf8(m_container->name());
}

bool ClsKeyContainer::get_IsOpen() {
    CritSecExitor cs(this);
    return m_container != nullptr;
}

bool ClsKeyContainer::get_IsMachineKeyset() {
    CritSecExitor cs(this);
    return m_container && m_container->machineKeySet();
}

int ClsKeyContainer::get_LegacyKeySpec() {
    CritSecExitor cs(this);
    return m_legacyKeySpec;
}

void ClsKeyContainer::put_LegacyKeySpec(int which) {
    CritSecExitor cs(this);
    if (which == 1 || which == 2) m_legacyKeySpec = which;
}

bool ClsKeyContainer::get_MachineKeys() {
    CritSecExitor cs(this);
    return m_machineKeys;
}

void ClsKeyContainer::put_MachineKeys(bool machine) {
    CritSecExitor cs(this);
    m_machineKeys = machine;
}

bool ClsKeyContainer::CreateContainer(XString& name, bool machineKeyset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateContainer");
    m_log.LogDataX("containerName", name);
    m_log.LogDataLong("machineKeyset", machineKeyset);
    m_container.reset();
    m_container.reset(LegacyKeyContainer::create(name, machineKeyset, m_log));
    logSuccessFailure(m_container != nullptr);
    return m_container != nullptr;
}

bool ClsKeyContainer::OpenContainer(XString& name, bool needPrivateKeyAccess, bool machineKeyset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenContainer");
    m_container.reset();
    m_container.reset(LegacyKeyContainer::open(name, needPrivateKeyAccess, machineKeyset, m_log));
    logSuccessFailure(m_container != nullptr);
    return m_container != nullptr;
}

void ClsKeyContainer::CloseContainer() {
    CritSecExitor cs(this);
    m_container.reset();
}

bool ClsKeyContainer::DeleteContainer() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteContainer");
    LegacyKeyContainer* c = opened();
    XString name;
    if (c) name.appendUtf8(c->name());
    const bool ok = c && LegacyKeyContainer::deleteKeySet(name, c->machineKeySet(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsKeyContainer::GenerateKeyPair(bool keyExchangePair, int keyLengthInBits) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenerateKeyPair");
    LegacyKeyContainer* c = opened();
    const bool ok = c && (keyExchangePair ? c->generateKeyExchangePair(keyLengthInBits, m_log)
                                          : c->generateSignaturePair(keyLengthInBits, m_log));
    logSuccessFailure(ok);
    return ok;
}

ClsPrivateKey* ClsKeyContainer::GetPrivateKey(bool keyExchangePair) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPrivateKey");
    LegacyKeyContainer* c = opened();
    DataBuffer der;
    bool cannotExport = false;
    ClsPrivateKey* key = nullptr;
    if (c && c->exportPrivateKeyDer(keyExchangePair, der, cannotExport, m_log)) {
        key = ClsPrivateKey::createNewCls();
        if (key && !key->loadAnyDer(der, m_log)) {
            key->deleteSelf();
            key = nullptr;
        }
    }
    logSuccessFailure(key != nullptr);
    return key;
}

ClsPublicKey* ClsKeyContainer::GetPublicKey(bool keyExchangePair) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPublicKey");
    LegacyKeyContainer* c = opened();
    DataBuffer der;
    ClsPublicKey* key = nullptr;
    if (c && c->exportPublicKeyDer(keyExchangePair, der, m_log)) {
        key = ClsPublicKey::createNewCls();
        if (key && !key->loadAnyDer(der, m_log)) {
            key->deleteSelf();
            key = nullptr;
        }
    }
    logSuccessFailure(key != nullptr);
    return key;
}

bool ClsKeyContainer::ImportPrivateKey(ClsPrivateKey& key, bool keyExchangePair) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ImportPrivateKey");
    LegacyKeyContainer* c = opened();
    XString xml;
    xml.setSecureX(true);
    const bool ok = c && key.getXml(xml.getUtf8Sb_rw(), m_log) && c->importPrivateKeyXml(keyExchangePair, xml, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsKeyContainer::ImportPublicKey(ClsPublicKey& key, bool keyExchangePair) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ImportPublicKey");
    LegacyKeyContainer* c = opened();
    XString xml;
    const bool ok = c && key.getXml(xml.getUtf8Sb_rw(), m_log) && c->importPublicKeyXml(keyExchangePair, xml, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsKeyContainer::DeleteKey(XString&, XString&) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteKey");
    logSuccessFailure(false);
    return false;
}

bool ClsKeyContainer::GenerateUuid(XString& out) {
    LogContextExitor ctx(*this, "GenerateUuid");
    unsigned char b[16];
    LumvekRand::randomBytes(16, b);
    static const char digits[] = "0123456789abcdef";
    StringBuffer text;
    text.appendChar('{');
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.appendChar('-');
        text.appendChar(digits[b[i] >> 4]);
        text.appendChar(digits[b[i] & 15]);
    }
    text.appendChar('}');
    out.clear();
    out.appendUtf8(text.getString());
    return true;
}

bool ClsKeyContainer::ExportKey(XString& keyName, XString& storageProvider, bool silent, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportKey");
    DataBuffer der;
    const bool ok = legacyExportPrivateKey(keyName.getUtf8(), storageProvider.getUtf8(), m_legacyKeySpec == 1,
                                           m_machineKeys, silent, der, m_log) &&
                    key.loadAnyDer(der, m_log);
    logSuccessFailure(ok);
    return ok;
}
