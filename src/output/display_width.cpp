#include "output/display_width.h"

#include <algorithm>
#include <iterator>

#include "output/encoding.h"

namespace qv::output::display {

namespace {

struct Range {
  int32_t first;
  int32_t last;
};

// East Asian Wide and Fullwidth blocks, and the emoji shown two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Combining marks, joiners, variation selectors and other characters that take no column.
constexpr Range kZero[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A},   {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF},
    {0xE0000, 0xE0FFF},
};

template <size_t N>
bool inRanges(const Range (&ranges)[N], int32_t cp) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                             [](int32_t c, const Range& r) { return c < r.first; });
  return it != std::begin(ranges) && cp <= std::prev(it)->last;
}

}  // namespace

size_t CodePointWidth(int32_t cp) {
  if (cp < 0) return 1;
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;  // control characters show nothing
  if (cp < 0x300) return 1;
  if (inRanges(kZero, cp)) return 0;
  return inRanges(kWide, cp) ? 2 : 1;
}

size_t Width(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++width;
      ++i;
      continue;
    }
    int32_t cp = 0;
    i += encoding::DecodeUTF8(text, i, cp);
    width += CodePointWidth(cp);
  }
  return width;
}

std::string Shorten(std::string_view text, size_t width) {
  if (Width(text) <= width) return std::string(text);
  if (width == 0) return "";
  size_t room = width - 1;  // the ellipsis takes one column
  size_t used = 0;
  size_t end = 0;
  while (end < text.size()) {
    int32_t cp = 0;
    size_t n = encoding::DecodeUTF8(text, end, cp);
    size_t w = CodePointWidth(cp);
    if (used + w > room) break;
    used += w;
    end += n;
  }
  return std::string(text.substr(0, end)) + "\u2026";
}

namespace {

// Appends `word` to `lines`, broken between characters into pieces of at most `width` columns
// (at least one character each); the last piece stays open in `line`.
void placeLongWord(std::vector<std::string>& lines, std::string& line, size_t& used,
                   std::string_view word, size_t width) {
  for (size_t i = 0; i < word.size();) {
    int32_t cp = 0;
    size_t n = encoding::DecodeUTF8(word, i, cp);
    size_t w = CodePointWidth(cp);
    if (used > 0 && used + w > width) {
      lines.push_back(std::move(line));
      line.clear();
      used = 0;
    }
    line.append(word.substr(i, n));
    used += w;
    i += n;
  }
}

void wrapLine(std::vector<std::string>& lines, std::string_view text, size_t width) {
  std::string line;
  size_t used = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t word_start = text.find_first_not_of(' ', at);
    if (word_start == std::string_view::npos) break;
    size_t word_end = text.find(' ', word_start);
    if (word_end == std::string_view::npos) word_end = text.size();
    std::string_view gap = text.substr(at, word_start - at);
    std::string_view word = text.substr(word_start, word_end - word_start);
    at = word_end;
    size_t gap_width = gap.size(), word_width = Width(word);
    // A word keeps the blanks before it while the line has room for both (the first word: its
    // indentation); at the start of a broken line they go. A line that holds only characters of
    // no width (a zero-width space) is not empty: the blanks after them stay.
    if (!line.empty() && used + gap_width + word_width > width) {
      lines.push_back(std::move(line));
      line.clear();
      used = 0;
    } else if (!line.empty() || gap_width + word_width <= width) {
      line.append(gap);
      used += gap_width;
    }
    if (used + word_width <= width) {
      line.append(word);
      used += word_width;
    } else {
      placeLongWord(lines, line, used, word, width);
    }
  }
  lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> Wrap(std::string_view text, size_t width) {
  std::string expanded;
  if (text.find('\t') != std::string_view::npos) {
    for (char c : text) {
      if (c == '\t') {
        expanded += "    ";
      } else {
        expanded += c;
      }
    }
    text = expanded;
  }
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    wrapLine(lines, text.substr(start, end == std::string_view::npos ? end : end - start),
             std::max<size_t>(width, 1));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace qv::output::display
