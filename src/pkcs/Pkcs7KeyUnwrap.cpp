#include "pkcs/Pkcs7KeyUnwrap.h"

#include <atomic>

namespace {

// Written once while the library loads, from empty to set.
std::atomic<Pkcs7KeyUnwrap::UnwrapFn> g_unwrapper{nullptr};

}  // namespace

void Pkcs7KeyUnwrap::registerUnwrapper(UnwrapFn fn) { g_unwrapper.store(fn); }

Pkcs7KeyUnwrap::UnwrapFn Pkcs7KeyUnwrap::get() { return g_unwrapper.load(); }
