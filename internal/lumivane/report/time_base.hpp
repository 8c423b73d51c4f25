#pragma once
// Which clock the times of one run are on, said the same way by every table
// of its page. Under the stepped clock the page's own time is what repeats
// from run to run, so it leads and the wall time stands beside it; under the
// real clock there is only the wall time since the browser started.
#include <string>

#include "platform/json_value.hpp"

namespace lumivane::report {

class TimeBase {
 public:
  // `trace` is the run's trace.json, parsed; without one, the real clock.
  static TimeBase of(const platform::json::Value& trace);

  bool stepped() const { return stepped_; }
  // What a heading says of the times below it.
  std::string named() const;
  // One record's time: "page 20.0 ms · wall 452.8 ms", or "wall 452.8 ms"
  // for a record that has no page time (a request, or the real clock).
  std::string at(const platform::json::Value& record) const;
  // The page time alone, "" when the record has none.
  std::string page(const platform::json::Value& record) const;

 private:
  explicit TimeBase(bool stepped) : stepped_(stepped) {}
  bool stepped_;
};

}  // namespace lumivane::report
