#pragma once
// The job entry point for engines that keep files rather than logs: it runs
// the worker unchanged and stores the outcome beside the screenshot.
#include <cstdio>
#include <string>
#include <vector>

#include "lumivane/sign/signing_keys.hpp"

namespace lumivane::job {

struct JobPaths {
  std::string worker;         // the worker's executable
  std::string output;         // where result.json or failure.json, and run.json, go
  std::string work;           // the work order the worker reads, for the run record
  bool steppedClock = false;  // the worker runs the page on the stepped clock
  // Signs run.json (run.json.sig beside it); without one no signature is left.
  const sign::SigningKey* signingKey = nullptr;
};

inline const JobPaths kContainerJobPaths{"/usr/local/bin/lumivane", "/output", "/input/work.json"};

inline constexpr const char* kResultFile = "result.json";
inline constexpr const char* kFailureFile = "failure.json";
// The environment variable that may name the signing key's file, for a pod
// whose key is a mounted secret; --sign-key wins over it.
inline constexpr const char* kSignKeyVariable = "LUMIVANE_SIGN_KEY_FILE";

// First removes every file an earlier attempt left in the output folder
// (result.json, failure.json, run.json, run.json.sig, screenshot.png, frames/,
// amounts.json);
// when one cannot be removed the job stops there, status 2. Then runs the
// worker with `args` and this process's environment (TMPDIR its own, below),
// forwarding SIGINT and SIGTERM to it. On status 0 its standard output is
// stored as result.json; otherwise failure.json holds
// {"status":N,"error":"..."} with its standard error (trailing line feeds cut)
// and N, which is 128 plus the signal's number when a signal ended it.
// Whichever file the run does not produce is removed, so a retried order never
// shows both. The worker's streams are passed on to `out` and `err` as well, so
// a log still carries them. Beside the outcome, run.json records the digests of
// the work order (read before the worker starts), of the stored result, of the
// screenshot, of the frames in output/frames and of the amounts read from them
// (output/amounts.json), the status and the browser's
// product string, so that the result can later be verified as this order's;
// when the work order cannot be read there is nothing to bind to and no
// run.json is left.
//
// The whole run is bounded: the worker has the order's timeoutMs plus a
// margin (supervise::childDeadline; the worker's own overall deadline plus
// the margin when the order does not decode), and a few seconds after a
// forwarded signal. A worker still running then has its process group
// stopped (SIGTERM, then SIGKILL), the browser it left is ended and its
// profile removed, and the error starts with the cause ("the run did not
// end within its bound of N ms", "stopped by SIGTERM"). The worker gets a
// temporary directory of its own inside TMPDIR for that.
//
// Gives the status to exit with: the worker's, or 2 when
// the job itself could not run it or store its outcome (then told on `err`).
int runJob(const JobPaths& paths, const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// What `lumivane-job --help` prints on standard output.
extern const char* const kJobHelp;

}  // namespace lumivane::job
