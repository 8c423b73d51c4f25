// The replay origin under load: one 512 MiB listed file (hash pass and serve
// pass from the same descriptor) over loopback against sha256sum of the same
// file in the same run, with the process's peak memory growth while serving;
// and 32 concurrent small-file requests. The files live in /tmp and are
// removed at exit.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/origin/server.hpp"
#include "memory_figures.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"
#include "support/round_fixture.hpp"

// POSIX leaves the declaration of environ to the program; sha256sumSeconds passes it on so that
// the child finds the same PATH.
extern char** environ;

namespace {

// 536,870,912 bytes, a whole multiple of the 1 MiB chunk, so writeBig makes exactly 512 writes.
// Keep it a multiple: the loop writes full chunks, and the listed size is this constant.
constexpr std::int64_t kBigBytes = 512LL << 20;
constexpr int kSmallFiles = 32;
constexpr std::size_t kSmallBytes = 16 * 1024;

using Clock = std::chrono::steady_clock;

// Shared by both benchmarks and built once by setup(). Members are destroyed in reverse order, so
// the server goes before the directory it serves from, even without the explicit teardown in main.
struct Setup {
  platform::TempDir tmp;
  std::string bigPath;
  std::unique_ptr<lumivane::replayServer> server;
  std::uint16_t port = 0;
  std::string host;
  std::vector<std::string> small;  // contents of s00 ... s31
};

// Fast deterministic bytes (xorshift), written and hashed in 1 MiB chunks.
lumivane::File writeBig(const std::string& dir) {
  std::string path = dir + "/big.bin";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // 131,072 words of 8 bytes, which is 1 MiB.
  std::vector<std::uint64_t> chunk((1 << 20) / 8);
  // The state must start nonzero, since xorshift maps zero to zero. It carries on from one chunk
  // to the next, so the chunks differ while every run writes the same file.
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  platform::Sha256 sha;
  for (std::int64_t written = 0; written < kBigBytes; written += 1 << 20) {
    for (auto& w : chunk) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    std::string_view bytes(reinterpret_cast<const char*>(chunk.data()), chunk.size() * 8);
    sha.update(bytes);
    // A short write counts as failure too: the file would no longer match the size and hash
    // returned below.
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  }
  ::close(fd);
  auto sum = sha.finish();
  return {"big.bin", kBigBytes,
          platform::hexLower(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()))};
}

// The first call writes the files and starts the server; later calls return the same object. The
// benchmarks call it ahead of their timing loops, so this work is not measured.
Setup& setup() {
  static Setup s = [] {
    Setup s;
    auto tmp = platform::TempDir::create("/tmp", "origin-bench-");
    if (!tmp) std::abort();
    s.tmp = std::move(*tmp);
    std::string dir = s.tmp.path() + "/frontend";
    ::mkdir(dir.c_str(), 0700);
    lumivane::Work work;
    work.schema = 1;
    work.book.bytes = roundfixture::bookText(3);
    auto scenario = roundfixture::captureScenario(work.book.bytes);
    if (!scenario) std::abort();
    work.scenario = *scenario;
    work.entry = "index.html";
    work.timeoutMs = 60000;
    work.frontend.schema = 1;
    // The folder must exist by now, because writeBig creates its file directly inside it.
    work.frontend.files.push_back(writeBig(dir));
    s.bigPath = dir + "/big.bin";
    for (int i = 0; i < kSmallFiles; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "s%02d", i);
      // The fill letter repeats after 26 files: s00 and s26 both hold 'a', s01 and s27 both 'b'.
      std::string content(kSmallBytes, static_cast<char>('a' + i % 26));
      if (!platform::writeFilePrivate(dir + "/" + name, content)) std::abort();
      work.frontend.files.push_back({name, static_cast<std::int64_t>(content.size()), platform::sha256Hex(content)});
      s.small.push_back(std::move(content));
    }
    // Starts last, once the files are on disk and listed in work with their sizes and hashes.
    auto server = lumivane::serveReplay(platform::Context::background(), dir, work);
    if (!server) {
      std::fprintf(stderr, "origin: %s\n", server.error().text().c_str());
      std::abort();
    }
    s.server = std::move(*server);
    // Takes the digits after the last colon; searching from the front would stop at the one after
    // the scheme.
    s.port = static_cast<std::uint16_t>(std::stoi(s.server->origin().substr(s.server->origin().rfind(':') + 1)));
    s.host = "127.0.0.1:" + std::to_string(s.port);
    return s;
  }();
  return s;
}

// One GET on a fresh connection; the body's length and (when asked) bytes,
// or -1 when the answer is not a complete 200.
std::int64_t fetch(const Setup& s, const std::string& path, std::string* keep = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(s.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // Connection: close makes the server end the connection after its answer, which is what ends the
  // receive loop below.
  std::string request = "GET /" + path + " HTTP/1.1\r\nHost: " + s.host + "\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  // Body bytes pass through this one buffer and are dropped unless keep is set, so fetching the
  // large file adds little to the memory growth measured in this same process.
  std::vector<char> buf(256 * 1024);
  std::string head;
  std::int64_t body = 0;
  bool inBody = false;
  for (;;) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    if (inBody) {
      body += n;
      if (keep) keep->append(buf.data(), static_cast<std::size_t>(n));
      continue;
    }
    head.append(buf.data(), static_cast<std::size_t>(n));
    // Searches all header bytes gathered so far, so a blank line split between two reads is still
    // found.
    auto end = head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    inBody = true;
    // The read that completes the header may already carry body bytes: with 200 bytes gathered and
    // the blank line at 150, 200 - 150 - 4 = 46 belong to the body.
    body = static_cast<std::int64_t>(head.size() - end - 4);
    if (keep) keep->assign(head, end + 4);
    head.resize(end);
  }
  ::close(fd);
  if (!head.starts_with("HTTP/1.1 200 ")) return -1;
  return body;
}

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall time of a whole sha256sum process, start and exit included. Its standard output goes to
// /dev/null, and a failed start or nonzero exit aborts the program.
double sha256sumSeconds(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char prog[] = "sha256sum";
  std::string arg = path;
  char* argv[] = {prog, arg.data(), nullptr};
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  ::waitpid(pid, &status, 0);
  auto elapsed = Clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return secondsOf(elapsed);
}

void ServeBigFileAgainstSha256sum(benchmark::State& state) {
  Setup& s = setup();
  double serveTotal = 0, sumTotal = 0;
  std::int64_t growth = 0;
  for (auto _ : state) {
    double sum = sha256sumSeconds(s.bigPath);
    // Read before the peak is reset and the fetch begins, so peak minus this value is what serving
    // added. With 40 MiB before and a peak of 46 MiB the growth is 6 MiB; the largest of the
    // passes is kept.
    std::int64_t before = bench::currentRss();
    if (!bench::resetPeakRss()) {
      state.SkipWithError("cannot reset the peak resident size");
      return;
    }
    auto start = Clock::now();
    std::int64_t got = fetch(s, "big.bin");
    double serve = secondsOf(Clock::now() - start);
    growth = std::max(growth, bench::peakRss() - before);
    if (got != kBigBytes) {
      state.SkipWithError("the large file did not arrive whole");
      return;
    }
    // With UseManualTime this is the time reported, so the sha256sum run in the same pass does not
    // count towards it.
    state.SetIterationTime(serve);
    serveTotal += serve;
    sumTotal += sum;
  }
  const double mib = static_cast<double>(kBigBytes) / (1 << 20);
  const double n = static_cast<double>(state.iterations());
  // Total MiB over total seconds: three passes of 2 s each give 512 * 3 / 6 = 256 MiB/s.
  state.counters["serve_MiBps"] = mib * n / serveTotal;
  state.counters["sha256sum_MiBps"] = mib * n / sumTotal;
  // Above 1 means serving was faster than sha256sum; 1.5 s of hashing against 3 s of serving gives
  // 0.5.
  state.counters["serve_vs_sha256sum"] = sumTotal / serveTotal;
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(growth) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBigBytes);
}
BENCHMARK(ServeBigFileAgainstSha256sum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void ConcurrentSmallFiles(benchmark::State& state) {
  Setup& s = setup();
  std::int64_t errors = 0;
  for (auto _ : state) {
    // The client threads increment this concurrently, hence the atomic. It lives for one pass and
    // is read after all of them are joined.
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kSmallFiles; ++i) {
      clients.emplace_back([&s, &failed, i] {
        char name[8];
        std::snprintf(name, sizeof name, "s%02d", i);
        std::string body;
        // Length and content are both compared, so an answer carrying another file's letter at the
        // right size still counts as failed.
        if (fetch(s, name, &body) != static_cast<std::int64_t>(kSmallBytes) || body != s.small[i]) ++failed;
      });
    }
    for (auto& t : clients) t.join();
    errors += failed.load();
  }
  state.counters["errors"] = static_cast<double>(errors);
  if (errors > 0) state.SkipWithError("some small-file requests failed");
}
BENCHMARK(ConcurrentSmallFiles)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out in place of BENCHMARK_MAIN() so that the fixture can be torn down after the last
// benchmark, while main is still running.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The server first, then the directory with the large file.
  setup().server.reset();
  setup().tmp.remove();
  return 0;
}
