// A throwaway certificate authority and a server certificate for localhost signed by it, made
// in memory at test time so that tests run real TLS without any file kept in the tree.
#pragma once

#include <string>

namespace fake {

struct TlsIdentity {
  std::string caCertPem;      // what clients trust
  std::string serverCertPem;  // DNS:localhost, IP:127.0.0.1, signed by the CA
  std::string serverKeyPem;
};

// Throws std::runtime_error when OpenSSL fails.
TlsIdentity makeTlsIdentity();

}  // namespace fake
