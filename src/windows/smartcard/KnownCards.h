// Which minidriver serves a card, from its ATR: the built-in table of
// cards the system's card database often lacks, and the ATR/mask match of
// that database's entries. Plain code.
#pragma once

#include <cstdint>

class DataBuffer;

namespace knowncards {

struct KnownCard {
    const char* atr;   // upper-case hex
    const char* mask;  // non-null for a mask row: only 'F' positions count
    bool prefix;       // the ATR only has to begin with the row's
    const char* cardName;
    const char* dll;
    const char* cryptoProvider;
};

constexpr const char* kSmartCardKsp = "Microsoft Smart Card Key Storage Provider";

// The first row that matches the ATR text (case-sensitive hex), or null.
const KnownCard* findByAtr(const char* atrHex);

// A database entry matches when its ATR is not empty, ATR, mask and the
// card's ATR have one length, and (ATR AND mask) equals (card AND mask).
bool atrMatchesMask(const DataBuffer& atr, const DataBuffer& mask, const DataBuffer& card);

}  // namespace knowncards
