// The SSH engine's entry points for the socket layer, registered when the
// library loads.
#include "core/StringBuffer.h"
#include "net/ConnectionLayers.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshTransport.h"

namespace {

class TransportConnector : public SshConnector {
public:
    SshTunnel* connect(const StringBuffer& host, int port, _clsTcp& settings, unsigned idleTimeoutMs, SocketParams& sp,
                       LogBase& log) override {
        SshTransport* t = SshTransport::createNewSshTransport();
        if (!t) return nullptr;
        t->setHostnameUtf8(host.getString());
        t->setPort(port);
        t->setIdleTimeoutMs(idleTimeoutMs);
        // No host-key algorithm setting here asks for RSA first.
        t->setPreferRsaHostKeyAlgorithm(false);
        if (!t->sshConnect(settings, sp, log)) {
            t->decRefCount();
            return nullptr;
        }
        return t;
    }

    SshTunnel* lendComponentConnection(ClsBase& sshComponent, LogBase& log) override {
        ClsSsh* ssh = dynamic_cast<ClsSsh*>(&sshComponent);
        if (!ssh) {
            log.LogError("The object is not an SSH component.");
            return nullptr;
        }
        SshTransport* t = ssh->getSshTransport();
        if (!t) return nullptr;
        t->incRefCount();
        // The channel's error output stays apart from the socket's data.
        ssh->put_StderrToStdout(false);
        return t;
    }
};

TransportConnector g_connector;

struct AutoRegister {
    AutoRegister() { registerSshConnector(&g_connector); }
    ~AutoRegister() { registerSshConnector(nullptr); }
} g_register;

}  // namespace
