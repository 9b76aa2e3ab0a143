#include "windows/keys/ClsKeyContainer.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/LumvekRand.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"
#include "windows/keys/CngKeys.h"
#include "windows/keys/LegacyProviders.h"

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

bool ClsKeyContainer::preferCng() { return m_log.m_uncommonOptions.containsSubstringNoCase("PreferCNG"); }

void ClsKeyContainer::fillProviderKinds() {
    if (m_providerKindsFilled) return;
    m_providerKindsFilled = true;
    std::vector<std::string> cng, legacy;
    cngListStorageProviders(cng, m_log);
    if (!preferCng()) msLegacyProviders(legacy, m_log);
    for (const std::string& name : cng) m_providerKinds[name] = ProviderKind::kCng;
    for (const std::string& name : legacy) m_providerKinds[name] = ProviderKind::kLegacy;
}

ClsKeyContainer::ProviderKind ClsKeyContainer::providerKind(XString& storageProvider) {
    LogContextExitor ctx(*this, "isCngStorageProvider");
    m_log.LogDataX("storageProvider", storageProvider);
    fillProviderKinds();
    const auto it = m_providerKinds.find(storageProvider.getUtf8());
    if (it == m_providerKinds.end()) {
        m_log.LogError("Storage provider does not exist.");
        return ProviderKind::kUnknown;
    }
    m_log.LogData("storageProviderType", it->second == ProviderKind::kCng ? "CNG" : "legacy");
    return it->second;
}

bool ClsKeyContainer::ExportKey(XString& keyName, XString& storageProvider, bool silent, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportKey");
    DataBuffer der;
    der.setSecure(true);
    bool ok;
    if (providerKind(storageProvider) == ProviderKind::kCng) {
        // The key travels encrypted from the provider to the key object
        // under a password that lives only for this call.
        XString password;
        password.setSecureX(true);
        bool nonExportable = false;
        ok =
            LumvekRand::randomEncoded(24, "hex", password.getUtf8Sb_rw()) &&
            cngExportPrivateKey(keyName, storageProvider, m_machineKeys, silent, password, der, nonExportable, m_log) &&
            key.loadPkcs8Encrypted(der, password, m_log);
        password.secureClear();
    } else {
        ok = legacyExportPrivateKey(keyName.getUtf8(), storageProvider.getUtf8(), m_legacyKeySpec == 1, m_machineKeys,
                                    silent, der, m_log) &&
             key.loadAnyDer(der, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsKeyContainer::ImportKey(XString& keyName, XString& storageProvider, bool overwrite, bool allowExport,
                                ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ImportKey");
    bool ok = false;
    if (providerKind(storageProvider) != ProviderKind::kCng) {
        m_log.LogError(
            "Importing keys is not possible because this Windows OS does not support Microsoft CNG (Cryptographic "
            "Next Generation)");
    } else {
        DataBuffer pkcs8;
        pkcs8.setSecure(true);
        ok = key.getPkcs8(pkcs8, m_log) &&
             cngImportPrivateKey(keyName, storageProvider, m_machineKeys, true, overwrite, allowExport, pkcs8, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsKeyContainer::FetchContainerNames(bool machineKeyset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchContainerNames");
    m_log.LogDataLong("machineKeyset", machineKeyset);
    KeyContainerList& list = containerList(machineKeyset);
    list.clear();
    SeenContainerNames seen;
    std::vector<std::string> cng;
    const bool cngListed = cngListStorageProviders(cng, m_log);
    for (const std::string& provider : cng) {
        XString name;
        name.appendUtf8(provider.c_str());
        cngAddKeyContainerNames(name, seen, list, m_log);
    }
    bool ok = cngListed;
    if (!preferCng()) {
        std::vector<std::string> legacy;
        ok = msLegacyProviders(legacy, m_log);
        for (const std::string& provider : legacy)
            legacyAddContainerNames(provider.c_str(), machineKeyset, seen, list, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

int ClsKeyContainer::GetNumContainers(bool machineKeyset) {
    CritSecExitor cs(this);
    return static_cast<int>(containerList(machineKeyset).size());
}

bool ClsKeyContainer::GetNthContainerName(bool machineKeyset, int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetNthContainerName");
    out.clear();
    const KeyContainerList& list = containerList(machineKeyset);
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return false;
    out.appendUtf8(list[static_cast<size_t>(index)]->containerName.c_str());
    return true;
}

namespace {

void writeNames(ClsJsonObject& json, const char* array, const std::vector<std::string>& names, LogBase& log) {
    for (size_t i = 0; i < names.size(); ++i) {
        StringBuffer path;
        path.append(array);
        path.appendChar('[');
        path.append(static_cast<int>(i));
        path.appendChar(']');
        json.updateString(path.getString(), names[i].c_str(), log);
    }
}

}  // namespace

bool ClsKeyContainer::GetStorageProviders(ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetStorageProviders");
    json.clear(m_log);
    std::vector<std::string> cng;
    cngListStorageProviders(cng, m_log);
    writeNames(json, "cng", cng, m_log);
    if (!preferCng()) {
        std::vector<std::string> legacy;
        msLegacyProviders(legacy, m_log);
        writeNames(json, "legacy", legacy, m_log);
    }
    return true;
}

bool ClsKeyContainer::GetKeys(XString& storageProvider, ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetKeys");
    json.clear(m_log);
    const ProviderKind kind = providerKind(storageProvider);
    if (kind == ProviderKind::kUnknown) {
        logSuccessFailure(false);
        return false;
    }
    const bool isCng = kind == ProviderKind::kCng;
    SeenContainerNames seen;
    KeyContainerList keys;
    if (isCng)
        cngAddKeyContainerNames(storageProvider, seen, keys, m_log);
    else
        legacyAddContainerNames(storageProvider.getUtf8(), m_machineKeys, seen, keys, m_log);
    json.updateString("storageProvider", storageProvider.getUtf8(), m_log);
    for (size_t i = 0; i < keys.size(); ++i) {
        const _lvKeyContainerInfo& k = *keys[i];
        StringBuffer path;
        path.append("key[");
        path.append(static_cast<int>(i));
        path.append("].");
        const std::string prefix = path.getString();
        json.updateString((prefix + "name").c_str(), k.containerName.c_str(), m_log);
        json.updateBool((prefix + "machineKey").c_str(), isCng ? k.machineKeyset : m_machineKeys, m_log);
        if (isCng)
            json.updateString((prefix + "algId").c_str(), k.algId.c_str(), m_log);
        else
            json.updateString((prefix + "provType").c_str(), legacyProviderTypeName(k.providerType), m_log);
    }
    logSuccessFailure(true);
    return true;
}
