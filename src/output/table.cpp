#include "output/table.h"

#include <cmath>

#include "output/encoding.h"
#include "output/forms.h"
#include "output/json_writer.h"

namespace qv {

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

void AppendRow(std::string& out, const std::vector<std::string>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += '\t';
    out += cells[i];
  }
  out += '\n';
}

}  // namespace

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
    if (first.Find(k)) keys.emplace_back(k);
  }
  for (const auto& [key, v] : first.Members()) {
    if (!IsPriorityKey(key)) keys.push_back(key);
  }
  return keys;
}

std::string FormatValue(const Value* v) {
  if (!v) return "";
  switch (v->kind()) {
    case Value::Kind::Null:
      return "";
    case Value::Kind::Bool:
      return v->AsBool() ? "yes" : "no";
    case Value::Kind::String:
      return v->AsString();
    case Value::Kind::Number: {
      if (v->IsBigInteger()) return v->BigDigits();
      double d = v->AsNumber();
      // Integral values within the signed 64-bit range: [-2^63, 2^63).
      if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        return std::to_string(static_cast<long long>(d));
      }
      std::string text;
      encoding::AppendShortNumber(text, d);
      return text;
    }
    default:
      return CompactCell(*v);
  }
}

std::string AlignColumns(std::string_view text) {
  struct Line {
    std::vector<std::string_view> cells;
    std::vector<size_t> widths;  // padded width of each tab-terminated cell
  };
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    Line line;
    std::string_view body = text.substr(start, end - start);
    size_t cell_start = 0;
    for (size_t tab; (tab = body.find('\t', cell_start)) != std::string_view::npos;) {
      line.cells.push_back(body.substr(cell_start, tab - cell_start));
      cell_start = tab + 1;
    }
    line.cells.push_back(body.substr(cell_start));
    line.widths.assign(line.cells.size() - 1, 0);
    lines.push_back(std::move(line));
    start = end + 1;
  }

  // Column by column, over the lines that still have a tab-terminated cell there; each run of
  // consecutive such lines shares one width.
  std::vector<size_t> active;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].cells.size() > 1) active.push_back(i);
  }
  for (size_t col = 0; !active.empty(); ++col) {
    for (size_t run = 0; run < active.size();) {
      size_t end = run + 1;
      while (end < active.size() && active[end] == active[end - 1] + 1) ++end;
      size_t width = 0;
      for (size_t k = run; k < end; ++k) {
        width = std::max(width, encoding::CodePointCount(lines[active[k]].cells[col]) + kPadding);
      }
      for (size_t k = run; k < end; ++k) lines[active[k]].widths[col] = width;
      run = end;
    }
    std::vector<size_t> next;
    for (size_t i : active) {
      if (lines[i].cells.size() > col + 2) next.push_back(i);
    }
    active.swap(next);
  }

  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (const Line& line : lines) {
    for (size_t c = 0; c + 1 < line.cells.size(); ++c) {
      out += line.cells[c];
      out.append(line.widths[c] - encoding::CodePointCount(line.cells[c]), ' ');
    }
    out += line.cells.back();
    out += '\n';
  }
  return out;
}

}  // namespace table

namespace forms {

namespace {

Result<std::string> ListTable(const Value& list) {
  const List& items = list.Items();
  if (items.empty()) return std::string("No results\n");
  if (!items.front().IsObject()) {
    std::string out;
    std::string cause;
    if (!jsonw::Write(out, list, 0, jsonw::Options{}, &cause)) {
      return Error{"encode json: " + cause, std::nullopt};
    }
    out += '\n';
    return out;
  }
  std::vector<std::string> keys = table::CollectKeys(items.front());
  std::string text;
  table::AppendRow(text, keys);
  std::vector<std::string> rule;
  for (const std::string& k : keys) rule.emplace_back(k.size(), '-');
  table::AppendRow(text, rule);
  std::vector<std::string> cells(keys.size());
  for (const Value& item : items) {
    if (!item.IsObject()) continue;
    for (size_t i = 0; i < keys.size(); ++i) cells[i] = table::FormatValue(item.Find(keys[i]));
    table::AppendRow(text, cells);
  }
  return table::AlignColumns(text);
}

std::string MapTable(const Value& object) {
  std::string text = "KEY\tVALUE\n---\t-----\n";
  for (const auto& [key, v] : object.Members()) {
    text += key;
    text += '\t';
    text += table::FormatValue(&v);
    text += '\n';
  }
  return table::AlignColumns(text);
}

}  // namespace

Result<std::string> RenderTable(const Envelope& env) {
  if (!env.ok) {
    if (!env.error) return std::string();
    std::string out = "Error: " + env.error->message + "\n";
    if (!env.error->suggestion.empty()) out += "Suggestion: " + env.error->suggestion + "\n";
    return out;
  }
  if (!env.data || env.data->IsNull()) return std::string("No data\n");
  const Value& data = *env.data;
  if (data.IsObject()) {
    if (const Value* list = table::FindSliceInMap(data)) return ListTable(*list);
    if (table::HasComplexValues(data)) return RenderJSON(env);
    return MapTable(data);
  }
  if (data.IsList()) return ListTable(data);
  return RenderJSON(env);
}

}  // namespace forms

}  // namespace qv
