// Parse + print with our editor next to toml++'s parse of the same input, for
// a generated 4 MiB document and a 1 KiB configuration, in the same run.
// Prints the times, their ratio and the peak heap memory of each.

#include <malloc.h>
#include <toml++/toml.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "native/toml/toml.hpp"

// Heap accounting: every allocation of the process goes through here.
namespace {
// Bytes held now, and the highest value since the last reset by peak_heap. Both are atomic because
// any thread may allocate.
std::atomic<std::size_t> heap_now{0};
std::atomic<std::size_t> heap_peak{0};
}  // namespace

// Counts the usable size of the block, not the requested one, because delete can ask malloc for
// that same figure and so subtract exactly what was added. A request for zero bytes becomes one,
// since malloc(0) may return null, which would look like exhaustion here.
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  std::size_t now = heap_now += malloc_usable_size(p);
  std::size_t peak = heap_peak.load();
  // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
  // another has stored one at least as high.
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heap_now -= malloc_usable_size(p);
  std::free(p);
}
// Sized deletes take the same path, or heap_now would drift upwards.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Adds whole sections until the target is reached, so the result can exceed it by part of one
// section. The number n varies the values and keeps table names unique: section 7 gets enabled =
// true, count = 55433 and ratio = 0.75.
std::string generated(std::size_t target) {
  std::string out = "# Generated settings\ntitle = \"benchmark\"\nversion = 3\n\n";
  for (int n = 0; out.size() < target; ++n) {
    std::string id = std::to_string(n);
    out += "# Section " + id + ": generated settings\n";
    out += "[section_" + id + "]\n";
    out += "name = \"section " + id + " with \\\"quotes\\\" and 中文\"\n";
    out += "enabled = " + std::string(n % 2 ? "true" : "false") + "\n";
    out += "count = " + std::to_string(n * 7919) + "\n";
    out += "ratio = 0." + std::to_string(n % 1000) + "5\n";
    out += "tags = [\"alpha\", \"beta\", \"gamma\"]  # three tags\n";
    out += "limits = { min = 1, max = 100, unit = \"ms\" }\n";
    out += "created = 2024-01-02T03:04:05Z\n";
    out += "path.to.value = 'C:\\literal\\path'\n\n";
    out += "[[section_" + id + ".servers]]\nhost = \"10.0.0." + std::to_string(n % 250) + "\"\nport = 8080\n\n";
  }
  return out;
}

const char* small_config = R"(# Codex settings
model = "gpt-5.6"
model_provider = "velmar"
approval_policy = "on-request"
sandbox_mode = "workspace-write"

[model_providers.other]
name = "Other"
base_url = "https://other.example/v1"
env_key = "OTHER_API_KEY"

[model_providers.velmar]
name = "VELMAR"
base_url = "https://api.velmar.ai/v1"
wire_api = "responses"
requires_openai_auth = false
experimental_bearer_token = "sk-0123456789abcdef0123456789abcdef"
http_headers = { "x-openai-actor-authorization" = "velmar-deruzev" }

[profiles.fast]
model = "gpt-5.6-mini"
model_reasoning_effort = "low"

[profiles.deep]
model = "gpt-5.6"
model_reasoning_effort = "high"

[mcp_servers.docs]
command = "npx"
args = ["-y", "docs-server@latest", "--port", "3000"]
env = { LOG_LEVEL = "info" }

[tui]
notifications = true
)";

using clock_type = std::chrono::steady_clock;

// Returns the seconds per call in the fastest round. Each round is averaged over its iterations,
// which makes calls shorter than the clock can resolve measurable; taking the minimum drops rounds
// disturbed by other load.
template <class F>
double best_seconds(int rounds, int iterations, F&& f) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    auto start = clock_type::now();
    for (int i = 0; i < iterations; ++i) f();
    double s = std::chrono::duration<double>(clock_type::now() - start).count() / iterations;
    best = std::min(best, s);
  }
  return best;
}

// Returns how far the heap rose above its level at the start while f ran. With 10 MiB already held
// and a high point of 14 MiB, the result is 4 MiB. Allocations by other threads during f would be
// counted too.
template <class F>
std::size_t peak_heap(F&& f) {
  std::size_t base = heap_now.load();
  heap_peak = base;
  f();
  return heap_peak.load() - base;
}

void measure(const char* label, const std::string& input, int rounds, int iterations) {
  std::size_t printed_size = 0;
  auto ours = [&] {
    auto doc = velmar::toml::Document::parse(input);
    if (!doc) {
      std::fprintf(stderr, "parse failed: %s\n", doc.error().c_str());
      std::exit(1);
    }
    printed_size = doc->print().size();
  };
  auto theirs = [&] {
    auto table = toml::parse(input);
    if (table.empty()) std::exit(1);
  };
  // One untimed run of each warms caches and the allocator, and sets printed_size for the check
  // below, which compares lengths only.
  ours();
  theirs();
  if (printed_size != input.size()) {
    std::fprintf(stderr, "round trip changed the size\n");
    std::exit(1);
  }
  double t_ours = 0, t_theirs = 0;
  // Alternate the two so that both see the same machine load.
  for (int r = 0; r < rounds; ++r) {
    // One round per call, so the best over all rounds is kept here. The first round must assign,
    // because a minimum with the initial 0 would stay 0.
    double a = best_seconds(1, iterations, ours);
    double b = best_seconds(1, iterations, theirs);
    t_ours = r == 0 ? a : std::min(t_ours, a);
    t_theirs = r == 0 ? b : std::min(t_theirs, b);
  }
  std::size_t mem_ours = peak_heap(ours);
  // The same when the caller hands its text over instead of having it copied.
  std::string handed = input;
  // The copy exists before peak_heap takes its base, so the text's own buffer is not counted,
  // unlike in mem_ours. The lambda may run only once, as it gives handed away.
  std::size_t mem_moved = peak_heap([&] {
    auto doc = velmar::toml::Document::parse(std::move(handed));
    printed_size = doc->print().size();
  });
  std::size_t mem_theirs = peak_heap(theirs);
  double size = static_cast<double>(input.size());
  std::printf("%s (%zu bytes):\n", label, input.size());
  // 1048576 is the bytes in a MiB: 4 MiB handled in 0.02 s prints as 20 ms and 200 MiB/s.
  std::printf("  ours   parse+print %10.3f ms  %8.1f MiB/s  peak heap %8.2f MiB (%.1fx input)\n", t_ours * 1e3,
              size / t_ours / 1048576.0, static_cast<double>(mem_ours) / 1048576.0,
              static_cast<double>(mem_ours) / size);
  std::printf("  ours   (text moved into the document)              peak heap %8.2f MiB (%.1fx input)\n",
              static_cast<double>(mem_moved) / 1048576.0, static_cast<double>(mem_moved) / size);
  std::printf("  toml++ parse       %10.3f ms  %8.1f MiB/s  peak heap %8.2f MiB (%.1fx input)\n", t_theirs * 1e3,
              size / t_theirs / 1048576.0, static_cast<double>(mem_theirs) / 1048576.0,
              static_cast<double>(mem_theirs) / size);
  std::printf("  ratio (ours parse+print / toml++ parse) = %.2f  (goal <= 1.0)\n", t_ours / t_theirs);
}

}  // namespace

int main() {
  measure("generated document", generated(4U << 20U), 5, 1);
  std::string small = small_config;
  while (small.size() < 1024) small += "# padding to one KiB\n";
  // The padding line is 21 bytes, so the input passes 1024 bytes by at most 20. So small an input
  // needs many iterations per round for a steady time.
  measure("1 KiB configuration", small, 7, 2000);
  return 0;
}
