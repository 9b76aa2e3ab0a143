// The key-container component of the Windows build: one CryptoAPI key
// container at a time, and RSA keys moved between it and the private-key
// and public-key components.
#pragma once
#ifdef _WIN32

#include <memory>

#include "frame/ClsBase.h"
#include "windows/keys/LegacyKeyContainer.h"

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
    // The private key of a CryptoAPI container named in a provider.
    bool ExportKey(XString& keyName, XString& storageProvider, bool silent, ClsPrivateKey& key);

private:
    ClsKeyContainer();
    // The open container, or null with the reason logged.
    LegacyKeyContainer* opened();

    std::unique_ptr<LegacyKeyContainer> m_container;
    int m_legacyKeySpec = 1;
    bool m_machineKeys = false;
};

#endif
