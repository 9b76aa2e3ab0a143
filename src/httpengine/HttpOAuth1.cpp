#include "httpengine/HttpOAuth1.h"

#include <atomic>

namespace {

std::atomic<HttpOAuth1::Factory> g_factory{nullptr};

}  // namespace

HttpOAuth1::HttpOAuth1() {
    m_consumerSecret.setSecureBuf(true);
    m_tokenSecret.setSecureBuf(true);
    m_rsaKeyDer.setSecure(true);
}

HttpOAuth1::~HttpOAuth1() { wipeSecrets(); }

void HttpOAuth1::wipeSecrets() {
    m_consumerSecret.secureClear();
    m_tokenSecret.secureClear();
    m_rsaKeyDer.secureClear();
    m_signature.secureClear();
    m_headerText.secureClear();
}

void HttpOAuth1::registerFactory(Factory factory) { g_factory.store(factory); }

std::unique_ptr<HttpOAuth1> HttpOAuth1::create() {
    Factory factory = g_factory.load();
    return factory ? factory() : nullptr;
}
