// Gives the engine's per-request settings their OAuth 1.0a signer.
#include <new>

#include "rest/OAuth1Params.h"

namespace {

std::unique_ptr<HttpOAuth1> makeOAuth1() { return std::unique_ptr<HttpOAuth1>(new (std::nothrow) OAuth1Params()); }

[[maybe_unused]] const bool g_registered = (HttpOAuth1::registerFactory(makeOAuth1), true);

}  // namespace
