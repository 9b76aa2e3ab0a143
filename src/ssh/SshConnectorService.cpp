// The SSH engine's entry points for the socket layer, registered when the
// library loads.
#include "core/StringBuffer.h"
#include "net/ConnectionLayers.h"
#include "net/SocketParams.h"
#include "platform/LogBase.h"
#include "ssh/SshTransport.h"

namespace {

class TransportConnector : public SshConnector {
public:
    SshTunnel* connect(const StringBuffer& host, int port, _clsTcp& settings, unsigned idleTimeoutMs,
                       SocketParams& sp, LogBase& log) override {
        SshTransport* t = SshTransport::createNewSshTransport();
        if (!t) return nullptr;
        t->setHostnameUtf8(host.getString());
        t->setPort(port);
        t->setIdleTimeoutMs(idleTimeoutMs);
        if (!t->sshConnect(settings, sp, log)) {
            t->decRefCount();
            return nullptr;
        }
        return t;
    }
};

TransportConnector g_connector;

struct AutoRegister {
    AutoRegister() { registerSshConnector(&g_connector); }
    ~AutoRegister() { registerSshConnector(nullptr); }
} g_register;

}  // namespace
