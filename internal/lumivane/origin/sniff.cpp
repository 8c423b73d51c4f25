/*
 * Works out a media type from the first bytes of a body, keeping no state between calls.
 * `sniffMediaType` goes through groups of signatures in a fixed order and the first hit decides;
 * an empty view from a helper means no hit and lets the next group try. MP4, WebM and MP3 without
 * an ID3 tag need more than a fixed byte pattern, so each has a small parser. What nothing claims
 * is called binary or plain text by its control bytes.
 */
#include "lumivane/origin/sniff.hpp"

#include <array>
#include <cstdint>

namespace lumivane::origin {
namespace {

using u8 = std::uint8_t;

// Plain char may be signed; without the cast 0xFF could compare as -1. The caller checks the
// index.
u8 at(std::string_view s, std::size_t i) { return static_cast<u8>(s[i]); }

bool whitespaceByte(u8 b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }
bool tagTerminatingByte(u8 b) { return b == 0x20 || b == 0x3E; }
// Tab, line feed, form feed, carriage return and escape (0x1B) are left out because text may hold
// them; bytes from 0x80 up pass as text too.
bool binaryDataByte(u8 b) { return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F); }

// A row of the pattern tables. Mask bytes: 0xFF exact, 0xDF ASCII letter in
// either case, 0x00 any byte.
struct Pattern {
  std::string_view bytes;
  // Must be as long as `bytes`. Only the input is masked, so `bytes` needs 0x00 wherever the mask
  // has it, or the row can never match.
  std::string_view mask;
  bool skipWhitespace;
  std::string_view type;
};

bool matches(std::string_view seq, const Pattern& p) {
  if (seq.size() < p.bytes.size()) return false;
  std::size_t s = 0;
  if (p.skipWhitespace) {
    while (s < seq.size() && whitespaceByte(at(seq, s))) ++s;
  }
  if (seq.size() - s < p.bytes.size()) return false;
  for (std::size_t k = 0; k < p.bytes.size(); ++k) {
    if ((at(seq, s + k) & static_cast<u8>(p.mask[k])) != static_cast<u8>(p.bytes[k])) return false;
  }
  return true;
}

// The HTML rows end in a tag-terminating byte, which is either of two values:
// the row is written without it and the byte is checked apart.
struct TagPattern {
  std::string_view upper;  // the letters in upper case
  bool caseless;
};

// The closing byte keeps short rows from claiming longer tags: "<BODY>" fails "<B" because "O" is
// no terminator. A tag cut off at the end of the input does not match either.
constexpr std::array kHtmlTags = {
    TagPattern{"<!DOCTYPE HTML", true},
    TagPattern{"<HTML", true},
    TagPattern{"<HEAD", true},
    TagPattern{"<SCRIPT", true},
    TagPattern{"<IFRAME", true},
    TagPattern{"<H1", true},
    TagPattern{"<DIV", true},
    TagPattern{"<FONT", true},
    TagPattern{"<TABLE", true},
    TagPattern{"<A", true},
    TagPattern{"<STYLE", true},
    TagPattern{"<TITLE", true},
    TagPattern{"<B", true},
    TagPattern{"<BODY", true},
    TagPattern{"<BR", true},
    TagPattern{"<P", true},
    TagPattern{"<!--", false},
};

bool matchesTag(std::string_view seq, const TagPattern& p) {
  std::size_t s = 0;
  while (s < seq.size() && whitespaceByte(at(seq, s))) ++s;
  if (seq.size() - s < p.upper.size() + 1) return false;
  for (std::size_t k = 0; k < p.upper.size(); ++k) {
    // Only letters are folded. Masking the "1" of "<H1" (0x31) would give 0x11, and the comparison
    // would fail.
    u8 want = static_cast<u8>(p.upper[k]);
    u8 got = at(seq, s + k);
    // Masking with 0xDF folds lower-case ASCII letters onto upper case.
    if (p.caseless && want >= 'A' && want <= 'Z') got &= 0xDF;
    if (got != want) return false;
  }
  return tagTerminatingByte(at(seq, s + p.upper.size()));
}

using namespace std::string_view_literals;

constexpr std::array kScriptableRest = {
    Pattern{"<?xml"sv, "\xFF\xFF\xFF\xFF\xFF"sv, true, "text/xml; charset=utf-8"sv},
    Pattern{"%PDF-"sv, "\xFF\xFF\xFF\xFF\xFF"sv, false, "application/pdf"sv},
};

// The sv suffix keeps embedded NUL bytes in the length. The byte order mark rows therefore need
// four bytes of input, the masked ones holding any value.
constexpr std::array kTextOrPostscript = {
    Pattern{"%!PS-Adobe-"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "application/postscript"sv},
    Pattern{"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16be"sv},
    Pattern{"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16le"sv},
    Pattern{"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, false, "text/plain; charset=utf-8"sv},
};

constexpr std::array kImages = {
    Pattern{"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF"sv, false, "image/x-icon"sv},
    Pattern{"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF"sv, false, "image/x-icon"sv},
    Pattern{"BM"sv, "\xFF\xFF"sv, false, "image/bmp"sv},
    Pattern{"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/gif"sv},
    Pattern{"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/gif"sv},
    Pattern{"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, false,
            "image/webp"sv},
    Pattern{"\x89PNG\r\n\x1A\n"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/png"sv},
    Pattern{"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, false, "image/jpeg"sv},
};

// Some literals are split because a hex escape takes every hex digit after it: the "A" of "AIFF"
// or "AVI " would join the \x00 before it. "WAVE" starts with no hex digit and needs no split.
constexpr std::array kAudioVideo = {
    Pattern{".snd"sv, "\xFF\xFF\xFF\xFF"sv, false, "audio/basic"sv},
    Pattern{"FORM\x00\x00\x00\x00"
            "AIFF"sv,
            "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "audio/aiff"sv},
    Pattern{"ID3"sv, "\xFF\xFF\xFF"sv, false, "audio/mpeg"sv},
    Pattern{"OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF"sv, false, "application/ogg"sv},
    Pattern{"MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "audio/midi"sv},
    Pattern{"RIFF\x00\x00\x00\x00"
            "AVI "sv,
            "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "video/avi"sv},
    Pattern{"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "audio/wave"sv},
};

constexpr std::array kArchives = {
    Pattern{"\x1F\x8B\x08"sv, "\xFF\xFF\xFF"sv, false, "application/x-gzip"sv},
    Pattern{"PK\x03\x04"sv, "\xFF\xFF\xFF\xFF"sv, false, "application/zip"sv},
    Pattern{"Rar \x1A\x07\x00"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "application/x-rar-compressed"sv},
};

template <std::size_t N>
std::string_view firstMatch(std::string_view seq, const std::array<Pattern, N>& table) {
  for (const Pattern& p : table) {
    if (matches(seq, p)) return p.type;
  }
  return {};
}

bool matchesMp4(std::string_view seq) {
  if (seq.size() < 12) return false;
  std::uint32_t boxSize = (std::uint32_t{at(seq, 0)} << 24) | (std::uint32_t{at(seq, 1)} << 16) |
                          (std::uint32_t{at(seq, 2)} << 8) | std::uint32_t{at(seq, 3)};
  // The whole box must lie within the input. With a size that is a multiple of 4, this also keeps
  // each brand read below in bounds.
  if (seq.size() < boxSize || boxSize % 4 != 0) return false;
  if (seq.substr(4, 4) != "ftyp") return false;
  if (seq.substr(8, 3) == "mp4") return true;
  // Offset 12 holds the minor version, not a brand, so it is skipped. A box of 24 bytes has its
  // further brands at 16 and 20.
  for (std::size_t read = 16; read < boxSize; read += 4) {
    if (seq.substr(read, 3) == "mp4") return true;
  }
  return false;
}

// The length of an EBML variable-size integer that starts with `first`.
std::size_t vintLength(u8 first) {
  // One more than the count of leading zero bits, at most 8: 0x84 gives 1, 0x42 gives 2.
  std::size_t size = 1;
  for (u8 mask = 0x80; size < 8 && (first & mask) == 0; mask >>= 1) ++size;
  return size;
}

// "webm" at `offset`, possibly preceded by NUL padding up to the end.
bool paddedWebm(std::string_view seq, std::size_t offset) {
  while (offset < seq.size() && seq[offset] == '\0') ++offset;
  return seq.substr(offset, 4) == "webm";
}

// Looks for the DocType element (0x42 0x82) among the first 38 bytes of an
// EBML header and checks that its value is "webm".
bool matchesWebm(std::string_view seq) {
  if (seq.size() < 4 || seq.substr(0, 4) != "\x1A\x45\xDF\xA3"sv) return false;
  for (std::size_t iter = 4; iter < seq.size() && iter < 38; ++iter) {
    if (iter + 1 < seq.size() && at(seq, iter) == 0x42 && at(seq, iter + 1) == 0x82) {
      std::size_t value = iter + 2;
      if (value >= seq.size()) return false;
      // Steps over the size field without using its value: in 42 82 84 "webm" the 0x84 is one byte
      // long, so the text starts right after it.
      value += vintLength(at(seq, value));
      if (value + 4 > seq.size()) return false;
      // On a mismatch the scan goes on, since the two ID bytes may have turned up by chance.
      if (paddedWebm(seq, value)) return true;
    }
  }
  return false;
}

// An MPEG-1/2/2.5 Layer III frame header at offset s; its frame length, or 0.
// The published steps for this check cannot match as written (their bounds
// test compares against a negative number), so this follows their evident
// intent: a valid header, a frame of plausible length, and a second header
// right after it.
std::size_t mp3FrameAt(std::string_view seq, std::size_t s) {
  if (s + 4 > seq.size()) return 0;
  u8 b1 = at(seq, s + 1), b2 = at(seq, s + 2);
  if (at(seq, s) != 0xFF || (b1 & 0xE0) != 0xE0) return 0;
  if (((b1 & 0x06) >> 1) != 1) return 0;  // layer III only
  unsigned bitrateIndex = (b2 & 0xF0) >> 4;
  unsigned sampleIndex = (b2 & 0x0C) >> 2;
  // Index 15 of the bit rates and 3 of the sample rates lie past the ends of the tables below.
  if (bitrateIndex == 0 || bitrateIndex == 15 || sampleIndex == 3) return 0;
  unsigned version = (b1 & 0x18) >> 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  if (version == 1) return 0;
  static constexpr unsigned kMpeg1Rates[] = {0,      32000,  40000,  48000,  56000,  64000,  80000, 96000,
                                             112000, 128000, 160000, 192000, 224000, 256000, 320000};
  static constexpr unsigned kMpeg2Rates[] = {0,     8000,  16000, 24000,  32000,  40000,  48000, 56000,
                                             64000, 80000, 96000, 112000, 128000, 144000, 160000};
  static constexpr unsigned kSampleRates[] = {44100, 48000, 32000};
  unsigned bitrate = version == 3 ? kMpeg1Rates[bitrateIndex] : kMpeg2Rates[bitrateIndex];
  unsigned freq = kSampleRates[sampleIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  // A frame holds 1152 samples in MPEG-1 and 576 in the others; divided by 8 bits, that is 144 or
  // 72.
  unsigned scale = version == 3 ? 144 : 72;
  // For FF FB 90: 128000 * 144 / 44100 gives 417 after rounding down, and the padding bit would
  // make it 418.
  std::size_t size = bitrate * scale / freq + ((b2 & 0x02) >> 1);
  return size < 4 ? 0 : size;
}

bool matchesMp3WithoutId3(std::string_view seq) {
  std::size_t size = mp3FrameAt(seq, 0);
  // The second header must be in the input as well: a first frame of 417 bytes takes at least 421.
  return size != 0 && mp3FrameAt(seq, size) != 0;
}

std::string_view audioOrVideo(std::string_view seq) {
  if (auto t = firstMatch(seq, kAudioVideo); !t.empty()) return t;
  if (matchesMp4(seq)) return "video/mp4";
  if (matchesWebm(seq)) return "video/webm";
  if (matchesMp3WithoutId3(seq)) return "audio/mpeg";
  return {};
}

}  // namespace

// The result is never empty and points at literals, so it may outlive `head`.
std::string_view sniffMediaType(std::string_view head) {
  head = head.substr(0, kSniffBytes);
  for (const TagPattern& p : kHtmlTags) {
    if (matchesTag(head, p)) return "text/html; charset=utf-8";
  }
  if (auto t = firstMatch(head, kScriptableRest); !t.empty()) return t;
  if (auto t = firstMatch(head, kTextOrPostscript); !t.empty()) return t;
  if (auto t = firstMatch(head, kImages); !t.empty()) return t;
  if (auto t = audioOrVideo(head); !t.empty()) return t;
  // Has to come before the scan below, as these signatures hold control bytes that would make them
  // plain binary data.
  if (auto t = firstMatch(head, kArchives); !t.empty()) return t;
  // An empty body has no binary byte and so ends up as plain text.
  for (char c : head) {
    if (binaryDataByte(static_cast<u8>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace lumivane::origin
