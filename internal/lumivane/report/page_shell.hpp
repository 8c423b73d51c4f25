#pragma once
// What every page of the report shares: the document around its body, one
// style sheet and the report's own small script (the page reads whole
// without it), so each page opens offline from a CI artefact store; and
// the verdict badges both pages show.
#include <functional>
#include <string>
#include <string_view>

#include "lumivane/report/markup.hpp"
#include "lumivane/report/summary.hpp"

namespace lumivane::report {

// Which of the report's scripts a page carries: the index's filter, search
// and keys, or an order page's links into its folds.
enum class PageScript { Index, Order };

// The whole page: doctype, head with `title`, the body `body` writes and
// then `script`.
std::string htmlPage(std::string_view title, PageScript script, const std::function<void(MarkupWriter&)>& body);

// The script a page of that kind carries inline, after its body.
std::string_view reportScript(PageScript script);

void verdictBadge(MarkupWriter& w, std::string_view verdict);
// " starved" beside the verdict of a run whose page rendered too slowly.
void starvedBadge(MarkupWriter& w, const OrderOutcome& o);

// A table's header: one row of header cells.
void headRow(MarkupWriter& w, std::initializer_list<std::string_view> names);

// "4.2 s"
std::string seconds(std::int64_t ms);

// A path segment as it may stand in an href: a name with "#", "?" or "%"
// must not turn into a fragment, a query or an escape.
std::string hrefSegment(std::string_view name);

}  // namespace lumivane::report
