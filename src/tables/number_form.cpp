/*
 * Writes numbers as the texts the program shows and reads numbers back from text. Doubles pass
 * through magnitudeForm, which rounds to seven significant digits and picks plain or exponent
 * form; textForm puts the sign column in front and printedForm a blank behind. Hex values and
 * addresses stay integers, so they keep their full 64 bits. readNumber goes the other way and
 * gives a double.
 */
#include "tables/number_form.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vexilor {
namespace {

constexpr int kSignificantDigits = 7;

// Keeps at least one digit, so a mantissa is never left empty.
std::string trimZeros(std::string digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return digits;
}

// The magnitude in the form single-precision values print in: whole numbers of
// up to seven digits as they are, larger ones and tiny ones in exponent form.
std::string magnitudeForm(double a) {
  if (a == 0) return "0";
  char buffer[64];
  // Rounding happens before the exponent is looked at, so a carry is already settled: 9999999.6
  // becomes 1.000000e+07 here and prints as 1E+07.
  std::snprintf(buffer, sizeof buffer, "%.*e", kSignificantDigits - 1, a);
  // buffer is d.dddddde[+-]xx
  std::string text(buffer);
  std::size_t e = text.find('e');
  // Infinities and NaN have no exponent part; no caller prints them, but stay total.
  if (e == std::string::npos) return text;
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  int exponent = std::atoi(text.c_str() + e + 1);
  // Plain form serves exponents from -8 to 6; the exponent is that of the rounded value.
  if (exponent >= kSignificantDigits || exponent < -kSignificantDigits - 1) {
    std::string mantissa = trimZeros(digits);
    std::string out = mantissa.substr(0, 1);
    if (mantissa.size() > 1) out += "." + mantissa.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + tail;
  }
  if (exponent >= 0) {
    // For 151 the digits are 1510000 and the exponent is 2: the whole part is 151, and the
    // fraction 0000 is trimmed away together with its point.
    std::string whole = digits.substr(0, static_cast<std::size_t>(exponent) + 1);
    std::string fraction = digits.substr(static_cast<std::size_t>(exponent) + 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return fraction.empty() ? whole : whole + "." + fraction;
  }
  // Fractions print without a leading zero: .5
  std::string fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return "." + fraction;
}

bool skippable(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

// A blank holds the sign's place for values that are not negative, negative zero included.
std::string textForm(double value) {
  return (value < 0 ? "-" : " ") + magnitudeForm(std::fabs(value));
}

std::string printedForm(double value) { return textForm(value) + " "; }

std::string hexForm(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value));
  return buffer;
}

std::string addressText(std::int64_t address) {
  // Negated as unsigned, so that the lowest value has its digits too.
  if (address < 0) return "-0x" + hexForm(std::uint64_t{0} - static_cast<std::uint64_t>(address));
  return "0x" + hexForm(static_cast<std::uint64_t>(address));
}

std::string addressText(Address address) { return addressText(address.value()); }

// Blanks go first, so "1 2" reads as 12. In the "&" form a missing letter means octal, and the
// first character that is no digit of the base ends the number: "&H1FG" gives 31.
double readNumber(std::string_view text) {
  std::string s;
  for (char c : text)
    if (!skippable(c)) s += c;
  std::size_t i = 0;
  auto upper = [&](std::size_t k) { return k < s.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s[k]))) : '\0'; };

  if (upper(0) == '&') {
    int base = 8;
    i = 1;
    if (upper(1) == 'H') {
      base = 16;
      i = 2;
    } else if (upper(1) == 'O') {
      i = 2;
    }
    double value = 0;
    for (; i < s.size(); ++i) {
      char c = upper(i);
      int digit = c >= '0' && c <= '9' ? c - '0' : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (digit < 0 || digit >= base) break;
      value = value * base + digit;
    }
    return value;
  }

  std::string number;
  if (upper(i) == '+' || upper(i) == '-') number += s[i++];
  bool anyDigit = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    number += s[i++];
    anyDigit = true;
  }
  if (upper(i) == '.') {
    number += s[i++];
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      number += s[i++];
      anyDigit = true;
    }
  }
  if (!anyDigit) return 0;
  // The exponent is added only if it has digits, so "5E" and "5E+" read as 5. D is rewritten as e
  // because strtod does not know it.
  if (upper(i) == 'E' || upper(i) == 'D') {
    std::string exponent = "e";
    std::size_t k = i + 1;
    if (upper(k) == '+' || upper(k) == '-') exponent += s[k++];
    bool exponentDigits = false;
    while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
      exponent += s[k++];
      exponentDigits = true;
    }
    if (exponentDigits) number += exponent;
  }
  return std::strtod(number.c_str(), nullptr);
}

std::int64_t roundToWhole(double value) {
  if (std::isnan(value)) return 0;
  // The bound is 2 to the 63rd as a double, one above the largest 64-bit value. Casting it or
  // anything larger would be undefined, so the ends are handled before the cast.
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::nearbyint(value));
}

std::string byteCountText(std::int64_t count) { return std::to_string(count) + (count == 1 ? " Byte" : " Bytes"); }

}  // namespace vexilor
