// quillora-cloud-standin --state <empty folder> [--port N]
//
// A loopback stand-in of the cloud service for tests and benchmarks. Its
// first line on standard output is one JSON object with the address, the
// publishable key, the authority file to trust and the control secret; it
// then serves on 127.0.0.1 until SIGTERM or SIGINT.
#include <signal.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "certificates.hpp"
#include "service.hpp"
#include "vx/core/ids.hpp"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::cerr << "usage: quillora-cloud-standin --state <empty folder> [--port N]\n";
  return 2;
}

std::string random_secret() {
  std::uint8_t raw[24];
  randombytes_buf(raw, sizeof raw);
  return vx::core::base64_encode_with_alphabet(raw, vx::core::Base64Alphabet::UrlSafe, false);
}

bool write_text(const fs::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path state;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--state" && i + 1 < argc) {
      state = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || value < 0 || value > 65535) return usage();
      port = static_cast<int>(value);
    } else {
      return usage();
    }
  }
  if (state.empty()) return usage();
  std::error_code ec;
  fs::create_directories(state, ec);
  if (ec || !fs::is_empty(state, ec) || ec) {
    std::cerr << "the state folder must be empty: " << state << "\n";
    return 2;
  }
  state = fs::absolute(state);
  if (sodium_init() < 0) return 1;

  // Signals go to one waiting thread, which stops the server.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  auto identity = standin::make_tls_identity();
  if (!identity) {
    std::cerr << identity.error() << "\n";
    return 1;
  }
  const fs::path ca_file = state / "ca.pem";
  if (!write_text(ca_file, standin::certificate_pem(identity->ca_cert.get()))) {
    std::cerr << "cannot write " << ca_file << "\n";
    return 1;
  }

  httplib::SSLServer server(identity->server_cert.get(), identity->server_key.get());
  if (!server.is_valid()) {
    std::cerr << "TLS set-up failed\n";
    return 1;
  }
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  const standin::ServiceSecrets secrets{random_secret(), random_secret()};
  standin::Service service(secrets, state);
  service.install(server);

  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "cannot listen on 127.0.0.1\n";
    return 1;
  }
  const nlohmann::json ready = {{"url", "https://127.0.0.1:" + std::to_string(bound)},
                                {"apiKey", secrets.api_key},
                                {"caFile", ca_file.string()},
                                {"control", secrets.control}};
  std::cout << ready.dump() << std::endl;

  std::thread stopper([&server, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
  });
  server.listen_after_bind();
  // listen ends only through the stopper, or on a failure: wake it then.
  if (stopper.joinable()) {
    ::kill(::getpid(), SIGTERM);
    stopper.join();
  }
  return 0;
}
