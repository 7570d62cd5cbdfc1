#include "output/terminal_view.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "output/display_width.h"
#include "output/forms.h"
#include "output/style.h"
#include "output/table.h"
#include "output/table_fit.h"
#include "output/view_fields.h"
#include "util/control_chars.h"

namespace qv::output::view {

namespace {

using ToneOf = style::Tone (*)(std::string_view);

// Rows of a list shown inside a card.
constexpr size_t kCardRows = 10;
// Blanks before the lines of a list inside a card.
constexpr size_t kIndent = 2;

bool isMap(const Value& v) { return v.IsObject() || v.IsRecord(); }
bool isSequence(const Value& v) { return v.IsList() || v.IsTypedList(); }

std::string shownText(const Value* v) {
  if (v == nullptr) return "";
  return ShownAs(*v).value_or("");
}

// The words of `text` between its blanks.
std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// A note under a table, broken between its words where a line would be wider than `width`;
// the words themselves are never broken.
void appendNote(std::string& out, const std::vector<std::string>& words, size_t width) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty() && display::Width(line) + 1 + display::Width(word) > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  out += line + "\n";
}

// "showing 20 of 23; next: --page 2" when more items follow the page shown; empty otherwise.
std::string pagingNote(const Meta* meta, size_t shown) {
  if (meta == nullptr || meta->total_count <= 0) return "";
  int64_t count = static_cast<int64_t>(shown);
  int64_t page = std::max<int64_t>(meta->page, 1);
  int64_t size = std::max<int64_t>(meta->limit > 0 ? meta->limit : count, 1);
  // Pages before this one hold (page - 1) * size items: checked without overflowing first.
  if (page - 1 > meta->total_count / size) return "";
  if ((page - 1) * size + count >= meta->total_count) return "";
  std::string note =
      "showing " + std::to_string(count) + " of " + std::to_string(meta->total_count);
  if (meta->page > 0) note += "; next: --page " + std::to_string(page + 1);
  return note;
}

struct ListOptions {
  size_t width = 80;
  bool colour = false;
  ToneOf tone = style::OfState;  // of the state column's words
  size_t max_rows = std::numeric_limits<size_t>::max();
  const Meta* meta = nullptr;  // for the note on further pages
  std::string_view skip;       // a member shown elsewhere
};

struct Column {
  std::string key;
  std::string label;
  std::optional<Lead> lead;
};

// Whether the column of `key` has a text in every item that has the member, and is not made of
// empty lists only.
bool showable(const List& items, std::string_view key) {
  bool lists = false, filled = false;
  for (const Value& item : items) {
    const Value* v = table::MemberOf(item, key);
    if (v == nullptr || v->IsNull()) continue;
    if (!ShownAs(*v)) return false;
    bool list = isSequence(*v);
    lists = lists || list;
    filled = filled || !list || !v->Items().empty();
  }
  return !lists || filled;
}

table::ColumnRole roleOf(const Column& column) {
  if (!column.lead) return {.extra = true};
  switch (*column.lead) {
    case Lead::Number:
      return {.never_cut = true, .never_drop = true};
    case Lead::Title:
      return {.never_drop = true};
    default:
      return {};
  }
}

// The list view of `items` (a non-empty list whose first item is a map), or nullopt when no
// column would be left to show.
std::optional<std::string> listView(const List& items, const ListOptions& o) {
  // Each lead as the first item that has one names it; the other columns in the order of the
  // first item's keys, then the keys that only later items have.
  std::vector<LeadField> leads;
  for (Lead lead : kLeads) {
    for (const Value& item : items) {
      if (std::optional<LeadField> f = isMap(item) ? FindLead(item, lead) : std::nullopt) {
        leads.push_back(*f);
        break;
      }
    }
  }
  std::vector<std::string> keys = table::CollectKeys(items.front());
  std::set<std::string, std::less<>> seen(keys.begin(), keys.end());
  for (const Value& item : items) {
    for (const table::Member& m : table::MembersOf(item)) {
      if (seen.find(m.key) != seen.end()) continue;
      seen.emplace(m.key);
      keys.emplace_back(m.key);
    }
  }
  std::vector<Column> columns;
  std::vector<std::string> omitted;
  for (const LeadField& f : leads) {
    columns.push_back({std::string(f.key), std::string(f.label), f.lead});
  }
  for (const std::string& key : keys) {
    bool lead =
        std::any_of(leads.begin(), leads.end(), [&](const LeadField& f) { return f.key == key; });
    if (lead || (!o.skip.empty() && key == o.skip)) continue;
    if (showable(items, key)) {
      columns.push_back({key, util::ShowControls(key), std::nullopt});
    } else {
      omitted.push_back(util::ShowControls(key));
    }
  }
  if (columns.empty()) return std::nullopt;

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header;
  for (const Column& c : columns) header.push_back(c.label);
  rows.push_back(std::move(header));
  std::vector<std::string> states;  // each row's state word as the forge wrote it
  size_t state_column = columns.size();
  for (size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].lead == Lead::State) state_column = c;
  }
  size_t shown = 0, left = 0;
  for (const Value& item : items) {
    if (!isMap(item)) continue;
    if (shown == o.max_rows) {
      ++left;
      continue;
    }
    ++shown;
    std::vector<std::string> cells;
    cells.reserve(columns.size());
    for (const Column& c : columns) cells.push_back(shownText(table::MemberOf(item, c.key)));
    rows.push_back(std::move(cells));
    const Value* state =
        state_column < columns.size() ? table::MemberOf(item, columns[state_column].key) : nullptr;
    states.emplace_back(state != nullptr && state->IsString() ? state->AsString() : "");
  }

  std::vector<table::ColumnRole> roles;
  for (const Column& c : columns) roles.push_back(roleOf(c));
  std::vector<size_t> dropped = table::FitToWidth(rows, o.width, roles);
  for (size_t c : dropped) omitted.push_back(util::ShowControls(columns[c].key));

  std::string text;
  if (!rows.front().empty()) {
    if (o.colour && state_column < columns.size() &&
        std::find(dropped.begin(), dropped.end(), state_column) == dropped.end()) {
      size_t at = state_column -
                  static_cast<size_t>(std::count_if(dropped.begin(), dropped.end(),
                                                    [&](size_t c) { return c < state_column; }));
      for (size_t r = 1; r < rows.size(); ++r) {
        rows[r][at] = style::Paint(rows[r][at], o.tone(states[r - 1]));
      }
    }
    std::vector<std::string> rule;
    for (const std::string& head : rows.front()) rule.emplace_back(display::Width(head), '-');
    rows.insert(rows.begin() + 1, std::move(rule));
    for (const auto& row : rows) table::AppendRow(text, row);
    text = table::AlignColumnsForDisplay(text);
  }
  if (left > 0) text += "\u2026 and " + std::to_string(left) + " more\n";
  if (std::string paging = pagingNote(o.meta, shown); !paging.empty()) {
    appendNote(text, wordsOf(paging), o.width);
  }
  if (!omitted.empty()) {
    std::vector<std::string> words{"not shown:"};
    for (size_t i = 0; i < omitted.size(); ++i) {
      words.push_back(omitted[i] + (i + 1 < omitted.size() ? "," : ""));
    }
    // The hint stays on one line where a line can hold it.
    constexpr std::string_view kHint = "(--format json shows everything)";
    if (kHint.size() <= o.width) {
      words.emplace_back(kHint);
    } else {
      for (std::string& word : wordsOf(kHint)) words.push_back(std::move(word));
    }
    appendNote(text, words, o.width);
  }
  return text;
}

// `text` with `blanks` blanks before each of its lines.
std::string indented(std::string_view text, size_t blanks) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.append(blanks, ' ');
    out.append(text.substr(start, end - start));
    out += '\n';
    start = end + 1;
  }
  return out;
}

struct KeyLine {
  std::string key;    // shown as it is
  std::string value;  // shown as it is, wrapped
  style::Tone tone = style::Tone::Plain;
};

// "key: value" lines, the values starting in one column (keys too long for it are cut) and
// wrapped to `width` beneath it.
std::string keyLines(const std::vector<KeyLine>& lines, const Terminal& t) {
  size_t room = 0;
  for (const KeyLine& line : lines) room = std::max(room, display::Width(line.key));
  room = std::min(room, std::max<size_t>(t.width / 2, 3) - 2);
  size_t indent = room + 2;
  size_t value_width = t.width > indent ? t.width - indent : 1;
  std::string out;
  for (const KeyLine& line : lines) {
    std::string key = display::Shorten(line.key, room) + ":";
    std::vector<std::string> wrapped = display::Wrap(line.value, value_width);
    for (size_t i = 0; i < wrapped.size(); ++i) {
      std::string lead = i == 0 ? key : "";
      if (!wrapped[i].empty()) lead.append(indent - display::Width(lead), ' ');
      std::string value =
          t.colour && wrapped.size() == 1 ? style::Paint(wrapped[i], line.tone) : wrapped[i];
      out += lead + value + "\n";
    }
  }
  return out;
}

std::string wrapped(std::string_view text, size_t width) {
  std::string out;
  for (const std::string& line : display::Wrap(text, width)) out += line + "\n";
  return out;
}

// One item as a card: its number and title, a line for each other member that shows as text,
// its own text wrapped, and its lists of items as short tables.
std::string card(const Value& item, const Terminal& t) {
  std::vector<std::string_view> taken;  // members shown in the title line or the text
  std::string head;
  std::optional<LeadField> number = FindLead(item, Lead::Number);
  std::optional<LeadField> title = FindLead(item, Lead::Title);
  if (number && number->label == "#") {
    head = "#" + shownText(table::MemberOf(item, number->key));
    taken.push_back(number->key);
  }
  if (title) {
    head += (head.empty() ? "" : " ") + shownText(table::MemberOf(item, title->key));
    taken.push_back(title->key);
  } else if (head.empty() && number) {
    head = std::string(number->label) + " " + shownText(table::MemberOf(item, number->key));
    taken.push_back(number->key);
  }
  std::optional<table::Member> body = BodyOf(item);
  if (body) taken.push_back(body->key);

  std::vector<KeyLine> lines;
  for (const LeadField& f : LeadsOf(item)) {
    if (f.lead == Lead::Number || f.lead == Lead::Title) continue;
    const Value* v = table::MemberOf(item, f.key);
    style::Tone tone = f.lead == Lead::State ? style::OfState(v->AsString()) : style::Tone::Plain;
    lines.push_back({std::string(f.label), shownText(v), tone});
    taken.push_back(f.key);
  }
  std::vector<std::pair<std::string, const Value*>>
      lists;  // keys copied: CollectKeys' list ends with the loop
  for (const std::string& key : table::CollectKeys(item)) {
    if (std::find(taken.begin(), taken.end(), key) != taken.end()) continue;
    const Value* v = table::MemberOf(item, key);
    if (v->IsNull()) continue;
    if (isSequence(*v) && !v->Items().empty() && isMap(v->Items().front())) {
      lists.emplace_back(key, v);
      continue;
    }
    std::string value = isSequence(*v) && v->Items().empty()
                            ? "(none)"
                            : ShownAs(*v).value_or(table::FormatValue(v));
    lines.push_back({util::ShowControls(key), std::move(value)});
  }

  std::string out = wrapped(head, t.width);
  out += keyLines(lines, t);
  if (body && !body->value->AsString().empty()) {
    out += "\n" + wrapped(util::ShowControls(body->value->AsString()), t.width);
  }
  for (const auto& [key, list] : lists) {
    out += "\n" + util::ShowControls(key) + ":\n";
    ListOptions o{.width = t.width > kIndent ? t.width - kIndent : 1,
                  .colour = t.colour,
                  .max_rows = kCardRows};
    std::optional<std::string> table = listView(list->Items(), o);
    out += indented(table ? *table : table::FormatValue(list), kIndent);
  }
  return out;
}

// The summary record of a batch command: its items' results and the counts.
bool isBatchSummary(const Value& v) {
  if (!isMap(v)) return false;
  const Value* results = table::MemberOf(v, "results");
  if (results == nullptr || !isSequence(*results)) return false;
  for (std::string_view count : {"total", "succeeded", "failed"}) {
    const Value* n = table::MemberOf(v, count);
    if (n == nullptr || !n->IsNumber()) return false;
  }
  return true;
}

std::string batchView(const Value& summary, const Terminal& t) {
  auto count = [&](std::string_view key) { return shownText(table::MemberOf(summary, key)); };
  const Value* dry = table::MemberOf(summary, "dry_run");
  bool dry_run = dry != nullptr && dry->AsBool();
  std::vector<KeyLine> lines;
  for (const table::Member& m : table::MembersOf(summary)) {
    bool counted = m.key == "results" || m.key == "total" || m.key == "succeeded" ||
                   m.key == "failed" || m.key == "duration" || m.key == "dry_run";
    if (counted || m.value->IsNull()) continue;
    lines.push_back({util::ShowControls(m.key), shownText(m.value)});
  }
  std::string out = keyLines(lines, t);
  // The items and their statuses; under them each failure's message, whole.
  const List& results = table::MemberOf(summary, "results")->Items();
  if (!results.empty() && isMap(results.front())) {
    ListOptions o{.width = t.width, .colour = t.colour, .tone = style::OfOutcome, .skip = "error"};
    out += listView(results, o).value_or("");
  }
  std::vector<KeyLine> errors;
  for (const Value& result : results) {
    const Value* error = isMap(result) ? table::MemberOf(result, "error") : nullptr;
    if (error == nullptr || !error->IsString() || error->AsString().empty()) continue;
    std::optional<LeadField> item = FindLead(result, Lead::Number);
    if (!item) item = FindLead(result, Lead::Title);
    std::string name = item ? shownText(table::MemberOf(result, item->key)) : "";
    if (item && item->label == "#") name = "#" + name;
    errors.push_back({std::move(name), shownText(error)});
  }
  out += keyLines(errors, t);
  std::string counts;
  if (dry_run) {
    counts = "dry run: " + count("total") + " planned, nothing was changed";
  } else {
    const Value* failed = table::MemberOf(summary, "failed");
    std::string failures = count("failed") + " failed";
    if (t.colour && failed->AsNumber() > 0) failures = style::Paint(failures, style::Tone::Red);
    counts = count("total") + " items: " + count("succeeded") + " succeeded, " + failures;
    if (std::string took = count("duration"); !took.empty()) counts += " in " + took;
  }
  return out + counts + "\n";
}

// The list an answer shows: the data itself or the list found in it.
const Value* listIn(const Value& data) {
  if (data.IsList()) return &data;
  return data.IsObject() ? table::FindSliceInMap(data) : nullptr;
}

}  // namespace

Result<std::string> Render(const Envelope& env, const Terminal& terminal) {
  Terminal t = terminal;
  t.width = std::max<size_t>(t.width, 1);
  if (env.ok && env.data) {
    const Value& data = *env.data;
    if (isBatchSummary(data)) return batchView(data, t);
    if (IsItem(data)) return card(data, t);
    const Value* list = listIn(data);
    if (list != nullptr && !list->Items().empty() && list->Items().front().IsObject()) {
      ListOptions o{.width = t.width, .colour = t.colour, .meta = env.meta ? &*env.meta : nullptr};
      if (std::optional<std::string> text = listView(list->Items(), o)) return *text;
    }
  }
  return forms::RenderTable(env, t.colour);
}

}  // namespace qv::output::view
