#include "ssh/SshChannel.h"

#include <new>

SshChannel* SshChannel::createNewObject() { return new (std::nothrow) SshChannel(); }
