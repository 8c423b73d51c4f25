#include "lumivane/report/order_names.hpp"

#include <map>
#include <set>
#include <string_view>

#include "platform/file_name.hpp"

namespace lumivane::report {

namespace {

constexpr std::string_view kSuffix = ".json";
constexpr const char* kFallback = "order";
constexpr char kFolderJoin = '-';

std::string safeName(std::string_view text) {
  std::string name = platform::fileNameSafe(text);
  if (name.find_first_not_of('.') == std::string::npos) return kFallback;
  return name;
}

// A path as its stem and its folders, nearest first; "." and ".." and empty
// components name nothing a reader could tell apart, so they are left out.
struct PathParts {
  std::string stem;
  std::vector<std::string> folders;
};

PathParts splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  PathParts out;
  if (parts.empty()) return {kFallback, {}};
  std::string_view last = parts.back();
  parts.pop_back();
  if (last.size() > kSuffix.size() && last.ends_with(kSuffix)) last.remove_suffix(kSuffix.size());
  out.stem = safeName(last);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (*it != "." && *it != "..") out.folders.push_back(safeName(*it));
  }
  return out;
}

// The name from the `depth` nearest folders, outermost first.
std::string folderName(const PathParts& p, std::size_t depth) {
  if (p.folders.empty()) return p.stem;
  const std::size_t n = std::min(depth, p.folders.size());
  std::string name;
  for (std::size_t i = n; i-- > 0;) {
    if (!name.empty()) name.push_back(kFolderJoin);
    name += p.folders[i];
  }
  return name;
}

// The fewest folders that give every path of one stem its own name; the
// deepest tried when nothing tells them apart (the same file given twice).
std::size_t distinguishingDepth(const std::vector<const PathParts*>& group) {
  std::size_t deepest = 1;
  for (const auto* p : group) deepest = std::max(deepest, p->folders.size());
  for (std::size_t depth = 1; depth <= deepest; ++depth) {
    std::set<std::string> seen;
    bool distinct = true;
    for (const auto* p : group) distinct = seen.insert(folderName(*p, depth)).second && distinct;
    if (distinct) return depth;
  }
  return deepest;
}

}  // namespace

std::vector<std::string> orderNames(const std::vector<std::string>& workPaths) { return orderNames(workPaths, {}); }

std::vector<std::string> orderNames(const std::vector<std::string>& workPaths, const std::vector<std::string>& given) {
  std::vector<PathParts> parts;
  for (const auto& path : workPaths) parts.push_back(splitPath(path));
  const auto named = [&](std::size_t i) { return i < given.size() && !given[i].empty(); };
  // Every path counts here, named or not, so that one left unnamed among
  // named ones of its stem (stage/orders/2/work.json) still gets the folder
  // that tells it apart rather than the bare stem.
  std::map<std::string, std::vector<const PathParts*>> byStem;
  for (const auto& p : parts) byStem[p.stem].push_back(&p);

  std::map<std::string, std::size_t> depthByStem;
  for (const auto& [stem, group] : byStem) {
    if (group.size() > 1) depthByStem[stem] = distinguishingDepth(group);
  }

  std::vector<std::string> names;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const PathParts& p = parts[i];
    const auto depth = depthByStem.find(p.stem);
    const std::string base = named(i)                     ? safeName(given[i])
                             : depth == depthByStem.end() ? p.stem
                                                          : folderName(p, depth->second);
    std::string name = base;
    for (int n = 2; taken.contains(name); ++n) name = base + "-" + std::to_string(n);
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace lumivane::report
