/*
 * Joins a weights table to a stream of books in a single pass, holding one row ahead. Each call to
 * weightOf moves the table forward to the book's id, and nextRow supplies rows that are well
 * formed and ascending. Problems in the data go to the sink and the pass continues, while a failed
 * read ends the call with an error. After the last book, finish must be called, or the remaining
 * rows go unread and unreported.
 */
#include "lumivane/plan/weights.hpp"

#include <array>

#include "releaseqa/artifact_json.hpp"

namespace lumivane::plan {
namespace {

// A row is short; anything longer is not a row.
constexpr std::size_t kMaxRowBytes = 256;

constexpr std::string_view kHeader = "id,weight,payoutMultiplier";
constexpr std::string_view kRowShape =
    "weights row must be id,weight,payoutMultiplier as canonical unsigned decimal integers";
constexpr std::string_view kRowOrder =
    "weights row id is not above the previous row's id (rows go in ascending id order)";
constexpr std::string_view kNoBook = "weights row names no book of the library";
constexpr std::string_view kBookOrder =
    "book id is not above the previous book's id (with a weights table, books go in ascending id order)";
constexpr std::string_view kNoRow = "book has no weights row";

std::string payoutDiffers(std::int64_t row, std::int64_t book, std::uint64_t bookLine) {
  return "weights row gives payoutMultiplier " + std::to_string(row) + ", its book (line " + std::to_string(bookLine) +
         ") has " + std::to_string(book);
}

std::optional<std::array<std::uint64_t, 3>> parseRow(std::string_view text) {
  // A line from a CRLF file still ends in a carriage return, which would otherwise become part of
  // the last number.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  std::array<std::uint64_t, 3> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t comma = text.find(',');
    // A comma must follow the first two fields and must not follow the third: "1,2" fails at the
    // second field and "1,2,3,4" at the third.
    if ((comma == std::string_view::npos) != (i == out.size() - 1)) return std::nullopt;
    auto v = releaseqa::integer(text.substr(0, comma), false);
    if (!v) return std::nullopt;
    out[i] = *v;
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return out;
}

}  // namespace

Result<WeightsJoin> WeightsJoin::open(const std::string& path, const std::string& shown) {
  LV_ASSIGN_OR_RETURN(auto source, LineSource::open(path, kMaxRowBytes));
  return WeightsJoin(std::move(source), shown);
}

Result<std::optional<WeightsJoin::Row>> WeightsJoin::nextRow(const FaultSink& sink) {
  Line line;
  for (;;) {
    LV_ASSIGN_OR_RETURN(const bool more, source_.next(line));
    if (!more) return std::optional<Row>();
    std::string_view text = line.text;
    // The header is accepted only as the first line; the same text further down is reported as a
    // malformed row.
    if (line.number == 1 && (text == kHeader || text == std::string(kHeader) + "\r")) continue;
    if (text.empty() || text == "\r") continue;
    auto fields = line.oversized ? std::nullopt : parseRow(text);
    if (!fields) {
      sink({path_, line.number, std::string(kRowShape)});
      continue;
    }
    Row row{line.number, (*fields)[0], (*fields)[1], static_cast<std::int64_t>((*fields)[2])};
    // A refused row does not move lastRowId_, so ids 5, 3, 4, 6 yield 5 and 6 and two faults. An
    // equal id is refused as well.
    if (lastRowId_ && row.id <= *lastRowId_) {
      sink({path_, line.number, std::string(kRowOrder)});
      continue;
    }
    lastRowId_ = row.id;
    return std::optional<Row>(row);
  }
}

Result<std::optional<std::uint64_t>> WeightsJoin::weightOf(std::uint64_t bookId, std::int64_t payoutX100,
                                                           const std::string& bookFile, std::uint64_t bookLine,
                                                           const FaultSink& sink) {
  // This returns before the pending row is touched, so a book out of order costs no later book its
  // row.
  if (lastBookId_ && bookId <= *lastBookId_) {
    sink({bookFile, bookLine, std::string(kBookOrder)});
    return std::optional<std::uint64_t>();
  }
  lastBookId_ = bookId;
  for (;;) {
    // pendingRead_ with an empty pending_ means the table has ended, which differs from a row not
    // yet fetched; it prevents reads past the end.
    if (!pendingRead_) {
      LV_ASSIGN_OR_RETURN(pending_, nextRow(sink));
      pendingRead_ = true;
    }
    // Book ids only rise, so no later book can match this row. With rows 1, 2, 4 and books 2, 3,
    // 4, book 2 reports row 1 and takes row 2, book 3 has no row, and row 4 waits for book 4.
    if (pending_ && pending_->id < bookId) {
      sink({path_, pending_->line, std::string(kNoBook)});
      pendingRead_ = false;
      continue;
    }
    if (!pending_ || pending_->id > bookId) {
      sink({bookFile, bookLine, std::string(kNoRow)});
      return std::optional<std::uint64_t>();
    }
    const Row row = *pending_;
    // The row is used up even when its payout differs; otherwise it would be reported a second
    // time as naming no book.
    pendingRead_ = false;
    if (row.payoutX100 != payoutX100) {
      sink({path_, row.line, payoutDiffers(row.payoutX100, payoutX100, bookLine)});
      return std::optional<std::uint64_t>();
    }
    return std::optional<std::uint64_t>(row.weight);
  }
}

Result<void> WeightsJoin::finish(const FaultSink& sink) {
  for (;;) {
    if (!pendingRead_) {
      LV_ASSIGN_OR_RETURN(pending_, nextRow(sink));
      pendingRead_ = true;
    }
    if (!pending_) return {};
    sink({path_, pending_->line, std::string(kNoBook)});
    pendingRead_ = false;
  }
}

}  // namespace lumivane::plan
