// Events of the mail-manager component: one per message or header fetched.
#pragma once

#include "lumvek/LvBaseProgressU.h"

class LV_EXPORT LvDureVozProgressU : public LvBaseProgressU {
public:
    virtual void EmailReceived(const uint16_t* subject, const uint16_t* fromAddr,
                               const uint16_t* fromName, const uint16_t* returnPath,
                               const uint16_t* date, const uint16_t* uidl, int sizeInBytes);
};
