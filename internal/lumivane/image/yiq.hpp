#pragma once
// Colour distance in YIQ: the squared, weighted difference of luma (Y) and
// the two chroma axes (I, Q), with the weights and coefficients of
// Kotsarenko and Ramos (2010). Chosen over CIEDE2000 because it needs no
// conversion through XYZ and Lab (no cube roots, no trigonometry) and is the
// measure the common screenshot runners use, so its thresholds mean what
// people expect; its known weakness, shades of blue judged too close, matters
// little for telling a changed symbol from rendering noise. Pixels with alpha
// are blended over white first, so that transparent black and transparent
// white (invisible alike) compare equal.
#include <cstdint>
#include <cstring>

namespace lumivane::image::yiq {

// The distance between black and white, the largest there is: thresholds
// are given as a share t of the largest colour difference, compared as
// t * t * kMaxDistance.
inline constexpr double kMaxDistance = 35215.0;

inline std::uint32_t load(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

struct Colour {
  double r, g, b;
};

inline Colour overWhite(const std::uint8_t* p) {
  if (p[3] == 255) return {double(p[0]), double(p[1]), double(p[2])};
  const double a = p[3] / 255.0;
  return {255 + (p[0] - 255) * a, 255 + (p[1] - 255) * a, 255 + (p[2] - 255) * a};
}

inline double luma(const Colour& c) { return c.r * 0.29889531 + c.g * 0.58662247 + c.b * 0.11448223; }
inline double inPhase(const Colour& c) { return c.r * 0.59597799 - c.g * 0.27417610 - c.b * 0.32180189; }
inline double quadrature(const Colour& c) { return c.r * 0.21147017 - c.g * 0.52261711 + c.b * 0.31114694; }

inline double distance(const Colour& a, const Colour& b) {
  const double y = luma(a) - luma(b);
  const double i = inPhase(a) - inPhase(b);
  const double q = quadrature(a) - quadrature(b);
  return 0.5053 * y * y + 0.299 * i * i + 0.1957 * q * q;
}

inline double distance(const std::uint8_t* a, const std::uint8_t* b) { return distance(overWhite(a), overWhite(b)); }

}  // namespace lumivane::image::yiq
