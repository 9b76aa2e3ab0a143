// The queue service's directory, as its registry value names it, offered
// to the mail manager's hand-over when the library loads.
#include "windows/mail/SendvaultQueueDir.h"

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "mail/QueuedMail.h"
#include "windows/bind/Registry.h"

bool sendvaultQueueDir(StringBuffer& dir, LogBase& log) {
    return _lvRegistry::readProductValue(kSendvaultCompanyKey, "Sendvault", "QueueDir", dir, &log);
}

namespace {
const bool g_registered = (SendVault::registerQueueDirReader(&sendvaultQueueDir), true);
}  // namespace
