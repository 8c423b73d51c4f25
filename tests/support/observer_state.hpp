#pragma once

#include <string>

#include "lumivane/observer/observer.hpp"
#include "platform/json_record.hpp"

namespace lumivane::testing {

// Everything an adapter message can change in an observer except its problem
// list, as one comparable text: a refused message must leave it unchanged.
inline std::string observerState(const observer& o) {
  auto r = o.result;
  r.errors.clear();
  std::string s = platform::json::writeRecord(r, platform::json::AbsentList::Null);
  s += o.ready ? " ready" : " -";
  s += o.pendingEvent ? " pending" : " -";
  for (const auto& [k, v] : o.actionsStarted) s += " started:" + k + (v ? "1" : "0");
  for (const auto& [k, v] : o.actionsPending) s += " pending:" + k + (v ? "1" : "0");
  return s;
}

}  // namespace lumivane::testing
