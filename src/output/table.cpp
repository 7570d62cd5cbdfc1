#include "output/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "output/column_align.h"
#include "output/display_width.h"
#include "output/encoding.h"
#include "output/forms.h"
#include "output/json_writer.h"
#include "output/stream_writer.h"
#include "output/table_fit.h"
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
    if (!IsPriorityKey(key)) keys.emplace_back(key);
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

std::string alignColumns(std::string_view text, ColumnAligner::Width width) {
  ColumnAligner aligner(width);
  aligner.Learn(text);
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  aligner.Write(text, out);
  return out;
}

size_t codePoints(std::string_view cell) { return encoding::CodePointCount(cell); }
size_t displayWidth(std::string_view cell) { return display::Width(cell); }

}  // namespace

std::string AlignColumns(std::string_view text) { return alignColumns(text, codePoints); }

std::string AlignColumnsForDisplay(std::string_view text) {
  return alignColumns(text, displayWidth);
}

}  // namespace table

namespace forms {

namespace {

// Appends the table of a list, or its JSON form when its first item is no object. With a
// stream, the text goes out as it is made: the rows are made twice, once to learn the column
// widths and once to write them, so that neither the cells nor the table are ever held whole.
// False, with the cause, when the JSON form cannot be written (checked before any of it is).
bool appendListTable(std::string& out, const Value& list, StreamWriter* stream,
                     std::string* cause) {
  const List& items = list.Items();
  if (items.empty()) {
    out += "No results\n";
    return true;
  }
  if (!items.front().IsObject()) {
    if (stream) {
      if (std::optional<std::string> bad = jsonw::UnwritableNumber(list)) {
        *cause = std::move(*bad);
        return false;
      }
    }
    jsonw::Options opts;
    opts.stream = stream;
    if (!jsonw::Write(out, list, 0, opts, cause)) return false;
    out += '\n';
    return true;
  }
  std::vector<std::string> keys = table::CollectKeys(items.front());
  std::vector<std::string> header;
  for (const std::string& k : keys) header.push_back(util::ShowControls(k));
  std::vector<std::string> rule;
  for (const std::string& k : header) rule.emplace_back(k.size(), '-');
  // Row 0 is the header, row 1 the rule, then one row per object of the list.
  std::string row;
  auto makeRow = [&](size_t r) {
    row.clear();
    if (r < 2) {
      table::AppendRow(row, r == 0 ? header : rule);
      return true;
    }
    const Value& item = items[r - 2];
    if (!item.IsObject()) return false;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) row += '\t';
      table::AppendCell(row, item.Find(keys[i]));
    }
    row += '\n';
    return true;
  };
  table::ColumnAligner aligner(table::codePoints);
  for (size_t r = 0; r < items.size() + 2; ++r) {
    if (makeRow(r)) aligner.Learn(row);
  }
  for (size_t r = 0; r < items.size() + 2; ++r) {
    if (!makeRow(r)) continue;
    aligner.Write(row, out);
    if (stream) {
      stream->Pass(out);
      if (stream->Failed()) break;  // nothing more goes out
    }
  }
  return true;
}

Result<std::string> ListTable(const Value& list) {
  std::string out, cause;
  if (!appendListTable(out, list, nullptr, &cause)) return Fail("encode json: " + cause);
  return out;
}

// The columns that name an item; on a terminal they follow the priority keys.
constexpr const char* kNamingKeys[] = {"subject", "title", "name"};

bool isNamingKey(std::string_view key) {
  for (const char* k : kNamingKeys) {
    if (key == k) return true;
  }
  return false;
}

// Values whose cell would be JSON text: objects and lists, built or decoded, and embedded JSON
// texts holding one.
bool isStructured(const Value* v) {
  if (v == nullptr) return false;
  switch (v->kind()) {
    case Value::Kind::Object:
    case Value::Kind::List:
    case Value::Kind::Record:
    case Value::Kind::TypedList:
      return true;
    case Value::Kind::RawJson: {
      std::string_view text = v->AsString();
      size_t first = text.find_first_not_of(" \t\r\n");
      return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
    }
    default:
      return false;
  }
}

Result<std::string> FittedListTable(const Value& list, size_t width) {
  const List& items = list.Items();
  if (items.empty() || !items.front().IsObject()) return ListTable(list);

  // Columns: structured ones are left out; the naming columns move right after the priority
  // keys; the rest keep their order.
  std::vector<std::string> keys = table::CollectKeys(items.front());
  std::vector<std::string> structured;
  std::vector<std::string> leading, naming, rest;
  for (const std::string& key : keys) {
    bool any = false;
    for (const Value& item : items) {
      if (item.IsObject() && isStructured(item.Find(key))) {
        any = true;
        break;
      }
    }
    if (any) {
      structured.push_back(key);
    } else if (table::IsPriorityKey(key)) {
      leading.push_back(key);
    } else if (isNamingKey(key)) {
      naming.push_back(key);
    } else {
      rest.push_back(key);
    }
  }
  std::vector<std::string> columns = leading;
  for (const char* k : kNamingKeys) {
    if (std::find(naming.begin(), naming.end(), k) != naming.end()) columns.emplace_back(k);
  }
  columns.insert(columns.end(), rest.begin(), rest.end());
  // Nothing but objects and lists: leaving them all out would show nothing at all.
  if (columns.empty()) return ListTable(list);

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header;
  for (const std::string& key : columns) header.push_back(util::ShowControls(key));
  rows.push_back(std::move(header));
  for (const Value& item : items) {
    if (!item.IsObject()) continue;
    std::vector<std::string> cells;
    cells.reserve(columns.size());
    for (const std::string& key : columns) {
      std::string cell;
      table::AppendCell(cell, item.Find(key));
      cells.push_back(std::move(cell));
    }
    rows.push_back(std::move(cells));
  }

  std::vector<table::ColumnRole> roles;
  for (const std::string& key : columns) {
    roles.push_back({.never_cut = key == "id", .never_drop = key == "id" || isNamingKey(key)});
  }
  std::vector<size_t> dropped = table::FitToWidth(rows, width, roles);

  std::vector<std::string> omitted;
  for (const std::string& key : structured) omitted.push_back(util::ShowControls(key));
  for (size_t c : dropped) omitted.push_back(util::ShowControls(columns[c]));
  std::string text;
  if (!rows.front().empty()) {
    std::vector<std::string> rule;
    for (const std::string& head : rows.front()) rule.emplace_back(display::Width(head), '-');
    rows.insert(rows.begin() + 1, std::move(rule));
    for (const auto& row : rows) table::AppendRow(text, row);
    text = table::AlignColumnsForDisplay(text);
  }
  if (!omitted.empty()) {
    // The closing note, broken between names where a line would be wider than the terminal.
    std::vector<std::string> words{"not shown:"};
    for (size_t i = 0; i < omitted.size(); ++i) {
      words.push_back(omitted[i] + (i + 1 < omitted.size() ? "," : ""));
    }
    words.emplace_back("(--format json shows everything)");
    std::string line;
    for (const std::string& word : words) {
      if (!line.empty() && display::Width(line) + 1 + display::Width(word) > width) {
        text += line + "\n";
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    text += line + "\n";
  }
  return text;
}

std::string MapTable(const Value& object) {
  std::string text = "KEY\tVALUE\n---\t-----\n";
  for (const auto& [key, v] : object.Members()) {
    util::AppendShowingControls(text, key);
    text += '\t';
    table::AppendCell(text, &v);
    text += '\n';
  }
  return table::AlignColumns(text);
}

}  // namespace

namespace {

// What the table form shows of an envelope's data.
enum class Shape {
  List,  // the table of a list (`list`): one in the data, or the data itself
  Map,   // the KEY/VALUE table of a flat object
  JSON,  // the whole envelope as JSON
};

Shape shapeOf(const Value& data, const Value*& list) {
  if (data.IsObject()) {
    if ((list = table::FindSliceInMap(data))) return Shape::List;
    return table::HasComplexValues(data) ? Shape::JSON : Shape::Map;
  }
  if (data.IsList()) {
    list = &data;
    return Shape::List;
  }
  return Shape::JSON;
}

// `fit_width` 0: the plain table form; otherwise the width of the terminal it is made for.
Result<std::string> renderTable(const Envelope& env, size_t fit_width) {
  if (!env.ok) {
    if (!env.error) return std::string();
    std::string out = "Error: " + util::ShowControls(env.error->message) + "\n";
    if (!env.error->suggestion.empty()) {
      out += "Suggestion: " + util::ShowControls(env.error->suggestion) + "\n";
    }
    return out;
  }
  if (!env.data || env.data->IsNull()) return std::string("No data\n");
  const Value* list = nullptr;
  switch (shapeOf(*env.data, list)) {
    case Shape::List:
      return fit_width > 0 ? FittedListTable(*list, fit_width) : ListTable(*list);
    case Shape::Map:
      return MapTable(*env.data);
    case Shape::JSON:
      break;
  }
  return RenderJSON(env);
}

}  // namespace

Result<std::string> RenderTable(const Envelope& env) { return renderTable(env, 0); }

Result<std::string> RenderFittedTable(const Envelope& env, size_t width) {
  return renderTable(env, std::max<size_t>(width, 1));
}

Status WriteTable(const Envelope& env, std::FILE* out) {
  // A list's table and the JSON form go out as they are made; the other texts are short.
  if (env.ok && env.data && !env.data->IsNull()) {
    const Value* list = nullptr;
    switch (shapeOf(*env.data, list)) {
      case Shape::List: {
        StreamWriter stream(out);
        std::string text, cause;
        if (!appendListTable(text, *list, &stream, &cause)) return Fail("encode json: " + cause);
        return stream.Finish(text);
      }
      case Shape::JSON:
        return WriteJSON(env, out);
      case Shape::Map:
        break;
    }
  }
  Result<std::string> text = RenderTable(env);
  if (!text) return text.error();
  return WriteText(out, *text);
}

}  // namespace forms

}  // namespace qv::output
