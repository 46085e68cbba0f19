// "wss": a certificate the client trusts (through its CA file) and names the host it dialled.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/io/translation.h"
#include "game/net/net_client.h"
#include "game/net/net_session.h"
#include "relay_fixture.h"

using game::NetClient;
using game::NetSession;

namespace {

// A self-signed P-256 certificate for the DNS name "localhost" only.
void make_cert(const std::string& cert_path, const std::string& key_path) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from one minute ago until one hour from now, so the certificate is already in force
    // when the relay first uses it.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer equals subject, which makes the certificate self-issued. The name is copied, so its
    // entry has to be added first.
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    // The alternative name is what a host check compares, and it lists a DNS name but no IP
    // address. CA:TRUE lets the certificate act as its own trust anchor when loaded as a CA file.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // X509_add_ext stores a copy, so the local extension is freed on each pass.
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // The signature covers all the fields and extensions set above, so a change after this point
    // would invalidate it.
    X509_sign(x, key, EVP_sha256());
    FILE* f = std::fopen(cert_path.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(key_path.c_str(), "w");
    // With no cipher given, the key is written unencrypted and can be loaded without a passphrase.
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(key);
}

class RelayTls : public ::testing::Test {
protected:
    static std::string dir() {
        return (std::filesystem::temp_directory_path() / ("kolbrant-tls-" + std::to_string(getpid()))).string();
    }
    // Runs once before the suite's tests, so the PEM files exist when SetUp hands their paths to
    // the relay.
    static void SetUpTestSuite() {
        std::filesystem::create_directories(dir());
        make_cert(dir() + "/cert.pem", dir() + "/key.pem");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir()); }
    void SetUp() override {
        eng::Log::set_console(false);
        relay = std::make_unique<LiveRelay>(false, dir() + "/cert.pem", dir() + "/key.pem");
    }
    void TearDown() override { eng::Log::set_console(true); }
    std::unique_ptr<LiveRelay> relay;
};

}  // namespace

TEST_F(RelayTls, VerifiedChainAndHostName) {
    const std::string port = std::to_string(relay->port);
    struct Case {
        std::string address;
        bool trust;
        bool ok;
    };
    const Case cases[] = {
        {"localhost:" + port + "/ws", true, true},       // no scheme means wss
        {"wss://localhost:" + port + "/ws", false, false},  // chain not trusted
        {"wss://127.0.0.1:" + port + "/ws", true, false},  // name not in the certificate
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new session per case, so a CA file set for one address cannot carry over to the next.
        NetSession s;
        if (c.trust) s.client()->ca_file = dir() + "/cert.pem";
        // The counter gives each case its own login (tls0, tls1, tls2), so none can fail because
        // the name is taken.
        s.sign_up(c.address, "tls" + std::to_string(n++), "T", "pw");
        ASSERT_TRUE(pump_until({&s}, [&] { return s.phase == "online" || s.phase == "offline"; }, 5000)) << c.address;
        EXPECT_EQ(s.phase, c.ok ? "online" : "offline") << c.address << " " << s.error_text;
        if (!c.ok) {
            // An untrusted chain and a wrong host name give the same message, which quotes the
            // address in its normalised form.
            EXPECT_EQ(s.error_text, eng::trf("NET_CONNECT_FAILED", {NetClient::normalise(c.address)}));
        }
    }
}
