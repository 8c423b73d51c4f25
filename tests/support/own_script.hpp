#pragma once
// A report page with the script it carries of its own taken out, so that a
// test can look for markup a game's text must never become, "<script" too.
#include <string>

#include "lumivane/report/page_shell.hpp"

namespace reporttest {

inline std::string withoutOwnScript(std::string html) {
  using lumivane::report::PageScript;
  for (const auto kind : {PageScript::Index, PageScript::Order}) {
    const std::string own = "<script>" + std::string(lumivane::report::reportScript(kind)) + "</script>";
    for (auto at = html.find(own); at != std::string::npos; at = html.find(own, at)) html.erase(at, own.size());
  }
  return html;
}

}  // namespace reporttest
