// trace.json read back: what the trace wrote, none, or an error naming the
// file (unreadable, over its cap, not JSON); never an empty trace instead.
#include "lumivane/trace/trace_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "lumivane/trace/run_trace.hpp"
#include "platform/files.hpp"

namespace {

TEST(TraceFile, ReadsWhatTheTraceWroteNoneOrAnErrorNamingTheFile) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "trace-file-test-");
  ASSERT_TRUE(dir.has_value());
  lumivane::RunTrace trace;
  trace.phase("navigated");
  trace.failed("adapter ready", "run budget 1000 ms", "context deadline exceeded");
  const std::string written = trace.json();
  struct Case {
    const char* name;
    // Puts the case's file, or nothing, at the given path. An ASSERT inside leaves only this
    // function, not the whole test.
    std::function<void(const std::string& file)> lay;
    // Tells a trace that was read from a successful reading that found none; both have an empty
    // error.
    bool present;
    std::string error;  // "" when it reads
  };
  const Case cases[] = {
      {"as written", [&](const std::string& f) { ASSERT_TRUE(platform::writeFilePrivate(f, written)); }, true, ""},
      {"none", [](const std::string&) {}, false, ""},
      {"not JSON", [](const std::string& f) { ASSERT_TRUE(platform::writeFilePrivate(f, "{\"phases\":[")); }, false,
       "trace.json: "},
      {"over its cap",
       [](const std::string& f) {
         ASSERT_TRUE(platform::writeFilePrivate(f, ""));
         // One byte over the cap is the smallest size that must be refused.
         std::filesystem::resize_file(f, lumivane::kTraceReadCap + 1);  // sparse: nothing written
       },
       false, "larger than"},
      {"a folder", [](const std::string& f) { std::filesystem::create_directory(f); }, false, "trace.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, so a file laid by one cannot be read by the next.
    const std::string folder = dir->path() + "/" + c.name;
    std::filesystem::create_directory(folder);
    c.lay(folder + "/" + lumivane::kTraceFile);
    auto read = lumivane::readTraceIn(folder);
    // An expected error ends the case here, since a failed reading has no value to look at.
    if (!c.error.empty()) {
      ASSERT_FALSE(read.has_value());
      EXPECT_NE(read.error().text().find(c.error), std::string::npos) << read.error().text();
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error().text();
    ASSERT_EQ(read->has_value(), c.present);
    // Compared with the text taken before the cases ran, so the reader must hand back the bytes
    // unchanged.
    if (c.present) EXPECT_EQ((*read)->text, written);
  }
}

}  // namespace
