// The key-container component of the Windows build: one CryptoAPI key
// container at a time, and RSA keys moved between it and the private-key
// and public-key components.
#pragma once
#ifdef _WIN32

#include <map>
#include <memory>
#include <string>

#include "frame/ClsBase.h"
#include "windows/keys/KeyContainerInfo.h"
#include "windows/keys/LegacyKeyContainer.h"

class ClsJsonObject;
class ClsPrivateKey;
class ClsPublicKey;
class XString;

class ClsKeyContainer : public ClsBase {
public:
    static constexpr int kClassNumber = 160;

    static ClsKeyContainer* createNewCls();
    ~ClsKeyContainer() override;

    // ---- Public members ----
    void get_ContainerName(XString& out);
    bool get_IsOpen();
    bool get_IsMachineKeyset();
    // 1 the key-exchange key, 2 the signature key; other values are ignored.
    int get_LegacyKeySpec();
    void put_LegacyKeySpec(int which);
    bool get_MachineKeys();
    void put_MachineKeys(bool machine);

    bool CreateContainer(XString& name, bool machineKeyset);
    bool OpenContainer(XString& name, bool needPrivateKeyAccess, bool machineKeyset);
    void CloseContainer();
    bool DeleteContainer();
    bool GenerateKeyPair(bool keyExchangePair, int keyLengthInBits);
    ClsPrivateKey* GetPrivateKey(bool keyExchangePair);
    ClsPublicKey* GetPublicKey(bool keyExchangePair);
    bool ImportPrivateKey(ClsPrivateKey& key, bool keyExchangePair);
    bool ImportPublicKey(ClsPublicKey& key, bool keyExchangePair);
    // Not offered: always false.
    bool DeleteKey(XString& name, XString& storageProvider);
    // Four random 32-bit values as "{8-4-4-4-12}" lower-case hex.
    bool GenerateUuid(XString& out);
    // The private key of a key named in a CNG storage provider, or of a
    // CryptoAPI container named in a provider.
    bool ExportKey(XString& keyName, XString& storageProvider, bool silent, ClsPrivateKey& key);
    // A private key stored under the name in a CNG storage provider.
    bool ImportKey(XString& keyName, XString& storageProvider, bool overwrite, bool allowExport, ClsPrivateKey& key);

    // Lists the keys of every CNG storage provider and (unless "PreferCNG")
    // the containers of every CryptoAPI provider, each name once; what
    // GetNumContainers and GetNthContainerName read.
    bool FetchContainerNames(bool machineKeyset);
    int GetNumContainers(bool machineKeyset);
    bool GetNthContainerName(bool machineKeyset, int index, XString& out);
    // {"cng": [names], "legacy": [names]}.
    bool GetStorageProviders(ClsJsonObject& json);
    // {"storageProvider": name, "key": [{"name", "machineKey", "algId" or
    // "provType"}]}.
    bool GetKeys(XString& storageProvider, ClsJsonObject& json);

private:
    ClsKeyContainer();
    // The open container, or null with the reason logged.
    LegacyKeyContainer* opened();
    enum class ProviderKind { kUnknown, kCng, kLegacy };
    // The storage-provider kinds, filled on first use.
    void fillProviderKinds();
    // kUnknown with "Storage provider does not exist." logged.
    ProviderKind providerKind(XString& storageProvider);
    bool preferCng();
    KeyContainerList& containerList(bool machineKeyset) { return machineKeyset ? m_machineList : m_userList; }

    std::unique_ptr<LegacyKeyContainer> m_container;
    int m_legacyKeySpec = 1;
    bool m_machineKeys = false;
    std::map<std::string, ProviderKind> m_providerKinds;
    bool m_providerKindsFilled = false;
    KeyContainerList m_machineList;
    KeyContainerList m_userList;
};

#endif
