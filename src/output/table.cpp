#include "output/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "output/display_width.h"
#include "output/encoding.h"
#include "output/forms.h"
#include "output/json_writer.h"
#include "output/style.h"
#include "util/control_chars.h"

namespace qv::output {

namespace table {

namespace {

constexpr const char* kListKeys[] = {"issues",        "pull_requests", "milestones", "webhooks",
                                     "issue_tags",    "commits",       "files",      "members",
                                     "collaborators", "users",         "branches",   "releases",
                                     "entries",       "tags",          "watchers"};

constexpr const char* kPriorityKeys[] = {"id",     "name",  "login",      "title",
                                         "status", "state", "created_at", "updated_at"};

constexpr size_t kMaxCellJSON = 50;
constexpr size_t kCellCut = 47;
constexpr size_t kPadding = 2;

bool IsPriorityKey(std::string_view key) {
  for (const char* k : kPriorityKeys) {
    if (key == k) return true;
  }
  return false;
}

std::string CompactCell(const Value& v) {
  std::string text;
  jsonw::Options opts;
  opts.pretty = false;
  opts.nonfinite_as_null = true;
  opts.limit = kMaxCellJSON + 1;  // enough to know whether the text is too long
  jsonw::Write(text, v, 0, opts);
  if (text.size() <= kMaxCellJSON) return text;
  // Cut at a character boundary so the cell stays valid UTF-8.
  size_t cut = kCellCut;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += "...";
  return text;
}

}  // namespace

void AppendRow(std::string& out, const std::vector<std::string>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += '\t';
    out += cells[i];
  }
  out += '\n';
}

std::vector<Member> MembersOf(const Value& item) {
  std::vector<Member> members;
  if (item.IsObject()) {
    members.reserve(item.Members().size());
    for (const auto& [key, v] : item.Members()) members.push_back({key, &v});
  } else if (item.IsRecord()) {
    members.reserve(item.Fields().size());
    for (const Field& f : item.Fields()) members.push_back({f.json_key, &f.value});
  }
  return members;
}

const Value* MemberOf(const Value& item, std::string_view key) {
  if (item.IsObject()) return item.Find(key);
  for (const Field& f : item.Fields()) {
    if (f.json_key == key) return &f.value;
  }
  return nullptr;
}

const Value* FindSliceInMap(const Value& object) {
  for (const char* key : kListKeys) {
    const Value* v = object.Find(key);
    if (v && v->IsList() && !v->Items().empty()) return v;
  }
  for (const auto& [key, v] : object.Members()) {
    if (v.IsList() && !v.Items().empty() && v.Items().front().IsObject()) return &v;
  }
  return nullptr;
}

bool HasComplexValues(const Value& object) {
  for (const auto& [key, v] : object.Members()) {
    if (v.IsObject() || v.IsList()) return true;
  }
  return false;
}

std::vector<std::string> CollectKeys(const Value& first) {
  std::vector<std::string> keys;
  for (const char* k : kPriorityKeys) {
    if (MemberOf(first, k)) keys.emplace_back(k);
  }
  for (const Member& m : MembersOf(first)) {
    if (!IsPriorityKey(m.key)) keys.emplace_back(m.key);
  }
  return keys;
}

namespace {

// Appends the cell text of `v` (nullptr for absent).
void AppendCell(std::string& out, const Value* v) {
  if (!v) return;
  switch (v->kind()) {
    case Value::Kind::Null:
      return;
    case Value::Kind::Bool:
      out += v->AsBool() ? "yes" : "no";
      return;
    case Value::Kind::String:
      // Forge text: controls that would act on the terminal are shown visibly.
      util::AppendShowingControls(out, v->AsString());
      return;
    case Value::Kind::Number: {
      if (v->IsBigInteger()) {
        out += v->BigDigits();
        return;
      }
      double d = v->AsNumber();
      // Integral values within the signed 64-bit range: [-2^63, 2^63).
      if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(d));
        out.append(digits, static_cast<size_t>(end - digits));
        return;
      }
      encoding::AppendShortNumber(out, d);
      return;
    }
    default:
      out += CompactCell(*v);
      return;
  }
}

}  // namespace

std::string FormatValue(const Value* v) {
  std::string text;
  AppendCell(text, v);
  return text;
}

namespace {

// `measure` gives the width of one cell.
template <typename Measure>
std::string alignColumns(std::string_view text, Measure measure) {
  // All cells of all lines in one array; a line is the range [starts[i], starts[i + 1]).
  struct Cell {
    std::string_view text;
    size_t count = 0;  // code points, for tab-terminated cells
    size_t width = 0;  // padded width, for tab-terminated cells
  };
  std::vector<Cell> cells;
  std::vector<size_t> starts;
  size_t max_cells = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view body = text.substr(start, end - start);
    starts.push_back(cells.size());
    size_t cell_start = 0;
    for (size_t tab; (tab = body.find('\t', cell_start)) != std::string_view::npos;) {
      std::string_view cell = body.substr(cell_start, tab - cell_start);
      cells.push_back({cell, measure(cell), 0});
      cell_start = tab + 1;
    }
    cells.push_back({body.substr(cell_start), 0, 0});
    max_cells = std::max(max_cells, cells.size() - starts.back());
    start = end + 1;
  }
  const size_t lines = starts.size();
  starts.push_back(cells.size());
  auto has_padded = [&](size_t line, size_t col) {
    return starts[line + 1] - starts[line] > col + 1;
  };

  // Column by column: each run of consecutive lines with a tab-terminated cell there shares one
  // width.
  for (size_t col = 0; col + 1 < max_cells; ++col) {
    for (size_t line = 0; line < lines;) {
      if (!has_padded(line, col)) {
        ++line;
        continue;
      }
      size_t end = line;
      size_t width = 0;
      for (; end < lines && has_padded(end, col); ++end) {
        width = std::max(width, cells[starts[end] + col].count + kPadding);
      }
      for (; line < end; ++line) cells[starts[line] + col].width = width;
    }
  }

  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t line = 0; line < lines; ++line) {
    for (size_t c = starts[line]; c + 1 < starts[line + 1]; ++c) {
      out += cells[c].text;
      out.append(cells[c].width - cells[c].count, ' ');
    }
    out += cells[starts[line + 1] - 1].text;
    out += '\n';
  }
  return out;
}

}  // namespace

// `measure` of what `cell` shows: its painted form without the sequences.
template <typename Measure>
size_t shown(std::string_view cell, Measure measure) {
  return cell.find('\x1b') == std::string_view::npos ? measure(cell)
                                                     : measure(style::Unpainted(cell));
}

std::string AlignColumns(std::string_view text) {
  return alignColumns(text, [](std::string_view cell) {
    return shown(cell, [](std::string_view c) { return encoding::CodePointCount(c); });
  });
}

std::string AlignColumnsForDisplay(std::string_view text) {
  return alignColumns(text, [](std::string_view cell) {
    return shown(cell, [](std::string_view c) { return display::Width(c); });
  });
}

}  // namespace table

namespace forms {

namespace {

// Appends the cell of member `key`: in a coloured table a state word painted in its tone.
void appendCell(std::string& text, std::string_view key, const Value* v, bool colour) {
  if (colour && v != nullptr && v->IsString() && style::IsStateMember(key)) {
    text += style::Paint(table::FormatValue(v), style::OfState(v->AsString()));
    return;
  }
  table::AppendCell(text, v);
}

Result<std::string> ListTable(const Value& list, bool colour) {
  const List& items = list.Items();
  if (items.empty()) return std::string("No results\n");
  if (!items.front().IsObject()) {
    std::string out;
    std::string cause;
    if (!jsonw::Write(out, list, 0, jsonw::Options{}, &cause)) {
      return Fail("encode json: " + cause);
    }
    out += '\n';
    return out;
  }
  std::vector<std::string> keys = table::CollectKeys(items.front());
  std::vector<std::string> header;
  for (const std::string& k : keys) header.push_back(util::ShowControls(k));
  std::string text;
  table::AppendRow(text, header);
  std::vector<std::string> rule;
  for (const std::string& k : header) rule.emplace_back(k.size(), '-');
  table::AppendRow(text, rule);
  for (const Value& item : items) {
    if (!item.IsObject()) continue;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) text += '\t';
      appendCell(text, keys[i], item.Find(keys[i]), colour);
    }
    text += '\n';
  }
  return table::AlignColumns(text);
}

std::string MapTable(const Value& object, bool colour) {
  std::string text = "KEY\tVALUE\n---\t-----\n";
  for (const auto& [key, v] : object.Members()) {
    util::AppendShowingControls(text, key);
    text += '\t';
    appendCell(text, key, &v, colour);
    text += '\n';
  }
  return table::AlignColumns(text);
}

}  // namespace

Result<std::string> RenderTable(const Envelope& env, bool colour) {
  if (!env.ok) {
    if (!env.error) return std::string();
    std::string out = "Error: " + util::ShowControls(env.error->message) + "\n";
    if (!env.error->suggestion.empty()) {
      out += "Suggestion: " + util::ShowControls(env.error->suggestion) + "\n";
    }
    return out;
  }
  if (!env.data || env.data->IsNull()) return std::string("No data\n");
  const Value& data = *env.data;
  if (data.IsObject()) {
    if (const Value* list = table::FindSliceInMap(data)) return ListTable(*list, colour);
    if (table::HasComplexValues(data)) return RenderJSON(env);
    return MapTable(data, colour);
  }
  if (data.IsList()) return ListTable(data, colour);
  return RenderJSON(env);
}

}  // namespace forms

}  // namespace qv::output
