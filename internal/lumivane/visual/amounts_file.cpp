/*
 * Writes, reads and digests the file of kept amounts. Each read from a folder starts in
 * readAmountsText, which applies the size cap and treats an absent file as a successful nullopt;
 * readAmountsIn then decodes the text, while amountsDigestIn hashes it undecoded.
 */
#include "lumivane/visual/amounts_file.hpp"

#include "lumivane/baseline/frame_name.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"

namespace lumivane::visual {

const platform::Error ErrAmountsFile{"not an amounts file"};

std::string writeAmountsFile(const AmountsFile& file) {
  std::string out = platform::json::writeRecord(file, platform::json::AbsentList::Null);
  out.push_back('\n');
  return out;
}

platform::Result<AmountsFile> decodeAmountsFile(std::string_view text) {
  AmountsFile file;
  // The struct's own default is 1, which would let a missing schema pass the check below.
  file.schema = 0;  // a file that leaves the schema out is refused
  if (auto read = platform::json::readRecord(text, file, platform::json::Unknown::Refuse); !read) {
    return platform::fail(platform::wrapReason(ErrAmountsFile, read.error().text()));
  }
  if (file.schema != 1) return platform::fail(platform::wrapReason(ErrAmountsFile, "schema is not 1"));
  const std::string* previous = nullptr;
  for (const auto& f : file.frames) {
    if (!baseline::parseFrameName(f.frame)) {
      return platform::fail(platform::wrapReason(ErrAmountsFile, "\"" + f.frame + "\" names no frame"));
    }
    // The strict comparison rejects equal names along with descending ones. It is std::string's
    // order, by character and not by number, so "10" sorts before "9".
    if (previous != nullptr && !(*previous < f.frame)) {
      return platform::fail(platform::wrapReason(ErrAmountsFile, f.frame + " is listed out of order or twice"));
    }
    previous = &f.frame;
  }
  return file;
}

platform::Result<std::optional<std::string>> readAmountsText(const std::string& dir) {
  const std::string path = dir + "/" + kAmountsFile;
  auto text = platform::readFileIfPresent(path, kAmountsReadCap);
  if (!text) return platform::fail(platform::wrapPrefix(path + ": ", text.error()));
  return std::move(*text);
}

platform::Result<std::optional<AmountsFile>> readAmountsIn(const std::string& dir) {
  LV_ASSIGN_OR_RETURN(auto text, readAmountsText(dir));
  // Absence stays distinct from failure: the caller gets a success holding nullopt.
  if (!text) return std::optional<AmountsFile>();
  auto file = decodeAmountsFile(*text);
  if (!file) return platform::fail(platform::wrapPrefix(dir + "/" + kAmountsFile + ": ", file.error()));
  return std::optional<AmountsFile>(std::move(*file));
}

// Covers the exact bytes, so a change of whitespace alone changes the digest. An empty file still
// hashes to 64 hex digits and is not mistaken for an absent one.
platform::Result<std::string> amountsDigestIn(const std::string& dir) {
  LV_ASSIGN_OR_RETURN(auto text, readAmountsText(dir));
  return text ? platform::sha256Hex(*text) : std::string();
}

}  // namespace lumivane::visual
