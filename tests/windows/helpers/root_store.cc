// Adds a PEM certificate to the current user's ROOT store, or removes it again, so that the
// tests can show the program trusting the store. Under Wine no confirmation dialog appears.
//   root_store add|remove FILE.pem
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: the crypto header needs its types.
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream file(argv[2], std::ios::binary);
  const std::string pem{std::istreambuf_iterator<char>(file), {}};
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                            nullptr)) {
    std::fprintf(stderr, "root_store: no certificate in %s\n", argv[2]);
    return 1;
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                       nullptr);
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return 1;
  PCCERT_CONTEXT added = nullptr;
  bool ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, &added);
  if (ok && std::strcmp(argv[1], "remove") == 0)
    ok = CertDeleteCertificateFromStore(added);
  else if (added != nullptr)
    CertFreeCertificateContext(added);
  CertCloseStore(store, 0);
  if (!ok) std::fprintf(stderr, "root_store: %s failed: %lu\n", argv[1], GetLastError());
  return ok ? 0 : 1;
}
