// Measures the gateway client against the loopback HTTPS test server:
// the first request (connection and TLS set-up included), then the median of
// the following sequential requests, and how many TLS connections were opened.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "native/gateway/client.hpp"
#include "tests/support/https_test_server.hpp"

int main(int argc, char** argv) {
  using clock = std::chrono::steady_clock;
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  velmar::testing::TestCa ca;
  velmar::testing::HttpsTestServer server(ca);
  server.on("/api/v1/auth/me",
            velmar::testing::Reply::json(200, R"({"code":0,"data":{"id":1,"username":"bench"}})"));
  velmar::Settings settings;
  settings.gateway_origin = server.origin();
  settings.extra_ca_file = ca.ca_file();
  // With BENCH_CA_BUNDLE set to a PEM file (such as the system bundle), the
  // client trusts that file with the test CA appended: the cost of a large
  // bundle on new connections.
  if (const char* bundle = std::getenv("BENCH_CA_BUNDLE")) {
    const std::string combined = ca.ca_file() + ".combined";
    std::ofstream(combined) << std::ifstream(bundle).rdbuf() << std::ifstream(ca.ca_file()).rdbuf();
    settings.extra_ca_file = combined;
  }
  auto client = velmar::gateway::VelmarClient::create(settings);
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().c_str());
    return 1;
  }
  const std::string token(64, 't');
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const auto start = clock::now();
    auto r = (*client)->get("auth/me", token);
    const auto end = clock::now();
    if (!r) {
      std::fprintf(stderr, "request %d failed: %s\n", i, r.error().message.c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::vector<double> rest(ms.begin() + 1, ms.end());
  std::sort(rest.begin(), rest.end());
  const double median = rest.empty() ? 0 : rest[rest.size() / 2];
  const double p90 = rest.empty() ? 0 : rest[rest.size() * 9 / 10];
  std::printf("requests:            %d\n", count);
  std::printf("first request:       %.3f ms\n", ms.front());
  std::printf("median after first:  %.3f ms\n", median);
  std::printf("p90 after first:     %.3f ms\n", p90);
  std::printf("max after first:     %.3f ms\n", rest.empty() ? 0 : rest.back());
  std::printf("TLS connections:     %zu\n", server.tls_connections());
  // New connections on a kept client: the server closes after each answer.
  velmar::testing::Reply closing =
      velmar::testing::Reply::json(200, R"({"code":0,"data":{"id":1,"username":"bench"}})");
  closing.headers.emplace_back("Connection", "close");
  server.on("/api/v1/closing", closing);
  std::vector<double> fresh;
  for (int i = 0; i < 20; ++i) {
    const auto start = clock::now();
    auto r = (*client)->get("closing", token);
    const auto end = clock::now();
    if (!r) {
      std::fprintf(stderr, "closing request failed: %s\n", r.error().message.c_str());
      return 1;
    }
    fresh.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(fresh.begin(), fresh.end());
  std::printf("new connection, median of 20: %.3f ms\n", fresh[fresh.size() / 2]);
  return 0;
}
