// The CSP component of the Windows build: one CryptoAPI provider, the
// algorithms and key containers it offers, and the content cipher and hash
// other components use through it.
#pragma once
#ifdef _WIN32

#include <memory>
#include <vector>

#include "frame/ClsBase.h"
#include "windows/keys/CryptoAlg.h"
#include "windows/keys/CryptoSP.h"

class ClsStringArray;
class ClsStringTable;
class XString;

class ClsCsp : public ClsBase {
public:
    static constexpr int kClassNumber = 161;

    static ClsCsp* createNewCls();
    ~ClsCsp() override;

    // ---- Public members ----
    void get_ProviderName(XString& out);
    void put_ProviderName(XString& name);
    int get_ProviderType();
    void get_KeyContainerName(XString& out);
    void put_KeyContainerName(XString& name);
    bool get_MachineKeyset();
    void put_MachineKeyset(bool machine);
    void get_EncryptAlgorithm(XString& out);
    int get_EncryptAlgorithmID();
    int get_EncryptNumBits();
    void get_HashAlgorithm(XString& out);
    int get_HashAlgorithmID();
    int get_HashNumBits();
    int get_NumEncryptAlgorithms();
    int get_NumHashAlgorithms();
    int get_NumKeyExchangeAlgorithms();
    int get_NumSignatureAlgorithms();
    int get_NumKeyContainers();

    bool Initialize();
    bool GetProviders(ClsStringTable& out);
    ClsStringArray* GetKeyContainerNames();
    bool HasEncryptAlgorithm(XString& name, int numBits);
    bool HasHashAlgorithm(XString& name, int numBits);
    // The chosen algorithm's bit length, 0 when the provider has none of
    // that name (the earlier choice stays).
    int SetEncryptAlgorithm(XString& name);
    int SetHashAlgorithm(XString& name);
    bool NthEncryptionAlgorithm(int index, XString& out);
    int NthEncryptionNumBits(int index);
    bool NthHashAlgorithmName(int index, XString& out);
    int NthHashNumBits(int index);
    bool NthKeyExchangeAlgorithm(int index, XString& out);
    int NthKeyExchangeNumBits(int index);
    bool NthSignatureAlgorithm(int index, XString& out);
    int NthSignatureNumBits(int index);
    bool NthKeyContainerName(int index, XString& out);

private:
    enum Kind { kEncryption, kHash, kKeyExchange, kSignature };

    ClsCsp();
    // The held provider, acquired on first need; null with the reason logged.
    CryptoSP* provider(LogBase& log);
    void count(LogBase& log);
    void choose();
    // The index-th record of the kind, or null.
    std::unique_ptr<CryptoAlg> nth(Kind kind, int index);
    bool nthName(Kind kind, int index, XString& out);
    int nthBits(Kind kind, int index);

    StringBuffer m_providerName;
    StringBuffer m_containerName;
    bool m_machineKeyset = false;
    std::unique_ptr<CryptoSP> m_provider;
    int m_counts[4] = {0, 0, 0, 0};
    std::unique_ptr<CryptoAlg> m_encrypt;
    std::unique_ptr<CryptoAlg> m_hash;
};

#endif
