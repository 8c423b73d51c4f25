/*
 * Derives a distinct name for each work order from its file name, made only of letters, digits,
 * dots, underscores and hyphens, in the order of the paths given.
 */
#include "order_names.hpp"

#include <set>
#include <string_view>

namespace lumivane::runcmd {

namespace {

constexpr std::string_view kSuffix = ".json";
constexpr const char* kFallback = "order";

bool safeByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  // A file called just ".json" keeps its name, as nothing would be left.
  if (path.size() > kSuffix.size() && path.ends_with(kSuffix)) path.remove_suffix(kSuffix.size());
  std::string name;
  for (char c : path) name.push_back(safeByte(c) ? c : '_');
  // An empty name, "." or ".." would not name a folder of its own.
  if (name.find_first_not_of('.') == std::string::npos) return kFallback;
  return name;
}

}  // namespace

std::vector<std::string> orderNames(const std::vector<std::string>& workPaths) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const auto& path : workPaths) {
    const std::string base = baseName(path);
    std::string name = base;
    // Paths a/work.json and b/work.json give work and work-2; numbers already taken are passed
    // over.
    for (int n = 2; taken.contains(name); ++n) name = base + "-" + std::to_string(n);
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace lumivane::runcmd
