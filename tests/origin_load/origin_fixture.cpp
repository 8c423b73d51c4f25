/*
 * Prepares in its constructor what a replay origin needs before it can run: front-end files in a
 * temporary directory, the replay payload, and a work order holding the scenario, the book and the
 * file list. start() passes the directory and work order to the origin, then takes host and port
 * from the address it reports, so both are unset until start() has succeeded. stop() closes the
 * origin, and the destructor calls it too.
 */
#include "origin_fixture.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/hash.hpp"
#include "releaseqa/book_reading.hpp"
#include "releaseqa/replay_payload.hpp"
#include "support/round_fixture.hpp"

namespace originload {

namespace {

// Byte i is (i * 31 + 7) mod 256, so the content starts 7, 38, 69 and repeats every 256 bytes. A
// range read one byte off differs at once; one off by a multiple of 256 does not.
std::string binaryBytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return out;
}

}  // namespace

OriginFixture::OriginFixture() {
  auto t = platform::TempDir::create(platform::tempDirectory(), "origin-load-");
  if (!t) throw std::runtime_error(t.error().text());
  tmp_ = std::move(*t);
  dir_ = tmp_.path() + "/frontend";
  if (::mkdir(dir_.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + dir_);

  const std::string book = roundfixture::bookText(3);
  auto scenario = roundfixture::captureScenario(book);
  if (!scenario) throw std::runtime_error(scenario.error().text());
  auto parsed = releaseqa::ParseBook(book);
  if (!parsed) throw std::runtime_error(parsed.error().text());
  auto payload = releaseqa::ReplayPayload(*scenario, *parsed);
  if (!payload) throw std::runtime_error(payload.error().text());
  payload_ = *payload;
  binary_ = binaryBytes(kBinaryBytes);

  work_.schema = 1;
  work_.scenario = *scenario;
  work_.book.bytes = book;
  work_.entry = kEntry;
  work_.timeoutMs = 10000;
  work_.frontend.schema = 1;
  const std::pair<std::string, std::string> files[] = {
      {kEntry, "<!doctype html><title>load</title><script src=app.js></script>"},
      {kScript, "console.log('load');"},
      {kBinary, binary_},
  };
  for (const auto& [name, content] : files) {
    auto w = platform::writeFilePrivate(dir_ + "/" + name, content);
    if (!w) throw std::runtime_error(w.error().text());
    work_.frontend.files.push_back({name, static_cast<std::int64_t>(content.size()), platform::sha256Hex(content)});
  }
  // Ends up as app.js, data.bin, index.html, whatever the order of writing.
  std::sort(work_.frontend.files.begin(), work_.frontend.files.end(),
            [](const lumivane::File& a, const lumivane::File& b) { return a.path < b.path; });
}

OriginFixture::~OriginFixture() { stop(); }

platform::Result<void> OriginFixture::start(const platform::Context& ctx) {
  LV_ASSIGN_OR_RETURN(server_, lumivane::serveReplay(ctx, dir_, work_));
  const std::string& origin = server_->origin();
  host_ = origin.substr(origin.find("//") + 2);
  port_ = static_cast<std::uint16_t>(std::stoi(host_.substr(host_.rfind(':') + 1)));
  return {};
}

// Does nothing before start(). The pointer is kept, so the destructor closes a stopped origin a
// second time.
void OriginFixture::stop() {
  if (server_) server_->close();
}

std::size_t openDescriptors() {
  std::size_t n = 0;
  std::error_code ec;
  // The iterator holds a descriptor of its own while it counts, so compare two results rather than
  // reading one as exact.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

}  // namespace originload
