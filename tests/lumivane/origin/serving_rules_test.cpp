// The origin's pure serving rules: media types, sniffing, byte ranges,
// conditional requests, request targets and the replay path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumivane/origin/media.hpp"
#include "lumivane/origin/paths.hpp"
#include "lumivane/origin/sniff.hpp"
#include "lumivane/origin/static_file.hpp"
#include "platform/files.hpp"

namespace lumivane::origin {
namespace {

using namespace std::string_literals;

// Extensions are matched without regard to case, so app.JS finds js and DM2 in the list answers
// for x.dm2. The listed text/x-notes comes back with a charset added, while application/x-demo
// comes back as written. An unknown, empty or missing extension gives an empty string.
TEST(MediaTypes, OwnTableThenSystemListByCaselessExtension) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "mime-test-");
  ASSERT_TRUE(dir.has_value());
  std::string list = dir->path() + "/mime.types";
  // Each line of the list tries one parsing rule: a full comment, a trailing comment behind two
  // extensions, a plain entry, an entry that clashes with the own table, a line without any
  // extension, and a second claim on demo. The write is asserted because every lookup from the
  // list below depends on it.
  ASSERT_TRUE(platform::writeFilePrivate(list,
                                         "# comment line\n"
                                         "application/x-demo\tdemo DM2  # trailing comment\n"
                                         "text/x-notes notes\n"
                                         "application/javascript js\n"
                                         "nonsense-line\n"
                                         "application/x-later demo\n")
                  .has_value());
  auto types = MediaTypes::load(list);
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"dir/app.JS", "text/javascript; charset=utf-8"},  // the own table wins over the system list
      {"a.mjs", "text/javascript; charset=utf-8"},
      {"s.css", "text/css; charset=utf-8"},
      {"d.json", "application/json"},
      {"m.wasm", "application/wasm"},
      {"i.png", "image/png"},
      {"i.svg", "image/svg+xml"},
      {"i.webp", "image/webp"},
      {"x.demo", "application/x-demo"},  // the first line naming it
      {"x.dm2", "application/x-demo"},
      {"n.notes", "text/x-notes; charset=utf-8"},
      {"no-extension", ""},
      {"dir.v2/no-extension", ""},
      {"trailing.", ""},
      {"x.unknownext", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(types.byExtension(c.path), c.type) << c.path;
  // Without a readable system list the own table still answers.
  auto bare = MediaTypes::load(dir->path() + "/missing");
  // The extension demo was known only from the list, so the empty answer shows that nothing
  // carries over from the first load.
  EXPECT_EQ(bare.byExtension("x.demo"), "");
  EXPECT_EQ(bare.byExtension("a.html"), "text/html; charset=utf-8");
}

TEST(Sniff, UnknownTypeRules) {
  // The first four bytes hold 0x18, which is 24, the length of the whole sample: 4 + 8 + 4 + 8.
  // The literal is split after \x18 because f is a hex digit and would otherwise be read into the
  // escape. The s suffix keeps the zero bytes, where a plain literal would end at the first one.
  std::string mp4 =
      "\x00\x00\x00\x18"
      "ftypisom\x00\x00\x00\x00"
      "isommp41"s;
  std::string webm = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s;
  // Two MPEG-1 Layer III frames at 128 kbit/s and 44.1 kHz: 417 bytes each.
  std::string mp3 = "\xFF\xFB\x90\x00"s + std::string(413, '\0') + "\xFF\xFB\x90\x00"s;
  // The head is a std::string so that it can hold zero bytes. A row whose sample contains one
  // needs the s suffix, or the sample would be cut there and test something shorter.
  struct Case {
    const char* name;
    std::string head;
    std::string_view type;
  };
  // The binary and wasm samples are split for the same reason as the mp4 one: c and a are hex
  // digits and would extend the escape before them. A name stands beside each head because many
  // heads would be unreadable in a failure message.
  const Case cases[] = {
      {"doctype", "<!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"leading blanks, lower case", " \t\r\n<html>", "text/html; charset=utf-8"},
      {"script tag", "<script src=x>", "text/html; charset=utf-8"},
      {"comment", "<!-- x -->", "text/html; charset=utf-8"},
      {"tag needs terminator", "<bodyx", "text/plain; charset=utf-8"},
      {"paragraph", "<p>hi", "text/html; charset=utf-8"},
      {"xml", "<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.7", "application/pdf"},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-16be bom", "\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"utf-8 bom", "\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"png", "\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"gif", "GIF89a\x01\x00"s, "image/gif"},
      {"webp", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"icon", "\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
      {"bmp", "BM\x00\x00"s, "image/bmp"},
      {"wave", "RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"ogg", "OggS\x00\x02"s, "application/ogg"},
      {"id3", "ID3\x04\x00"s, "audio/mpeg"},
      {"mp4", mp4, "video/mp4"},
      {"webm", webm, "video/webm"},
      {"mp3 without id3", mp3, "audio/mpeg"},
      {"gzip", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"zip", "PK\x03\x04", "application/zip"},
      {"plain text", "just words\n", "text/plain; charset=utf-8"},
      {"empty", "", "text/plain; charset=utf-8"},
      {"binary",
       "ab\x01"
       "cd",
       "application/octet-stream"},
      {"wasm is binary here",
       "\x00"
       "asm\x01\x00\x00\x00"s,
       "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(sniffMediaType(c.head), c.type) << c.name;
  // Only the first 512 bytes count.
  EXPECT_EQ(sniffMediaType(std::string(512, 'a') + "\x01"), "text/plain; charset=utf-8");
}

TEST(Ranges, EvaluateAgainstSize) {
  using K = RangeAnswer::Kind;
  // Both ends of a ByteRange are inclusive, so {2, 5} is four bytes. The ranges are compared for
  // Whole and Unsatisfiable too, and must be empty there.
  struct Case {
    const char* field;
    std::int64_t size;
    K kind;
    std::vector<ByteRange> ranges;
  };
  // A suffix counts from the end: -3 of 10 bytes starts at 10 - 3 = 7, and -30 is clamped to start
  // at 0. A number too big for 64 bits still has a meaning: as a first position it lies past the
  // end, as a last position it is cut to 9. Overlaps are added up, not merged: 0-5 and 3-9 make 6
  // + 7 = 13 bytes, more than 10, so the answer is Whole.
  const Case cases[] = {
      {"bytes=0-0", 10, K::Parts, {{0, 0}}},
      {"bytes=2-5", 10, K::Parts, {{2, 5}}},
      {"BYTES=2-", 10, K::Parts, {{2, 9}}},
      {"bytes=5-100", 10, K::Parts, {{5, 9}}},
      {"bytes=-3", 10, K::Parts, {{7, 9}}},
      {"bytes=-30", 10, K::Parts, {{0, 9}}},
      {"bytes=0-1, 4-5", 10, K::Parts, {{0, 1}, {4, 5}}},
      {"bytes= 0-1 ,, 8-", 10, K::Parts, {{0, 1}, {8, 9}}},
      {"bytes=0-1,20-30", 10, K::Parts, {{0, 1}}},  // the unsatisfiable one is left out
      {"bytes=99999999999999999999-", 10, K::Unsatisfiable, {}},
      {"bytes=0-99999999999999999999", 10, K::Parts, {{0, 9}}},
      {"bytes=10-", 10, K::Unsatisfiable, {}},
      {"bytes=-0", 10, K::Unsatisfiable, {}},
      {"bytes=10-20,30-", 10, K::Unsatisfiable, {}},
      {"bytes=0-", 0, K::Unsatisfiable, {}},
      {"bytes=-5", 0, K::Whole, {}},  // a suffix of nothing is all of it
      // Malformed or foreign fields are ignored.
      {"bytes=5-2", 10, K::Whole, {}},
      {"bytes=a-b", 10, K::Whole, {}},
      {"bytes=1", 10, K::Whole, {}},
      {"bytes=", 10, K::Whole, {}},
      {"bytes=,", 10, K::Whole, {}},
      {"items=0-1", 10, K::Whole, {}},
      {"bytes 0-1", 10, K::Whole, {}},
      {"bytes=--1", 10, K::Whole, {}},
      // More bytes than the resource holds: sent once, whole.
      {"bytes=0-,0-", 10, K::Whole, {}},
      {"bytes=0-5,3-9", 10, K::Whole, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto a = evaluateRange(c.field, c.size);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.ranges, c.ranges);
  }
}

// Names are compared exactly, case included, and the first match wins. The marker for a missing
// field differs from an empty value, so a test can tell the two apart.
std::string fieldOf(const Reply& r, std::string_view name) {
  for (const auto& [n, v] : r.fields) {
    if (n == name) return v;
  }
  return "<absent>";
}

TEST(ServeStatic, ConditionsForAResourceWithoutValidators) {
  struct Case {
    const char* name;
    Conditions conditions;
    unsigned status;
  };
  // With no validator to compare, a tag in If-Match can only fail and a tag in If-None-Match can
  // only miss; a lone star asks just that the resource exists. If-Range can't match either, so the
  // range is dropped and the reply is a full 200. Designated initializers must follow the member
  // order, so a row has to name ifRange before range.
  const Case cases[] = {
      {"none", {}, 200},
      {"if-match star", {.ifMatch = "*"}, 200},
      {"if-match tag", {.ifMatch = "\"abc\""}, 412},
      {"if-match star in a list", {.ifMatch = "\"abc\", *"}, 412},
      {"empty if-match is no condition", {.ifMatch = " "}, 200},
      {"if-none-match star", {.ifNoneMatch = "*"}, 304},
      {"if-none-match tag", {.ifNoneMatch = "W/\"abc\""}, 200},
      {"if-match wins over if-none-match", {.ifMatch = "\"x\"", .ifNoneMatch = "*"}, 412},
      {"if-match star then if-none-match star", {.ifMatch = "*", .ifNoneMatch = "*"}, 304},
      {"range", {.range = "bytes=0-1"}, 206},
      {"if-range is false", {.ifRange = "\"abc\"", .range = "bytes=0-1"}, 200},
      {"if-range date is false too", {.ifRange = "Wed, 21 Oct 2015 07:28:00 GMT", .range = "bytes=0-1"}, 200},
      {"unsatisfiable", {.range = "bytes=50-"}, 416},
      {"if-none-match before range", {.ifNoneMatch = "*", .range = "bytes=0-1"}, 304},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size of 10 decides the range rows: 0-1 lies inside it, while 50- starts past the end and
    // gives 416.
    Reply r = serveStatic(c.conditions, 10, "text/plain; charset=utf-8");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(fieldOf(r, "ETag"), "<absent>");
    EXPECT_EQ(fieldOf(r, "Last-Modified"), "<absent>");
  }
}

TEST(ServeStatic, ReplyShapes) {
  Reply whole = serveStatic({}, 10, "image/png");
  EXPECT_EQ(fieldOf(whole, "Content-Type"), "image/png");
  EXPECT_EQ(fieldOf(whole, "Accept-Ranges"), "bytes");
  EXPECT_EQ(whole.bodyLength(), 10);

  Reply empty = serveStatic({}, 0, "image/png");
  EXPECT_EQ(empty.status, 200u);
  EXPECT_EQ(empty.bodyLength(), 0);

  // Both ends count, so 2-4 is 4 - 2 + 1 = 3 bytes starting at offset 2. The size is asserted
  // before body[0] is read, since indexing an empty body would be undefined.
  Reply one = serveStatic({.range = "bytes=2-4"}, 10, "image/png");
  EXPECT_EQ(fieldOf(one, "Content-Range"), "bytes 2-4/10");
  EXPECT_EQ(fieldOf(one, "Content-Type"), "image/png");
  ASSERT_EQ(one.body.size(), 1u);
  EXPECT_EQ(std::get<FileSpan>(one.body[0]).offset, 2);
  EXPECT_EQ(std::get<FileSpan>(one.body[0]).length, 3);

  // No part can be named in this reply, so a star takes the place of the range and only the total
  // size is given.
  Reply none = serveStatic({.range = "bytes=10-"}, 10, "image/png");
  EXPECT_EQ(fieldOf(none, "Content-Range"), "bytes */10");

  Reply notModified = serveStatic({.ifNoneMatch = "*"}, 10, "image/png");
  EXPECT_FALSE(notModified.withLength);
  EXPECT_TRUE(notModified.body.empty());

  // The two ranges add up to 4 of 10 bytes, so they stay separate parts. The five pieces
  // alternate: part header, file span, part header, file span, closing line. Only the text pieces
  // at 0, 2 and 4 are read here.
  Reply two = serveStatic({.range = "bytes=0-1,5-6"}, 10, "image/png");
  std::string type = fieldOf(two, "Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary="));
  // The boundary isn't known beforehand, so it is read from the reply and used to build the
  // expected text. The prefix assertion above guarantees that an equals sign is found.
  std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_GE(boundary.size(), 16u);
  ASSERT_EQ(two.body.size(), 5u);
  EXPECT_EQ(std::get<std::string>(two.body[0]),
            "--" + boundary + "\r\nContent-Type: image/png\r\nContent-Range: bytes 0-1/10\r\n\r\n");
  // The line break before a delimiter belongs to the delimiter, not to the file's bytes, so every
  // delimiter after the first begins with one.
  EXPECT_EQ(std::get<std::string>(two.body[2]),
            "\r\n--" + boundary + "\r\nContent-Type: image/png\r\nContent-Range: bytes 5-6/10\r\n\r\n");
  EXPECT_EQ(std::get<std::string>(two.body[4]), "\r\n--" + boundary + "--\r\n");
}

TEST(Targets, DecodedPathEscapedFormQueryAndOrigin) {
  // The target is an owned string because half of the browser rows are built by joining an origin
  // to a path, and a pointer into that temporary would dangle.
  struct Case {
    std::string target;
    bool ok;
    std::string path;
    std::string escaped;
    bool query;
    std::string origin;  // empty: origin form
  };
  // Targets as Chromium sends them (origin form; the same behind "http://host:port"
  // in absolute form when the origin is its proxy): "[" and "]" unescaped in
  // the path, "|^{}`[]\\" unescaped in the query, a "%" that begins no escape
  // as it is.
  const std::string chromium[][3] = {
      // target, decoded path, escaped form compared with the replay path
      {"/sprite[1].png", "/sprite[1].png", "/sprite[1].png"},
      {"/g[1]%7C%5E%7B%7D%60/index.html?a[]=1&b=|^{}`%27%22&c=%3C%3E", "/g[1]|^{}`/index.html",
       "/g[1]%7C%5E%7B%7D%60/index.html"},
      {"/p!x?q!y", "/p!x", "/p!x"},
      {"/p'x?q%27y", "/p'x", "/p'x"},
      {"/p%22x?q%22y", "/p\"x", "/p%22x"},
      {"/p%3Cx?q%3Cy", "/p<x", "/p%3Cx"},
      {"/p/x?q\\y", "/p/x", "/p/x"},
      {"/p%zzx?q%zzy", "/p%zzx", "/p%25zzx"},
      {"/p%41x?q%41y", "/pAx", "/p%41x"},
      {"/p%C3%A9x?q%C3%A9y", "/p\xC3\xA9x", "/p%C3%A9x"},
      {"/p%01x?q%01y", "/p\x01x", "/p%01x"},
  };
  std::vector<Case> cases;
  for (const auto& c : chromium) {
    // Looking for a question mark is enough for these rows because none has a fragment. In
    // /x#frag? the mark belongs to the fragment, so the rows below state the flag by hand.
    const bool query = c[0].find('?') != std::string::npos;
    cases.push_back({c[0], true, c[1], c[2], query, ""});
    cases.push_back({"http://127.0.0.1:40123" + c[0], true, c[1], c[2], query, "http://127.0.0.1:40123"});
  }
  // One invalid character re-encodes the whole path: in /a%7cb| the bare bar is not allowed, so
  // even the valid %7c comes out as %7C, whereas /g%61me is kept as sent. The escaped form also
  // keeps /x%2Fy apart from a real /x/y, which decodes to the same path. An origin comes back with
  // a lower-case scheme and without user information.
  const Case more[] = {
      {"/index.html", true, "/index.html", "/index.html", false, ""},
      {"/index.html?", true, "/index.html", "/index.html", false, ""},
      {"/a%20b.png", true, "/a b.png", "/a%20b.png", false, ""},
      {"/x%2Fy", true, "/x/y", "/x%2Fy", false, ""},
      {"/g%61me", true, "/game", "/g%61me", false, ""},
      // Not a valid encoding as sent: the standard encoding stands in.
      {"/a|b", true, "/a|b", "/a%7Cb", false, ""},
      {"/a%7cb|", true, "/a|b|", "/a%7Cb%7C", false, ""},
      {"/a\\b", true, "/a/b", "/a/b", false, ""},
      {"/bad%2", true, "/bad%2", "/bad%252", false, ""},
      {"/x#frag?", true, "/x", "/x", false, ""},
      {"/a\x7f", false, "", "", false, ""},
      {"*", false, "", "", false, ""},
      {"index.html", false, "", "", false, ""},
      {"example.test:443", false, "", "", false, ""},  // the authority form of CONNECT
      {"127.0.0.1:40123", false, "", "", false, ""},
      {"http://127.0.0.1:1/a%20b?q", true, "/a b", "/a%20b", true, "http://127.0.0.1:1"},
      {"http://127.0.0.1:1", true, "/", "/", false, "http://127.0.0.1:1"},
      {"http://127.0.0.1:1?q", true, "/", "/", true, "http://127.0.0.1:1"},
      {"HTTP://127.0.0.1:1/x", true, "/x", "/x", false, "http://127.0.0.1:1"},
      {"http://user@127.0.0.1:1/x", true, "/x", "/x", false, "http://127.0.0.1:1"},
      {"ftp://127.0.0.1:1/x", true, "/x", "/x", false, "ftp://127.0.0.1:1"},
      {"https://example.test/x", true, "/x", "/x", false, "https://example.test"},
      {"http://127.0.0.1:99999/x", false, "", "", false, ""},
      {"http:///x", true, "/", "/", false, "http://x"},  // any run of slashes before the host
      {"mailto:someone", false, "", "", false, ""},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto t = parseTarget(c.target);
    // A mismatch here ends the test, so later rows go unchecked. Rejected targets stop at the next
    // line, as there is no value to read.
    ASSERT_EQ(t.has_value(), c.ok);
    if (!t) continue;
    EXPECT_EQ(t->path, c.path);
    EXPECT_EQ(t->escapedPath, c.escaped);
    EXPECT_EQ(t->hasQuery, c.query);
    EXPECT_EQ(t->origin.value_or(""), c.origin);
  }
}

}  // namespace
}  // namespace lumivane::origin
