#include "lumivane/report/report_files.hpp"

#include <sys/stat.h>

#include <map>

#include "lumivane/report/filmstrip.hpp"
#include "lumivane/report/junit_report.hpp"
#include "lumivane/work/types.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"

namespace lumivane::report {

namespace {

constexpr std::size_t kMaxRecordBytes = 64 << 20;
constexpr const char* kScreenshot = "screenshot.png";

platform::Result<void> makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return platform::fail(path + ": not a directory");
  }
  return platform::fail(path + ": " + platform::systemError(errno).text());
}

// The screenshot embedded while the budget allows, else linked.
std::string screenshotSrc(const std::string& report, const std::string& name, std::size_t& embedded) {
  const std::string dir = orderDir(report, name);
  struct stat st {};
  const std::string shot = dir + "/" + kScreenshot;
  if (::stat(shot.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return "";
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size <= kEmbedScreenshotMax && embedded + size <= kEmbedTotalMax) {
    if (auto png = platform::readFileCapped(shot, kEmbedScreenshotMax + 1); png && png->size() == size) {
      embedded += size;
      return "data:image/png;base64," + platform::base64Encode(*png);
    }
  }
  return "orders/" + name + "/" + kScreenshot;
}

}  // namespace

std::string orderDir(const std::string& report, const std::string& name) { return report + "/orders/" + name; }

platform::Result<void> prepareReport(const std::string& report, const std::vector<std::string>& names) {
  LV_TRY(makeDir(report));
  LV_TRY(makeDir(report + "/orders"));
  for (const auto& name : names) {
    const std::string dir = orderDir(report, name);
    platform::removeAll(dir);
    LV_TRY(makeDir(dir));
  }
  return {};
}

OrderFiles loadOrderFiles(const std::string& report, const std::string& name, std::size_t& embedded) {
  const std::string dir = orderDir(report, name);
  OrderFiles f;
  f.trace = platform::readFileOrEmpty(dir + "/trace.json", kMaxRecordBytes);
  f.verdict = platform::readFileOrEmpty(dir + "/verdict.json", kMaxRecordBytes);
  f.result = platform::readFileOrEmpty(dir + "/result.json", WorkReadCap);
  f.screenshotSrc = screenshotSrc(report, name, embedded);
  // The screenshot first: it is the order's main picture when the budget runs short.
  f.frames = loadFilmstrip(report, name, embedded);
  return f;
}

platform::Result<void> writeReport(const std::string& report, const Summary& summary, const ReleaseVerdict* release) {
  LV_TRY(platform::writeFilePrivate(report + "/summary.json",
                                    release ? releaseSummaryJSON(summary, *release) : summaryJSON(summary)));
  LV_TRY(platform::writeFilePrivate(report + "/junit.xml", junitXML(summary)));
  std::map<std::string, OrderFiles> files;
  std::size_t embedded = 0;
  for (const auto& o : summary.orders) files.emplace(o.name, loadOrderFiles(report, o.name, embedded));
  return platform::writeFilePrivate(report + "/index.html", renderIndex(summary, files, release));
}

}  // namespace lumivane::report
