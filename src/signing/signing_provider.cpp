/*
 * Opens the provider context for hashing and verification, of a type that tests can replace
 * process-wide.
 */
#include "signing/signing_provider.h"

namespace kelvo {
namespace {

DWORD g_providerTypeForTesting = 0;

}  // namespace

bool AcquireSigningProvider(UniqueCryptContext& out) {
  const DWORD type = g_providerTypeForTesting ? g_providerTypeForTesting : PROV_RSA_AES;
  // CRYPT_SILENT keeps the provider from showing any window.
  return CryptAcquireContextW(out.receive(), nullptr, nullptr, type, CRYPT_VERIFYCONTEXT | CRYPT_SILENT) != 0;
}

void SetSigningProviderTypeForTesting(DWORD type) { g_providerTypeForTesting = type; }

}  // namespace kelvo
