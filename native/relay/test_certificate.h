#pragma once
// A throw-away self-signed certificate for 127.0.0.1 and localhost, written
// as PEM files, so loopback tests can serve wss:// and a client can trust
// exactly that certificate.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace jb::relay::testing {

struct CertificateFiles {
  std::filesystem::path certificate;
  std::filesystem::path private_key;
};

inline bool write_self_signed(const std::filesystem::path& dir, CertificateFiles& out) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  if (!key || !cert) return false;
  // The value 2 selects X.509 version 3, which the extensions below require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Backdating by 60 seconds makes the certificate valid at once, even with a small clock
  // difference.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Issuer and subject are the same name, which together with signing by its own key makes the
  // certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    X509_add_ext(cert.get(), extension, -1);
    // X509_add_ext stores a copy, so the extension made here is freed each time through the loop.
    X509_EXTENSION_free(extension);
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return false;
  out.certificate = dir / "relay-cert.pem";
  out.private_key = dir / "relay-key.pem";
  FILE* cert_file = std::fopen(out.certificate.c_str(), "w");
  FILE* key_file = std::fopen(out.private_key.c_str(), "w");
  // Succeeds only when both files opened and both writes succeeded; the key is written with no
  // cipher, so it loads without a passphrase, and any file that opened is closed either way.
  const bool written = cert_file && key_file && PEM_write_X509(cert_file, cert.get()) == 1 &&
                       PEM_write_PrivateKey(key_file, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (cert_file) std::fclose(cert_file);
  if (key_file) std::fclose(key_file);
  return written;
}

}  // namespace jb::relay::testing
