/*
 * Builds the list of work orders that outcomes can be matched against. knownOrders lines up the
 * plan's files, then the files and folders given, drops repeated paths, names what is left, and
 * reads and decodes each. One bad file or one shared digest refuses the whole list, so a digest
 * looked up in a finished list has at most one order. readPlan supplies the plan, and planPath
 * turns its relative entries into the paths used here.
 */
#include "lumivane/gather/known_orders.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "lumivane/plan/stage.hpp"
#include "lumivane/report/order_names.hpp"
#include "platform/files.hpp"

namespace lumivane::gather {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlanFile = "/plan.json";
// plan.json lists a few lines per chosen book; far above any release's.
constexpr std::size_t kPlanCap = 256u << 20;

platform::Error refusal(const std::string& path, const std::string& why) { return platform::Error(path + ": " + why); }

// A folder's work orders: its *.json files and */work.json, in name order.
platform::Result<std::vector<std::string>> folderOrders(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    const auto status = it->symlink_status(ec);
    // Links are not followed, and only work.json is looked for one level down: with b.json,
    // a/work.json and a/x.json the folder gives a/work.json and b.json.
    if (fs::is_regular_file(status) && p.extension() == ".json") {
      out.push_back(p.string());
    } else if (fs::is_directory(status) && fs::is_regular_file(fs::symlink_status(p / "work.json", ec))) {
      out.push_back((p / "work.json").string());
    }
  }
  if (ec) return platform::fail(refusal(dir, ec.message()));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

platform::Result<plan::Plan> readPlan(const std::string& planDir) {
  const std::string path = planDir + kPlanFile;
  auto raw = platform::readFileCapped(path, kPlanCap);
  if (!raw) return platform::fail(refusal(path, raw.error().text()));
  plan::Plan p;
  if (auto ok = platform::json::readRecord(*raw, p, platform::json::Unknown::Ignore); !ok) {
    return platform::fail(refusal(path, ok.error().text()));
  }
  return p;
}

// Works on the text alone, without the disk: "out" and "./orders/a.json" give "out/orders/a.json".
// An absolute second path replaces planDir.
std::string planPath(const std::string& planDir, const std::string& relative) {
  return (fs::path(planDir) / relative).lexically_normal().string();
}

platform::Result<std::vector<KnownOrder>> knownOrders(const plan::Plan* plan, const std::string& planDir,
                                                      const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  if (plan != nullptr) {
    for (const auto& book : plan->books) {
      for (const auto& order : book.orders) files.push_back(planPath(planDir, order));
    }
  }
  for (const auto& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      LV_ASSIGN_OR_RETURN(auto found, folderOrders(p));
      files.insert(files.end(), found.begin(), found.end());
    } else {
      // Whatever is not a folder lands here, a missing path too, which the read below then
      // refuses.
      files.push_back(p);
    }
  }
  if (files.empty()) return platform::fail(platform::Error("no work orders in the plan or the paths given"));
  std::set<std::string> seen;
  std::erase_if(files, [&](const std::string& f) { return !seen.insert(f).second; });

  // Must follow the removal of repeats, because names[i] is paired with files[i] below.
  const std::vector<std::string> names = report::orderNames(files, plan::stagedOrderNames(files));
  std::vector<KnownOrder> out;
  std::map<std::string, std::string> byDigest;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto raw = platform::readFileCapped(files[i], WorkReadCap);
    if (!raw) return platform::fail(refusal(files[i], raw.error().text()));
    auto work = DecodeWork(*raw);
    if (!work) return platform::fail(refusal(files[i], "not a work order: " + work.error().text()));
    KnownOrder k{names[i], files[i], Digest(*raw), std::move(*work)};
    // The digest covers the raw bytes, so two files that decode alike but differ in spacing are
    // two orders.
    if (auto [it, fresh] = byDigest.emplace(k.digest, k.path); !fresh) {
      return platform::fail(refusal(files[i], "the same bytes as " + it->second));
    }
    out.push_back(std::move(k));
  }
  return out;
}

}  // namespace lumivane::gather
