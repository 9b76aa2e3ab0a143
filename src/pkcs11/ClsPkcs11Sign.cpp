// Signing with a private key that stays on the token.
#include "crypto/Hash.h"
#include "pkcs11/ClsPkcs11.h"
#include "core/LogBase.h"
#include "pubkey/Pkcs1.h"

using namespace p11;

namespace {

// The RSA-PSS parameters of a hash; the salt is as long as the hash.
CK_RSA_PKCS_PSS_PARAMS pssParams(int hashId) {
    switch (hashId) {
        case _lvHash::kSha1: return {CKM_SHA_1, CKG_MGF1_SHA1, 20};
        case _lvHash::kSha384: return {CKM_SHA384, CKG_MGF1_SHA384, 48};
        case _lvHash::kSha512: return {CKM_SHA512, CKG_MGF1_SHA512, 64};
        case _lvHash::kSha3_256: return {CKM_SHA3_256, CKG_MGF1_SHA3_256, 32};
        case _lvHash::kSha3_384: return {CKM_SHA3_384, CKG_MGF1_SHA3_384, 48};
        case _lvHash::kSha3_512: return {CKM_SHA3_512, CKG_MGF1_SHA3_512, 64};
        default: return {CKM_SHA256, CKG_MGF1_SHA256, 32};
    }
}

}  // namespace

bool ClsPkcs11::doesNotSupportRsaPss() {
    if (!m_infoLoaded) return false;
    return m_info.m_manufacturerId.equals("bit4id srl") || m_info.m_libraryDescription.beginsWith("AKD eID Middleware");
}

bool ClsPkcs11::pkcs11_sign(CK_OBJECT_HANDLE keyHandle, int keyType, int signatureSize, bool rsaPss, int pssHash,
                            bool digestInfo, int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log) {
    LogContextExitor ctx(log, "pkcs11_sign");
    if (m_infoLoaded) {
        log.LogDataSb("cardManufacturer", m_info.m_manufacturerId);
        log.LogDataSb("cardLibDesc", m_info.m_libraryDescription);
    }
    log.LogDataBool("asnEncode", digestInfo);
    log.LogDataUint32("szData", in.getSize());
    sig.clear();
    if (signatureSize < 0 || !sig.ensureBuffer(static_cast<uint32_t>(signatureSize) + 32)) {
        log.LogError("Out of memory error.");
        return false;
    }
    if (!loadPkcs11Dll_2(log)) return false;
    if (!sessionOpen(log)) return false;
    if (keyHandle == 0) {
        log.LogError("No PKCS11 private key handle.");
        return false;
    }
    log.LogDataLong("certKeyType", keyType);
    const bool isRsa = keyType == TokenKeySession::kKeyRsa;
    if (isRsa) {
        log.LogDataBool("rsaPss", rsaPss);
        log.LogDataLong("pssHashAlg", pssHash);
    }
    auto signInit = moduleFunction<C_SignInit_t>("C_SignInit", log);
    auto sign = signInit ? moduleFunction<C_Sign_t>("C_Sign", log) : nullptr;
    if (!sign) return false;

    CK_RSA_PKCS_PSS_PARAMS pss = pssParams(pssHash);
    CK_MECHANISM mech = {0, nullptr, 0};
    if (isRsa && rsaPss) {
        mech = {CKM_RSA_PKCS_PSS, &pss, sizeof pss};
    } else if (isRsa) {
        mech.mechanism = CKM_RSA_PKCS;
    } else if (keyType == TokenKeySession::kKeyEc) {
        mech.mechanism = CKM_ECDSA;
    } else if (keyType == TokenKeySession::kKeyDsa) {
        mech.mechanism = CKM_DSA;
    } else {
        log.LogError("PKCS11 signing not supported for this key type");
        log.LogDataLong("certKeyType", keyType);
        return false;
    }
    if (!record(signInit(m_session, &mech, keyHandle))) {
        log.LogError("C_SignInit failed.");
        log_pkcs11_error(m_lastRv, log);
        return false;
    }

    if (m_info.m_libraryDescription.beginsWith("Portugal eID")) {
        // These cards ask for the user PIN again once the operation is set up.
        log.LogInfo("PIN authenticating after the signing operation has been initialized...");
        if (!C_Login(TokenKeySession::kUserNormal, m_userPin.getUtf8(), true, log))
            log.LogError("Context specific user PIN authentication failed.");
    } else if (!m_contextPin.isEmpty()) {
        LogContextExitor pinCtx(log, "contextSpecificPinAuth");
        if (!C_Login(static_cast<int>(CKU_CONTEXT_SPECIFIC), m_contextPin.getUtf8(), true, log)) {
            log.LogError("Context specific PIN authentication failed.");
            return false;
        }
    }

    DataBuffer toSign;
    if (isRsa && !rsaPss && digestInfo) {
        const char* oid = _lvHash::hashOidText(hashAlg);
        if (!oid) {
            StringBuffer name;
            _lvHash::hashName(hashAlg, name);
            log.LogError("No OID available for selected hash algorithm");
            log.LogDataSb("pkcsv15_hashAlg", name);
            return false;
        }
        if (!Pkcs1::digestInfo(hashAlg, in.getData2(), in.getSize(), toSign)) {
            log.LogError("Failed to append OID to ASN.1");
            return false;
        }
        log.LogDataUint32("asn_size", toSign.getSize());
        if (log.m_verboseLogging) log.LogData("pkcsv15_hashOid", oid);
    } else {
        toSign.append(in);
        log.LogDataUint32("data_size", toSign.getSize());
    }

    CK_ULONG sigLen = static_cast<CK_ULONG>(signatureSize);
    // The module writes into the reserved storage, at most its capacity.
    if (sigLen > sig.getBufSize()) sigLen = sig.getBufSize();
    const CK_RV rv = sign(m_session, toSign.getData2(), toSign.getSize(), sig.getData2(), &sigLen);
    if (record(rv)) {
        log.LogDataUint32("sigSize", static_cast<uint32_t>(sigLen));
        sig.setDataSize_CAUTION(static_cast<uint32_t>(sigLen));
        return true;
    }
    log.LogError("C_Sign failed.");
    log_pkcs11_error(rv, log);
    if (rv == CKR_DATA_LEN_RANGE && isRsa && rsaPss) {
        log.LogInfo("Try using PKCSv15 padding instead of PSS");
        log.LogInfo("It may be that your smart card does not support RSA PSS padding.");
    } else if (rv == CKR_FUNCTION_FAILED && hashAlg != _lvHash::kSha1) {
        StringBuffer hint, name;
        _lvHash::hashName(hashAlg, name);
        hint.append("Try using SHA1 instead of ");
        hint.append(name.getString());
        log.LogInfo(hint.getString());
    }
    return false;
}

bool ClsPkcs11::tokenSign(unsigned long keyHandle, int keyType, int sigSize, bool pss, int pssHash, bool digestInfo,
                          int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log) {
    // The session runs one operation at a time, whoever asks for it.
    CritSecExitor cs(this);
    return pkcs11_sign(keyHandle, keyType, sigSize, pss, pssHash, digestInfo, hashAlg, in, sig, log);
}
