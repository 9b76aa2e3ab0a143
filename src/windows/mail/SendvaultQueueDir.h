// Where the queue service takes its files from: the value "QueueDir" of
// HKEY_LOCAL_MACHINE\Software\<company>\Sendvault, which the service reads
// as well.
#pragma once
#ifdef _WIN32

class LogBase;
class StringBuffer;

constexpr const char* kSendvaultCompanyKey = "Lumvek";

// False, with dir empty, when the key or the value is missing.
bool sendvaultQueueDir(StringBuffer& dir, LogBase& log);

#endif
