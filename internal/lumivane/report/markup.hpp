#pragma once
// HTML and XML written so that nothing a game wrote can become markup: the
// element methods open and close tags, whose names (and attribute names)
// can only be constants of this program; every text and attribute value
// goes through the one escaper. The report's pages and junit.xml are built
// with it, never by gluing strings.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::report {

// & < > " ' as entities; control characters other than tab, line feed and
// carriage return, U+FFFE and U+FFFF, and bytes that are not well-formed
// UTF-8, as U+FFFD: what is left is text an XML 1.0 parser accepts.
std::string escapeMarkup(std::string_view text);

// A number with one decimal, as the report shows times.
std::string fixed1(double v);

// Text fixed when this program was built: a string literal, never a value
// read at run time (the constructor runs at compile time only).
class Trusted {
 public:
  consteval Trusted(const char* text) : text_(text) {}  // NOLINT: implicit on purpose, for literals
  std::string_view view() const { return text_; }

 private:
  const char* text_;
};

struct Attribute {
  Trusted name;
  std::string_view value;  // escaped when written
  bool bare = false;       // an HTML boolean attribute ("open"): its name alone, no value
};

enum class MarkupKind { Html, Xml };

class MarkupWriter {
 public:
  explicit MarkupWriter(MarkupKind kind) : kind_(kind) {}

  // An element open until the returned value goes out of scope, which
  // closes it; elements close in reverse order of opening by construction.
  class [[nodiscard]] Element {
   public:
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    ~Element() { w_->close(tag_); }

   private:
    friend class MarkupWriter;
    Element(MarkupWriter* w, Trusted tag) : w_(w), tag_(tag) {}
    MarkupWriter* w_;
    Trusted tag_;
  };

  Element open(Trusted tag, std::initializer_list<Attribute> attributes = {});
  // <tag attributes>text</tag>
  void element(Trusted tag, std::initializer_list<Attribute> attributes, std::string_view text);
  void element(Trusted tag, std::string_view text) { element(tag, {}, text); }
  // An element without content: "<img ...>" in HTML (a void element),
  // "<tag .../>" in XML.
  void empty(Trusted tag, std::initializer_list<Attribute> attributes = {});
  // "<tag .../>" in either kind: SVG's elements inside an HTML page.
  void selfClosed(Trusted tag, std::initializer_list<Attribute> attributes = {});
  void text(std::string_view text);
  // Markup this program wrote: the document type, the style sheet, an
  // entity reference, a line break.
  void trusted(Trusted markup) { out_ += markup.view(); }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void start(Trusted tag, std::initializer_list<Attribute> attributes);
  void close(Trusted tag);

  MarkupKind kind_;
  std::string out_;
};

}  // namespace lumivane::report
