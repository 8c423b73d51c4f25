#pragma once
// One answer of the origin as plain data: status, header fields and a body
// made of literal texts and spans of one open file. The connection writes
// it; nothing here touches a socket.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/fd.hpp"

namespace lumivane::origin {

struct FileSpan {
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// Owned text, text that outlives the reply (the replay payload), or file bytes.
using BodyPart = std::variant<std::string, std::string_view, FileSpan>;

struct Reply {
  // 0: no answer at all; the connection is dropped (the request was cut short
  // by the server closing or by its time limit).
  unsigned status = 0;
  // Fields after the three that every answer carries; Content-Length is
  // added by the writer from the body.
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<BodyPart> body;
  // 304 carries neither a body nor a length.
  bool withLength = true;
  // The file the FileSpan parts read from, closed when the reply is done.
  platform::UniqueFd file;
  // Why this answer, in a word or two, for a run's trace ("served", "not listed", ...).
  std::string_view reason;
  // A refusal counted among the origin's denied requests.
  bool counted = false;

  std::int64_t bodyLength() const {
    std::int64_t n = 0;
    for (const BodyPart& p : body) {
      if (auto* s = std::get_if<std::string>(&p))
        n += static_cast<std::int64_t>(s->size());
      else if (auto* v = std::get_if<std::string_view>(&p))
        n += static_cast<std::int64_t>(v->size());
      else
        n += std::get<FileSpan>(p).length;
    }
    return n;
  }
};

// A refusal: the status and the message followed by a line feed as plain text.
inline Reply textReply(unsigned status, std::string_view message, std::string_view reason = {}) {
  Reply r;
  r.status = status;
  r.reason = reason.empty() ? message : reason;
  r.fields.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body.emplace_back(std::string(message) + "\n");
  return r;
}

}  // namespace lumivane::origin
