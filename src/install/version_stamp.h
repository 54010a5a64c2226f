// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The version a file carries, readable without running it. Programs and the
// shared component embed a "what" string, as SCCS's what(1) finds them:
// "@(#)talvoret " followed by the dotted version, ended by a byte that is
// not a digit or a dot.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoret::install {

inline constexpr std::string_view kVersionMarker = "@(#)talvoret ";

// A dotted version, compared number by number ("1.10" is newer than "1.9";
// a missing number counts as 0, so "1.2" equals "1.2.0").
struct Version {
  std::vector<unsigned> numbers;

  static std::optional<Version> Parse(std::string_view text);
  std::string ToString() const;
  friend int Compare(const Version& a, const Version& b);
  friend bool operator<(const Version& a, const Version& b) { return Compare(a, b) < 0; }
  friend bool operator==(const Version& a, const Version& b) { return Compare(a, b) == 0; }
};

// The version embedded in `bytes`: the first marker followed by a valid
// version. Nothing when there is none.
std::optional<Version> FindEmbeddedVersion(std::string_view bytes);

// The version embedded in the file at `path`; nothing when the file has none
// or cannot be read.
std::optional<Version> ReadEmbeddedVersion(const std::string& path);

}  // namespace talvoret::install
