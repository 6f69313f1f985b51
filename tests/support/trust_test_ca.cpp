// Puts the per-run test CA (a DER file) into the Root store of the Wine prefix, after
// removing the CAs that earlier runs left there, so WinINet checks the test server's
// certificate as it checks any other.
#include <windows.h>

#include <wincrypt.h>

#include <stdio.h>

#include <cwchar>
#include <vector>

namespace {

const wchar_t kTestCaName[] = L"KelvoLIB Test CA";

std::vector<BYTE> ReadFileBytes(const wchar_t* path) {
  std::vector<BYTE> bytes;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  const DWORD size = GetFileSize(file, nullptr);
  if (size != INVALID_FILE_SIZE) {
    bytes.resize(size);
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), size, &read, nullptr) || read != size) bytes.clear();
  }
  CloseHandle(file);
  return bytes;
}

void RemoveEarlierTestCas() {
  // The current user's registry Root store, the one CertAddEncodedCertificateToSystemStoreA fills.
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!root) return;
  std::vector<PCCERT_CONTEXT> earlier;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(root, nullptr); c; c = CertEnumCertificatesInStore(root, c)) {
    wchar_t name[128] = {};
    CertGetNameStringW(c, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 128);
    if (wcscmp(name, kTestCaName) == 0) earlier.push_back(CertDuplicateCertificateContext(c));
  }
  for (PCCERT_CONTEXT c : earlier) {
    if (!CertDeleteCertificateFromStore(c))  // frees `c` either way
      fwprintf(stderr, L"trust_test_ca: an earlier test CA stays (error %lu)\n", GetLastError());
  }
  CertCloseStore(root, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fwprintf(stderr, L"usage: trust_test_ca CA.der\n");
    return 2;
  }
  const std::vector<BYTE> der = ReadFileBytes(argv[1]);
  if (der.empty()) {
    fwprintf(stderr, L"trust_test_ca: cannot read %ls\n", argv[1]);
    return 1;
  }
  RemoveEarlierTestCas();
  if (!CertAddEncodedCertificateToSystemStoreA("Root", der.data(), static_cast<DWORD>(der.size()))) {
    fwprintf(stderr, L"trust_test_ca: the Root store refused the CA (error %lu)\n", GetLastError());
    return 1;
  }
  return 0;
}
