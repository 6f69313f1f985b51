// The CryptoAPI provider of the signing scheme: SHA-256 and RSA signatures come from the RSA
// and AES provider (PROV_RSA_AES, Windows XP SP3 and later). Where it is missing nothing can
// be checked, and a deployment that asks for checking reads no catalogue.
#pragma once

#include <windows.h>

#include "frame/crypt_handle.h"

// The headers declare the algorithm for Windows XP SP3 and later only; the build targets XP,
// and the provider that has it is looked for at run time.
#ifndef CALG_SHA_256
#define CALG_SHA_256 (ALG_CLASS_HASH | ALG_TYPE_ANY | 12)  // ALG_SID_SHA_256
#endif

namespace kelvo {

// A context of the RSA and AES provider without a key container (keys are imported for one
// use); false when the provider is missing.
bool AcquireSigningProvider(UniqueCryptContext& out);

// Tests ask for a provider type in its place (one that no provider has, to see the library
// without one); 0 restores PROV_RSA_AES.
void SetSigningProviderTypeForTesting(DWORD type);

}  // namespace kelvo
