// python3-oauthlib's SignatureOnlyEndpoint as the judge of OAuth 1.0a
// requests, with the credentials of RFC 5849's example.
#pragma once

#include <string>

#include "../support/ToolRunner.h"

namespace oauthcheck {

const char* const kConsumerKey = "dpf43f3p2l4k3l03";
const char* const kConsumerSecret = "kd94hf93k423kf44";
const char* const kToken = "nnch734d00sl2jdk";
const char* const kTokenSecret = "pfkkdhi9sl3r4s00";

// Checks a request with oauthlib: the Authorization header, or with an
// empty one the parameters in the URL; prints "valid" or why not.
const char* const kVerifier = R"PY(
import string, sys
from oauthlib.oauth1 import RequestValidator, SignatureOnlyEndpoint
uri, method, auth, ck, cs, tok, ts = sys.argv[1:8]
pub = open(sys.argv[8]).read() if len(sys.argv) > 8 else None
class V(RequestValidator):
    enforce_ssl = False
    safe_characters = set(string.ascii_letters + string.digits)
    nonce_length = (20, 64)
    client_key_length = (3, 64)
    access_token_length = (3, 64)
    dummy_client = 'dummyclientkeyxx'
    def validate_client_key(self, k, r): return k == ck
    def get_client_secret(self, k, r): return cs
    def validate_timestamp_and_nonce(self, *a, **kw): return True
    def get_access_token_secret(self, k, t, r): return ts if t == tok else 'wrong'
    def validate_access_token(self, k, t, r): return t == tok
    def get_rsa_key(self, k, r): return pub
ok, req = SignatureOnlyEndpoint(V()).validate_request(uri, method, headers={'Authorization': auth} if auth else {})
print('valid' if ok else 'invalid %r' % (req.validator_log,))
)PY";

inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string verify(const TempDir& dir, const std::string& url, const std::string& verb, const std::string& auth,
                          const std::string& publicKey = "") {
    return toolOutput("/usr/bin/python3 " + dir.file("v.py") + " " + shellQuote(url) + " " + verb + " " +
                      shellQuote(auth) + " " + kConsumerKey + " " + kConsumerSecret + " " + kToken + " " +
                      kTokenSecret + (publicKey.empty() ? "" : " " + publicKey) + " 2>&1");
}

}  // namespace oauthcheck
