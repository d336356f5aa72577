/*
 * Runs an HTTPS server on the loopback address that answers GET requests from a table of routes
 * and can deliver a body slowly, in pieces, without a length or with a stall. `make_test_ca` comes
 * first: it writes the CA and server files the constructor loads. The server's handler and the
 * test's calls share the routes, the hit counts and the stop flag under one mutex. The OpenSSL
 * macro has to be defined before httplib.h is included, or SSLServer is not declared.
 */
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "game_client/testing/update_service.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace game_client::testing {

namespace {

// Certificates of a test run live for a day: long enough, never a secret.
constexpr long kValiditySeconds = 24 * 3600;

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) throw std::runtime_error("cannot make a test key");
  return key;
}

// `value` is in OpenSSL's configuration syntax. The context names issuer and subject because some
// values are worked out from them: "hash" reads the subject's public key, so the key must be set
// on the certificate before this is called. `X509_add_ext` stores a copy, which is why the
// extension is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("cannot make a certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With a null `issuer` the certificate is its own issuer and becomes a CA; otherwise it is a
// server certificate for the loopback names. `issuer_key` must be the key that belongs to the
// issuer, or to the certificate itself when it is self-signed.
CertPtr new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  CertPtr cert(X509_new(), X509_free);
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past lets a peer whose clock runs a little behind accept the
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign a test certificate");
  return cert;
}

// `write` returns 1 on success, as the PEM_write functions do. The file is closed on both paths
// before the function returns or throws.
void write_pem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr || write(f) != 1) {
    if (f != nullptr) std::fclose(f);
    throw std::runtime_error("cannot write " + path.string());
  }
  std::fclose(f);
}

}  // namespace

// The CA is made first because its key signs the server certificate. That key is not written out,
// so nothing further can be signed by this CA after the return. Files of the same names in `dir`
// are overwritten.
TestCa make_test_ca(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto ca_key = new_key();
  auto ca = new_cert(ca_key.get(), "Duskward test CA", nullptr, ca_key.get(), 1);
  auto key = new_key();
  auto cert = new_cert(key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2);
  TestCa out{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  write_pem(out.ca_file, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
  write_pem(out.cert_file, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
  write_pem(out.key_file, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return out;
}

UpdateService::UpdateService(const TestCa& ca)
    : server_(std::make_unique<httplib::SSLServer>(ca.cert_file.c_str(), ca.key_file.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("the update stand-in cannot load its certificate");
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Route route;
    {
      std::lock_guard lock(mutex_);
      // Counted before the lookup, so requests that end in 404 show up in `hits` too.
      ++hits_[req.path];
      const auto it = routes_.find(req.path);
      if (it == routes_.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      // Copied so that the mutex is free while the body is sent; a `set` during a slow transfer
      // affects later requests, not this one.
      route = it->second;
    }
    res.status = route.status;
    if (!route.location.empty()) res.set_header("Location", route.location);
    // The content providers run after this handler has returned, so the body they read from is
    // kept alive by shared ownership.
    const auto body = std::make_shared<std::string>(route.body);
    const auto send = [this, route, body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
      std::int64_t end = static_cast<std::int64_t>(offset + length);
      // With a body of 1000 bytes and `stall_after` 300, the first call sends bytes 0 to 299, and
      // the next, at offset 300, waits here. The wait ends on `stop` or after 60 seconds, and
      // returning false then breaks off the transfer. A value of 0 stalls after the headers, while
      // one at or past the body's end never takes effect.
      if (route.stall_after >= 0 && static_cast<std::int64_t>(offset) >= route.stall_after) {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, std::chrono::seconds(60), [this] { return stopping_; });
        return false;
      }
      if (route.stall_after >= 0) end = std::min<std::int64_t>(end, route.stall_after);
      std::size_t n = static_cast<std::size_t>(end) - offset;
      // Sending less than was asked for is fine: httplib calls again with the new offset until the
      // body is complete.
      if (route.piece > 0) n = std::min(n, route.piece);
      if (route.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(route.pause_ms));
      return sink.write(body->data() + offset, n);
    };
    if (route.no_length) {
      res.set_chunked_content_provider(route.content_type, [send, body](std::size_t offset, httplib::DataSink& sink) {
        // Without a length, `done` is what marks the end of the body, and it must come before
        // `send` is asked for zero bytes.
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        return send(offset, body->size() - offset, sink);
      });
    } else if (route.piece > 0 || route.stall_after >= 0) {
      res.set_content_provider(body->size(), route.content_type, send);
    } else {
      res.set_content(route.body, route.content_type);
    }
  });
  // The system picks a free port, so several services can run at once; `url` puts it in the
  // address.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the update stand-in cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // listen_after_bind has to be under way before a client connects.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateService::~UpdateService() { stop(); }

// The flag is set and the waiters are woken before the join, because the server thread finishes
// after its request handlers do, and a stalled one would hold it for up to 60 seconds. The
// `joinable` check lets the destructor call this again after an explicit stop.
void UpdateService::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string UpdateService::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void UpdateService::set(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

int UpdateService::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

}  // namespace game_client::testing
