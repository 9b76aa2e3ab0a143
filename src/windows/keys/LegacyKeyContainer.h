// One open CryptoAPI key container and its two RSA keys (key exchange and
// signature), moved to and from the library's key forms through the key
// blobs of MsKeyBlob.h. Names are UTF-8 here and ANSI on the system side.
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <wincrypt.h>

#include "core/StringBuffer.h"

class DataBuffer;
class LogBase;
class XString;

class LegacyKeyContainer {
public:
    virtual ~LegacyKeyContainer();
    LegacyKeyContainer(const LegacyKeyContainer&) = delete;
    LegacyKeyContainer& operator=(const LegacyKeyContainer&) = delete;

    // A new container of the default PROV_RSA_FULL provider, or the one of
    // that name that already exists; null on failure.
    static LegacyKeyContainer* create(XString& name, bool machineKeySet, LogBase& log);
    // The container of that name in the first installed provider and
    // provider type that has it; without needPrivateKey a verify context.
    static LegacyKeyContainer* open(XString& name, bool needPrivateKey, bool machineKeySet, LogBase& log);
    static bool deleteKeySet(XString& name, bool machineKeySet, LogBase& log);

    // Exportable pairs of that many bits; the new key replaces the held one.
    bool generateKeyExchangePair(int bits, LogBase& log);
    bool generateSignaturePair(int bits, LogBase& log);
    // Fetches the container's key of that kind.
    bool getUserKey(bool keyExchange, LogBase& log);

    // PKCS#1 DER (the private one in a secure buffer). cannotExport is set
    // when a key exists but the provider would not export it.
    bool exportPrivateKeyDer(bool keyExchange, DataBuffer& der, bool& cannotExport, LogBase& log);
    bool exportPublicKeyDer(bool keyExchange, DataBuffer& der, LogBase& log);
    // An RSA key in the XML form (RSAKeyValue), imported exportable.
    bool importPrivateKeyXml(bool keyExchange, XString& xml, LogBase& log);
    bool importPublicKeyXml(bool keyExchange, XString& xml, LogBase& log);

    HCRYPTPROV provider() const { return m_provider; }
    const char* name() const { return m_name.getString(); }
    bool machineKeySet() const { return m_machineKeySet; }
    bool privateKeyAccess() const { return m_privateKeyAccess; }

private:
    LegacyKeyContainer(HCRYPTPROV provider, XString& name, bool machineKeySet, bool privateKeyAccess);
    HCRYPTKEY& slot(bool keyExchange) { return keyExchange ? m_exchangeKey : m_signatureKey; }
    // Destroys the held key of the kind and holds the new one.
    void hold(bool keyExchange, HCRYPTKEY key);
    bool generate(bool keyExchange, int bits, LogBase& log);
    bool importXml(bool keyExchange, bool isPrivate, XString& xml, LogBase& log);

    HCRYPTPROV m_provider;
    HCRYPTKEY m_exchangeKey = 0;
    HCRYPTKEY m_signatureKey = 0;
    StringBuffer m_name;
    bool m_machineKeySet;
    bool m_privateKeyAccess;
};

// The private key of a container named in a provider (UTF-8 names; an
// empty provider name is the type's default), as PKCS#1 DER. The asked key
// (key exchange or signature) is taken, else the other one when the asked
// one does not exist; it must be exportable. Only PROV_RSA_FULL keys.
bool legacyExportPrivateKey(const char* containerName, const char* providerName, bool keyExchange, bool machineKeySet,
                            bool silent, DataBuffer& der, LogBase& log);

// Exports a key's PRIVATEKEYBLOB and converts it to PKCS#1 DER; the log
// says why a key cannot be exported (on a card, not marked exportable).
bool legacyKeyToRsaDer(HCRYPTKEY key, DataBuffer& der, bool& cannotExport, LogBase& log);

#endif
