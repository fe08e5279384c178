// Trusts a certificate authority of the tests in this prefix, or stops trusting it:
//   trust_test_ca add <certificate.der>     adds it to the machine's root store
//   trust_test_ca remove <certificate.der>  removes it from there (a missing one is fine)
// Exit code 0 on success.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trust_test_ca add|remove <certificate.der>\n");
    return 2;
  }
  const std::string verb = argv[1];
  FILE* f = std::fopen(argv[2], "rb");
  if (!f) {
    std::fprintf(stderr, "can't read %s\n", argv[2]);
    return 2;
  }
  std::vector<unsigned char> der(65536);
  der.resize(std::fread(der.data(), 1, der.size(), f));
  std::fclose(f);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                   CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_OPEN_EXISTING_FLAG, L"ROOT");
  if (!store) {
    std::fprintf(stderr, "can't open the root store (%lu)\n", GetLastError());
    return 1;
  }
  int rc = 0;
  if (verb == "add") {
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      std::fprintf(stderr, "can't add the certificate (%lu)\n", GetLastError());
      rc = 1;
    }
  } else if (verb == "remove") {
    PCCERT_CONTEXT mine = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (!mine) {
      rc = 1;
    } else {
      for (;;) {
        PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr);
        if (!found) break;
        if (!CertDeleteCertificateFromStore(found)) {
          rc = 1;
          break;
        }
      }
      CertFreeCertificateContext(mine);
    }
  } else {
    rc = 2;
  }
  CertCloseStore(store, 0);
  return rc;
}
