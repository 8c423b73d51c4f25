#include "lumivane/origin/handler.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lumivane/origin/proxy_target.hpp"
#include "lumivane/origin/sniff.hpp"
#include "platform/hash.hpp"
#include "platform/io.hpp"

namespace lumivane::origin {
namespace {

// Large enough to hash at full speed, small enough that many connections
// hashing at once stay cheap.
constexpr std::size_t kHashChunk = 256 * 1024;

enum class HashOutcome { Same, SizeChanged, DigestChanged, Interrupted };

// Reads from the current position (the start) to the end, at most one byte
// more than listed, and compares length and SHA-256 with the listing.
HashOutcome sameContent(int fd, const File& file, const Interrupted& interrupted) {
  auto digest =
      platform::sha256OfDescriptor(fd, {.chunk = kHashChunk, .limit = file.bytes + 1, .stopped = interrupted});
  if (!digest) {
    return digest.error().is(platform::ErrHashStopped) ? HashOutcome::Interrupted : HashOutcome::SizeChanged;
  }
  if (digest->bytes != file.bytes) return HashOutcome::SizeChanged;
  return digest->sha256 == file.sha256 ? HashOutcome::Same : HashOutcome::DigestChanged;
}

// The first bytes of the file for sniffing; nothing when they cannot be read.
std::optional<std::string> head(int fd, std::int64_t size) {
  std::string out(static_cast<std::size_t>(std::min<std::int64_t>(size, kSniffBytes)), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = platform::preadSome(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace

Handler::Handler(HandlerSetup setup)
    : setup_(std::move(setup)), entryPath_("/" + setup_.entry), origin_("http://" + setup_.address) {
  byPath_.reserve(setup_.files.size());
  for (const File& f : setup_.files) byPath_.emplace("/" + f.path, &f);
}

Reply Handler::refuse(unsigned status, std::string_view message, bool counted, std::string_view reason) const {
  if (counted) denied_.fetch_add(1);
  Reply r = textReply(status, message, reason);
  r.counted = counted;
  return r;
}

std::optional<Reply> Handler::admitAsProxy(const Request& request) const {
  // How HTTPS and WebSocket arrive at a proxy: nothing is ever tunnelled.
  if (request.method == "CONNECT") return deny(kTunnelRefused);
  const std::optional<Target>& target = request.target;
  if (!target || !target->origin) return std::nullopt;
  if (auto why = proxyTargetRefusal(request.asSent, setup_.address)) return deny(*why);
  // Two names for the server in one request: whichever a reader believes,
  // the other was not judged.
  if (!request.host.empty() && request.host != setup_.address) return deny(kHostFieldDisagrees);
  return std::nullopt;
}

std::optional<Reply> Handler::admit(const Request& request) const {
  if (setup_.proxy) {
    if (auto refused = admitAsProxy(request)) return refused;
  }
  const std::optional<Target>& target = request.target;
  // A browser that uses the origin as its proxy names the server in the
  // target; every other server it names, and every tunnel (CONNECT), is
  // refused here, so nothing is ever forwarded.
  const bool ours = target && target->origin ? *target->origin == origin_ : request.host == setup_.address;
  // The entry page alone may carry a query: that is how the game is told to
  // replay. Anything else with one is not the game's own fetch.
  const bool strayQuery = target && target->hasQuery && target->path != entryPath_;
  if (!ours) return deny(kOtherOrigin);
  if (request.method != "GET") return deny(kMethodRefused);
  if (strayQuery) return deny(kQueryRefused);
  return std::nullopt;
}

Reply Handler::handle(const Request& request, const Interrupted& interrupted) const {
  // A GET whose target is no path at all ("*", a bare name): malformed
  // rather than refused, so not counted.
  if (!request.target) return textReply(400, kBadRequest);
  const Target& target = *request.target;
  // Compared in the form the browser sent, so an escaped "/" inside a
  // segment stays apart from a real separator.
  if (target.escapedPath == setup_.replayPath) {
    replays_.fetch_add(1);
    Reply r;
    r.status = 200;
    r.reason = kServed;
    r.fields.emplace_back("Content-Type", "application/json");
    r.body.emplace_back(std::string_view(setup_.payload));
    return r;
  }
  auto it = byPath_.find(target.path);
  if (it == byPath_.end()) return refuse(404, kResourceUnavailable, true, kNotListed);
  return serveFile(*it->second, request.conditions, interrupted);
}

std::optional<RefusedFile> Handler::firstRefusedFile() const {
  std::lock_guard lock(refusedMu_);
  return refused_;
}

void Handler::keepDenied(TraceRequest r) const {
  std::lock_guard lock(deniedMu_);
  if (deniedKept_.kept.size() < kDeniedKept) {
    deniedKept_.kept.push_back(std::move(r));
  } else {
    deniedKept_.leftOff += 1;
  }
}

DeniedRequests Handler::deniedRequests() const {
  std::lock_guard lock(deniedMu_);
  return deniedKept_;
}

Reply Handler::refuseFile(const File& file, std::string_view message, bool counted, std::string_view reason) const {
  {
    std::lock_guard lock(refusedMu_);
    if (!refused_) {
      const bool script = setup_.media.byExtension(file.path).find("javascript") != std::string_view::npos;
      refused_ = RefusedFile{file.path, reason, script || file.path == setup_.entry};
    }
  }
  return refuse(409, message, counted, reason);
}

Reply Handler::serveFile(const File& file, const Conditions& conditions, const Interrupted& interrupted) const {
  auto fd = setup_.root.openReadOnly(file.path);
  if (!fd) return refuseFile(file, kResourceUnavailable, true, kUnreadable);
  struct stat st {};
  // The open did not wait for a writer, so a FIFO (or any other special
  // file) is caught here instead of hanging the request.
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != file.bytes) {
    return refuseFile(file, kResourceChanged, true, kSizeChanged);
  }
  switch (sameContent(fd->get(), file, interrupted)) {
    case HashOutcome::Same: break;
    case HashOutcome::SizeChanged: return refuseFile(file, kResourceChanged, true, kSizeChanged);
    case HashOutcome::DigestChanged: return refuseFile(file, kResourceChanged, true, kDigestChanged);
    case HashOutcome::Interrupted: return Reply{};
  }
  std::string_view mediaType = setup_.media.byExtension(file.path);
  if (mediaType.empty()) {
    auto start = head(fd->get(), file.bytes);
    if (!start) return refuseFile(file, kResourceUnavailable, false, kUnreadable);
    mediaType = sniffMediaType(*start);
  }
  Reply r = serveStatic(conditions, file.bytes, mediaType);
  r.reason = r.status < 400 ? kServed : kConditionRefused;
  r.file = std::move(*fd);
  return r;
}

}  // namespace lumivane::origin
