#include "windows/smartcard/KnownCards.h"

#include <cstring>

#include "core/DataBuffer.h"

namespace knowncards {

namespace {

constexpr const char* kBaseCsp = "Microsoft Base Smart Card Crypto Provider";

const KnownCard kCards[] = {
    {"3BFF9600008131FE4380318065B085040120120FFF829000D0", nullptr, false, "PTeid (GemSafe) 4", "pteidmdrv64.dll",
     "Pteid CSP"},
    {"3BDD96FF8131FE4580595F5374645F496E697481059B", nullptr, true, "cryptoCertum3.5", "crypto35md.dll", "crypto3 CSP"},
    {"3B9F9681B1FE451F070064051EB20031B0739621DB", nullptr, true, "cryptoCertum3.2", "crypto3md.dll", "crypto3 CSP"},
    {"3BBB1800C01031FE4580670412B00303000081", nullptr, true, "cryptoCertum3", "crypto3md.dll", "crypto3 CSP"},
    {"3BD218008131FE58C90316", nullptr, false, "CardOS V5.3", "cardoscm.dll", kBaseCsp},
    {"3B7F00000080318065B000000000120FFE829000", "FFFF00FFFFFFFFFFFFFF00000000FFFFFFFFFFFF", false, "IDPrime MD T=0",
     "AxaltoCM.dll", kBaseCsp},
    {"3BFF9400008131804380318065B0850201F3120FFF82900079", nullptr, false, "#Republic of Serbia ID card", "nstcm.dll",
     kBaseCsp},
    {"3BBF11008131FE4545504100000000000000000000000000", "FFFFFFFFFFFFFFFFFFFFFF00000000000000000000000000", false,
     "A-Trust Bankcard EPA", "ASignMiniDriver.dll", kBaseCsp},
    {"3BDD96FF81B1FE451F038031B05202030000000000000000", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0000000000000000", false,
     "A-Trust eCard G3", "ASignMiniDriver.dll", kBaseCsp},
    {"3BDF18008131FE588031B05202046405C903AC73B7B1D422", nullptr, false, "A-Trust eCard G4", "ASignMiniDriver.dll",
     kBaseCsp},
};

bool rowMatches(const KnownCard& row, const char* atr, size_t n) {
    const size_t len = strlen(row.atr);
    if (row.mask) {
        if (n == 0 || n != len || strlen(row.mask) != len) return false;
        for (size_t i = 0; i < n; ++i)
            if (row.mask[i] == 'F' && row.atr[i] != atr[i]) return false;
        return true;
    }
    if (row.prefix) return n >= len && memcmp(atr, row.atr, len) == 0;
    return n == len && memcmp(atr, row.atr, len) == 0;
}

}  // namespace

const KnownCard* findByAtr(const char* atrHex) {
    if (!atrHex) return nullptr;
    const size_t n = strlen(atrHex);
    for (const KnownCard& row : kCards)
        if (rowMatches(row, atrHex, n)) return &row;
    return nullptr;
}

bool atrMatchesMask(const DataBuffer& atr, const DataBuffer& mask, const DataBuffer& card) {
    const uint32_t n = atr.getSize();
    if (n == 0 || mask.getSize() != n || card.getSize() != n) return false;
    const unsigned char* a = atr.getData2();
    const unsigned char* m = mask.getData2();
    const unsigned char* c = card.getData2();
    for (uint32_t i = 0; i < n; ++i)
        if ((a[i] & m[i]) != (c[i] & m[i])) return false;
    return true;
}

}  // namespace knowncards
