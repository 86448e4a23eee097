// Windows: OpenSSL knows nothing of the certificate store, so its roots are copied into the
// TLS context; libcurl does the same copy itself when asked.
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <boost/asio/ssl/context.hpp>

#include "platform/trust_store.h"

// After OpenSSL: wincrypt.h defines X509_NAME and others as macros that break its headers.
#include <windows.h>
// windows.h first: the crypto header needs its types.
#include <wincrypt.h>

namespace tarnwick::platform {

void trustSystemRoots(boost::asio::ssl::context& context, boost::system::error_code& error) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) {
    error.assign(static_cast<int>(GetLastError()), boost::system::system_category());
    return;
  }
  X509_STORE* trusted = SSL_CTX_get_cert_store(context.native_handle());
  for (PCCERT_CONTEXT entry = CertEnumCertificatesInStore(store, nullptr); entry != nullptr;
       entry = CertEnumCertificatesInStore(store, entry)) {
    const unsigned char* der = entry->pbCertEncoded;
    X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded));
    if (certificate == nullptr) continue;  // one OpenSSL cannot read is left out
    X509_STORE_add_cert(trusted, certificate);
    X509_free(certificate);
  }
  CertCloseStore(store, 0);
  ERR_clear_error();  // what was left out must not show up as a later connection's error
  error.clear();
}

long curlSystemRootOptions() { return CURLSSLOPT_NATIVE_CA; }

}  // namespace tarnwick::platform
