#include "lumivane/report/report_files.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <set>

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

// A report folder is often reused (lumivane-run's default is the same folder
// every time): what an earlier batch left under orders/ would otherwise
// stand beside this batch's orders, and a gathering of the folder would
// take it for outcomes of this batch. Everything there that is not one of
// `names` goes; what cannot be removed refuses the report.
platform::Result<void> clearOtherOrders(const std::string& orders, const std::vector<std::string>& names) {
  const std::set<std::string> keep(names.begin(), names.end());
  std::vector<std::string> stale;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(orders, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!keep.contains(name)) stale.push_back(orders + "/" + name);
  }
  if (ec) return platform::fail(orders + ": " + ec.message());
  for (const auto& path : stale) {
    platform::removeAll(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return platform::fail(path + ": an earlier report's folder cannot be removed");
  }
  return {};
}

}  // namespace

std::string orderDir(const std::string& report, const std::string& name) { return report + "/orders/" + name; }

platform::Result<void> prepareReport(const std::string& report, const std::vector<std::string>& names) {
  LV_TRY(makeDir(report));
  LV_TRY(makeDir(report + "/orders"));
  LV_TRY(clearOtherOrders(report + "/orders", names));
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
  LV_TRY(platform::writeFileShared(report + "/junit.xml", junitXML(summary, release)));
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
