#include "lumivane/report/report_files.hpp"

#include <sys/stat.h>

#include "lumivane/report/failed_list.hpp"
#include "lumivane/report/junit_report.hpp"
#include "platform/files.hpp"

namespace lumivane::report {

namespace {

platform::Result<void> makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return platform::fail(path + ": not a directory");
  }
  return platform::fail(path + ": " + platform::systemError(errno).text());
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

// The report is the team's to read, whatever the umask of whoever wrote it.
platform::Result<void> writeReport(const std::string& report, const Summary& summary, const ReleaseVerdict* release) {
  LV_TRY(platform::writeFileShared(report + "/summary.json",
                                   release ? releaseSummaryJSON(summary, *release) : summaryJSON(summary)));
  LV_TRY(platform::writeFileShared(report + "/junit.xml", junitXML(summary)));
  if (release != nullptr) {
    std::vector<std::string> again;
    for (const auto& o : summary.orders) {
      if (o.verdict != kPassed) again.push_back(o.work);
    }
    LV_TRY(platform::writeFileShared(report + "/" + kFailedText, failedText(again)));
    LV_TRY(platform::writeFileShared(report + "/" + kFailedNul, failedNul(again)));
  }
  return platform::writeFileShared(report + "/index.html", renderIndex(summary, release));
}

}  // namespace lumivane::report
