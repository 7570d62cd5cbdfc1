// Column alignment against a plain restatement of its rule on many random tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "output/encoding.h"
#include "output/table.h"

namespace qv {
namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) {
    parts.push_back(s.substr(start, at - start));
  }
  parts.push_back(s.substr(start));
  return parts;
}

// Every tab-terminated cell is padded to the widest cell of its column among the consecutive
// lines that have a tab-terminated cell there, plus two.
std::string Reference(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::string rest = text;
  if (!rest.empty() && rest.back() == '\n') rest.pop_back();
  if (text.empty()) return "";
  for (const std::string& line : Split(rest, '\n')) lines.push_back(Split(line, '\t'));
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t c = 0; c + 1 < lines[i].size(); ++c) {
      auto padded = [&](size_t k) { return lines[k].size() > c + 1; };
      size_t first = i, last = i;
      while (first > 0 && padded(first - 1)) --first;
      while (last + 1 < lines.size() && padded(last + 1)) ++last;
      size_t width = 0;
      for (size_t k = first; k <= last; ++k) {
        width = std::max(width, output::encoding::CodePointCount(lines[k][c]) + 2);
      }
      out += lines[i][c];
      out.append(width - output::encoding::CodePointCount(lines[i][c]), ' ');
    }
    out += lines[i].back();
    out += '\n';
  }
  return out;
}

TEST(OutputTableAlign, MatchesTheRuleOnRandomTables) {
  const std::string pieces[] = {"a", "bb", "名前", "x y", "", "\t", "\t", "\n", "\n", "é"};
  std::mt19937 rng(3);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int n = static_cast<int>(rng() % 16);
    for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    ASSERT_EQ(output::table::AlignColumns(text), Reference(text)) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace qv
