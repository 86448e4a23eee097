/*
 * Creates a P-256 key and a self-signed CA, then a second key and a server certificate signed by
 * that CA, and returns them as PEM texts without the CA's key. makeCertificate fills in everything
 * but extensions and signature; addExtension must follow it and X509_sign must come last, because
 * the signature covers all the rest. A failed check throws through fail, and the owning pointers
 * free what was made so far.
 */
#include "fake_service/tls_identity.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace fake {
namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

[[noreturn]] void fail(const char* what) {
  char text[256] = "";
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw std::runtime_error(std::string("fake service TLS: ") + what + ": " + text);
}

// These OpenSSL calls report success as 1 and failure as 0 or a negative number, so anything but 1
// throws.
void check(int ok, const char* what) {
  if (ok != 1) fail(what);
}

KeyPtr makeKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("key generation");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The "hash" and "keyid" values are worked out from the certificates in this context, so the
  // subject's public key must already be set.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext) fail("certificate extension");
  check(X509_add_ext(cert, ext.get(), -1), "adding an extension");
}

// A certificate for `subjectKey` named `commonName`, to be signed by `issuerKey`; `issuer` is
// null for the self-signed CA.
CertPtr makeCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer) {
  CertPtr cert(X509_new());
  if (!cert) fail("X509_new");
  check(X509_set_version(cert.get(), X509_VERSION_3), "version");

  std::unique_ptr<BIGNUM, Deleter<BN_free>> serial(BN_new());
  check(BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "serial");
  // Certificates of one issuer must differ in their serial, and both made here carry the CA's name
  // as issuer.
  if (!BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) fail("serial");

  // Valid from an hour ago, so that a clock slightly behind still accepts it, to seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  check(X509_set_pubkey(cert.get(), subjectKey), "public key");

  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Tarnwick tests"), -1, -1,
                                   0),
        "subject");
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0),
        "subject");
  // The self-signed CA takes its own subject as issuer, so the subject must be filled in before
  // this.
  X509* signer = issuer ? issuer : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)), "issuer");
  return cert;
}

std::string toPem(auto write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) fail("PEM output");
  char* data = nullptr;
  // `data` points into the BIO's own buffer, hence the copy into a string before `bio` is freed.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TlsIdentity makeTlsIdentity() {
  KeyPtr caKey = makeKey();
  CertPtr ca = makeCertificate(caKey.get(), "Tarnwick throwaway CA", nullptr);
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // "keyid:always" copies the issuer's subject key identifier and fails without one, so the line
  // before has to run first.
  addExtension(ca.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  // X509_sign returns the size of the signature, or 0 on failure, so check does not fit here.
  if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) fail("signing the CA");

  KeyPtr serverKey = makeKey();
  CertPtr server = makeCertificate(serverKey.get(), "localhost", ca.get());
  addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
  addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  if (X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) fail("signing the server");

  TlsIdentity identity;
  identity.caCertPem = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); });
  identity.serverCertPem = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); });
  identity.serverKeyPem = toPem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return identity;
}

}  // namespace fake
