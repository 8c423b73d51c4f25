// The comparison for the planning benchmark: RapidJSON's validating parse
// (UTF-8 checked, whole DOM built) of every line of a JSON Lines file read
// from standard input. Prints the lines and the lines that failed.
#include <rapidjson/document.h>

#include <cstdio>
#include <string>

int main() {
  unsigned long long lines = 0, failed = 0;
  static char buf[1 << 20];
  std::string pending;
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
    pending.append(buf, n);
    std::size_t start = 0, lf;
    while ((lf = pending.find('\n', start)) != std::string::npos) {
      // A document per line: one reused document keeps every line's
      // allocations until it is destroyed.
      rapidjson::Document doc;
      doc.Parse<rapidjson::kParseValidateEncodingFlag>(pending.data() + start, lf - start);
      ++lines;
      if (doc.HasParseError()) ++failed;
      start = lf + 1;
    }
    pending.erase(0, start);
  }
  std::printf("%llu lines, %llu failed\n", lines, failed);
  return failed == 0 ? 0 : 1;
}
