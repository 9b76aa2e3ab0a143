// The user-authentication messages of an SSH server and the texts an
// application hands in. The first byte picks the reader: 0 USERAUTH_FAILURE,
// 1 INFO_REQUEST (the prompt list and the XML document), 2 USERAUTH_BANNER,
// 3 EXT_INFO, 4 the keyboard-interactive responses, 5 the |old|new| form.
// The document must stay within the caps and each reader must fail cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "ssh/SshTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    LogNull log;
    DataBuffer payload;
    payload.append(data + 1, unsigned(size - 1));
    ExtPtrArraySb list;
    bool flag = false;
    switch (data[0] % 6) {
        case 0:
            if (SshTransport::parseUserAuthFailMsg(payload, list, flag, log) &&
                unsigned(list.getSize()) > SshTransport::kMaxAuthMethods)
                abort();
            break;
        case 1: {
            const bool parsed = SshTransport::parseUserAuthInfoRequest(payload, list, log, flag);
            StringBuffer xml;
            int n = -1;
            const bool made = SshTransport::infoRequestToXml(payload, xml, n, log);
            if (parsed != made || (made && (n != list.getSize() || uint32_t(n) > SshTransport::kMaxInfoPrompts)) ||
                (!made && xml.getSize()))
                abort();
            break;
        }
        case 2: {
            StringBuffer banner, language;
            SshTransport::parseBannerMsg(payload, banner, language, log);
            break;
        }
        case 3: {
            StringBuffer algs;
            SshTransport::parseExtInfo(payload, algs, log);
            break;
        }
        case 4: {
            StringBuffer text;
            text.appendN(reinterpret_cast<const char*>(data + 1), unsigned(size - 1));
            if (SshTransport::readKeyboardResponses(text, list, log) && list.getSize() == 0 &&
                !text.containsSubstring("<response"))
                abort();
            break;
        }
        default: {
            StringBuffer text, oldPw, newPw;
            text.appendN(reinterpret_cast<const char*>(data + 1), unsigned(size - 1));
            SshTransport::parseOldNewPasswords(text, oldPw, newPw);
            break;
        }
    }
    return 0;
}
