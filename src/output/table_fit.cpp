/*
 * Fits rendered table rows into a terminal width by shortening cells and leaving out columns.
 * Natural column widths are measured first, a loop then settles one common cap and the columns to
 * drop, and extra columns take what room remains. Only after that are the rows rewritten, so
 * widths and roles keep their original column indexes throughout.
 */
#include "output/table_fit.h"

#include <algorithm>
#include <limits>

#include "output/display_width.h"

namespace qv::output::table {

namespace {

constexpr size_t kPadding = 2;
// A column is cut to no fewer display columns than this while others can make room instead.
constexpr size_t kShortestCut = 16;

// The largest cap C with sum(min(w, C)) <= budget; 0 when even C = 0 does not fit.
size_t largestCap(const std::vector<size_t>& widths, size_t budget) {
  // The sum grows with the cap, which makes a binary search possible: widths 30 and 10 with budget
  // 25 give 15, as 15 + 10 fits and 16 + 10 does not.
  auto used = [&](size_t cap) {
    size_t sum = 0;
    for (size_t w : widths) sum += std::min(w, cap);
    return sum;
  };
  size_t low = 0, high = 0;
  for (size_t w : widths) high = std::max(high, w);
  while (low < high) {
    // Rounded up, so that low = mid makes progress when high is low + 1.
    size_t mid = low + (high - low + 1) / 2;
    if (used(mid) <= budget) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

}  // namespace

std::vector<size_t> FitToWidth(std::vector<std::vector<std::string>>& rows, size_t width,
                               const std::vector<ColumnRole>& roles) {
  const size_t columns = roles.size();
  std::vector<size_t> natural(columns, 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < columns && c < row.size(); ++c) {
      natural[c] = std::max(natural[c], display::Width(row[c]));
    }
  }

  // Extra columns start as removed, so the loop sizes the others without them.
  std::vector<bool> removed(columns, false);
  for (size_t c = 0; c < columns; ++c) removed[c] = roles[c].extra;
  std::vector<size_t> dropped;
  size_t cap = std::numeric_limits<size_t>::max();
  size_t used = 0;  // by the columns kept, when nothing is cut
  while (true) {
    size_t alive = 0, fixed = 0, total = 0;
    std::vector<size_t> cuttable;
    for (size_t c = 0; c < columns; ++c) {
      if (removed[c]) continue;
      ++alive;
      total += natural[c];
      if (roles[c].never_cut) {
        fixed += natural[c];
      } else {
        cuttable.push_back(natural[c]);
      }
    }
    size_t padding = alive > 1 ? kPadding * (alive - 1) : 0;
    if (total + padding <= width) {
      cap = std::numeric_limits<size_t>::max();
      used = total + padding;
      break;
    }
    // The sizes are unsigned, so the comparison comes before the subtraction.
    size_t budget = width > fixed + padding ? width - fixed - padding : 0;
    cap = largestCap(cuttable, budget);
    // Widths 5 (never cut), 60 and 30 in 40 columns leave 31 to share, a cap of 15. The 60 goes,
    // and 5 + 30 + 2 = 37 then fits uncut.
    if (cap >= kShortestCut) break;
    // Leave out the widest column that may go (the rightmost of equals) and try again.
    size_t widest = columns;
    for (size_t c = 0; c < columns; ++c) {
      if (removed[c] || roles[c].never_drop) continue;
      if (widest == columns || natural[c] >= natural[widest]) widest = c;
    }
    // Nothing more may go, so cells keep at least one column and the lines may exceed the width.
    if (widest == columns) {
      cap = std::max<size_t>(cap, 1);
      break;
    }
    removed[widest] = true;
    dropped.push_back(widest);
  }
  bool any_kept = false;
  for (size_t c = 0; c < columns; ++c) any_kept = any_kept || !removed[c];
  for (size_t c = 0; c < columns; ++c) {
    if (!roles[c].extra) continue;
    size_t needs = natural[c] + (any_kept ? kPadding : 0);
    // The maximum stands for "nothing was cut". An extra that does not fit is passed over, and a
    // narrower one after it may still get in.
    if (cap == std::numeric_limits<size_t>::max() && used + needs <= width) {
      removed[c] = false;
      used += needs;
      any_kept = true;
    } else {
      dropped.push_back(c);
    }
  }

  for (auto& row : rows) {
    std::vector<std::string> kept;
    kept.reserve(columns - dropped.size());
    for (size_t c = 0; c < columns && c < row.size(); ++c) {
      if (removed[c]) continue;
      bool cut = !roles[c].never_cut && natural[c] > cap;
      kept.push_back(cut ? display::Shorten(row[c], cap) : std::move(row[c]));
    }
    row = std::move(kept);
  }
  // Columns were dropped by width, not by position.
  std::sort(dropped.begin(), dropped.end());
  return dropped;
}

}  // namespace qv::output::table
