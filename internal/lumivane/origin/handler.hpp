#pragma once
// The origin's request handler: who may ask for what, the replay body, and
// the listed files, each re-checked against the manifest at every request
// and then served from the same open file. It knows nothing of sockets; the
// connection hands it a parsed request and writes the reply it returns.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lumivane/origin/media.hpp"
#include "lumivane/origin/paths.hpp"
#include "lumivane/origin/reply.hpp"
#include "lumivane/origin/server.hpp"
#include "lumivane/origin/static_file.hpp"
#include "lumivane/work/types.hpp"
#include "platform/confined_dir.hpp"

namespace lumivane::origin {

inline constexpr std::string_view kRequestDenied = "request denied";
inline constexpr std::string_view kResourceUnavailable = "resource unavailable";
inline constexpr std::string_view kResourceChanged = "resource changed";
inline constexpr std::string_view kBadRequest = "bad request";

// The reasons a run's trace gives for an answer.
inline constexpr std::string_view kServed = "served";
inline constexpr std::string_view kNotListed = "not listed";
// A listed file no longer as the manifest lists it: its size differs, or
// its size is the same and its SHA-256 is not.
inline constexpr std::string_view kSizeChanged = "size changed";
inline constexpr std::string_view kDigestChanged = "digest changed";
inline constexpr std::string_view kUnreadable = "not readable";
inline constexpr std::string_view kQueryRefused = "query refused";
inline constexpr std::string_view kMethodRefused = "method refused";
inline constexpr std::string_view kOtherOrigin = "other origin";
inline constexpr std::string_view kConditionRefused = "condition or range refused";

struct Request {
  std::string_view method;
  std::string_view host;                // the Host field
  std::string_view asSent;              // the target as received
  const std::optional<Target>& target;  // nothing when the target is malformed
  Conditions conditions;
};

// Asked between chunks of long work; true means give up (the server is
// closing, the request's time is up, or the run's context has ended).
using Interrupted = std::function<bool()>;

// Everything the handler reads, fixed before serving starts.
struct HandlerSetup {
  std::string address;  // "127.0.0.1:<port>", the only acceptable Host
  std::string entry;
  std::string replayPath;
  std::string payload;
  std::vector<File> files;
  platform::ConfinedDir root;
  MediaTypes media;
  // Acting as a browser's only proxy: the server an absolute-form target
  // names is judged strictly and must agree with the Host field, and every
  // tunnel is refused as such.
  bool proxy = false;
};

class Handler {
 public:
  explicit Handler(HandlerSetup setup);

  // The first judgement, made on the request line and the header alone,
  // before any body is read: the request names this origin (by its Host
  // field, or in absolute form by its target), its method is GET, and it
  // carries a query only to the entry page. A refusal is counted; nothing
  // when the request may go on.
  std::optional<Reply> admit(const Request& request) const;
  // The same refusal, counted, for a request whose header could not be read
  // in full but whose request line shows a method other than GET.
  Reply deny(std::string_view reason = kMethodRefused) const { return refuse(403, kRequestDenied, true, reason); }
  // The answer to an admitted request. Safe from several connection threads
  // at once, as admit is.
  Reply handle(const Request& request, const Interrupted& interrupted) const;

  std::int64_t denied() const { return denied_.load(); }
  std::int64_t replays() const { return replays_.load(); }
  std::optional<RefusedFile> firstRefusedFile() const;
  // A counted refusal as it was answered; the first kDeniedKept are kept.
  void keepDenied(TraceRequest r) const;
  DeniedRequests deniedRequests() const;
  // "http://127.0.0.1:<port>"
  const std::string& origin() const { return origin_; }

  // Only once no request is being handled any more.
  void closeRoot() { setup_.root.close(); }

 private:
  // The part of admit's judgement that only the proxy mode makes.
  std::optional<Reply> admitAsProxy(const Request& request) const;
  Reply refuse(unsigned status, std::string_view message, bool counted, std::string_view reason) const;
  Reply serveFile(const File& file, const Conditions& conditions, const Interrupted& interrupted) const;
  // refuse() for a listed file, remembered when it is the first.
  Reply refuseFile(const File& file, std::string_view message, bool counted, std::string_view reason) const;

  HandlerSetup setup_;
  std::string entryPath_;                                // "/" + entry
  std::string origin_;                                   // "http://" + address
  std::unordered_map<std::string, const File*> byPath_;  // "/" + path -> its entry
  mutable std::atomic<std::int64_t> denied_{0};
  mutable std::atomic<std::int64_t> replays_{0};
  mutable std::mutex refusedMu_;  // connection threads write, the run reads
  mutable std::optional<RefusedFile> refused_;
  mutable std::mutex deniedMu_;  // connection threads write, the run reads
  mutable DeniedRequests deniedKept_;
};

}  // namespace lumivane::origin
