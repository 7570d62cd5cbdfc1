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
#include "output/style.h"
#include "util/control_chars.h"

namespace qv::output {

namespace table {

namespace {

// Tried in this order, so when an object holds several of these lists, the earlier name wins.
constexpr const char* kListKeys[] = {"issues",        "pull_requests", "milestones", "webhooks",
                                     "issue_tags",    "commits",       "files",      "members",
                                     "collaborators", "users",         "branches",   "releases",
                                     "entries",       "tags",          "watchers"};

// Columns under these names come first, in this order.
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
  // A text stopped by the limit has unclosed brackets, but it is then longer than 50 bytes and
  // gets cut below anyway.
  jsonw::Write(text, v, 0, opts);
  if (text.size() <= kMaxCellJSON) return text;
  // Cut at a character boundary so the cell stays valid UTF-8.
  size_t cut = kCellCut;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // If byte 47 continues a character that began at byte 46, the cut has moved back to 46 and the
  // whole character is dropped.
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

// A list under a known name needs only to be non-empty; under another name its first item must
// also be an object. The result points into `object`.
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

// Empty objects and lists count as well, so {"issues": []} is complex even though FindSliceInMap
// passes it over.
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

// A null pointer and a JSON null both give an empty text.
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

// The widths of what a cell shows: a painted one without its sequences.
size_t codePoints(std::string_view cell) {
  if (cell.find('\x1b') == std::string_view::npos) return encoding::CodePointCount(cell);
  return encoding::CodePointCount(style::Unpainted(cell));
}

size_t displayWidth(std::string_view cell) {
  if (cell.find('\x1b') == std::string_view::npos) return display::Width(cell);
  return display::Width(style::Unpainted(cell));
}

}  // namespace

std::string AlignColumns(std::string_view text) { return alignColumns(text, codePoints); }

std::string AlignColumnsForDisplay(std::string_view text) {
  return alignColumns(text, displayWidth);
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

// Appends the table of a list, or its JSON form when its first item is no object. With a
// stream, the text goes out as it is made: the rows are made twice, once to learn the column
// widths and once to write them, so that neither the cells nor the table are ever held whole.
// False, with the cause, when the JSON form cannot be written (checked before any of it is).
bool appendListTable(std::string& out, const Value& list, bool colour, StreamWriter* stream,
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
      appendCell(row, keys[i], item.Find(keys[i]), colour);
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

Result<std::string> ListTable(const Value& list, bool colour) {
  std::string out, cause;
  if (!appendListTable(out, list, colour, nullptr, &cause)) return Fail("encode json: " + cause);
  return out;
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
  const Value* list = nullptr;
  switch (shapeOf(*env.data, list)) {
    case Shape::List:
      return ListTable(*list, colour);
    case Shape::Map:
      return MapTable(*env.data, colour);
    case Shape::JSON:
      break;
  }
  return RenderJSON(env);
}

Status WriteTable(const Envelope& env, std::FILE* out, bool colour) {
  // A list's table and the JSON form go out as they are made; the other texts are short.
  if (env.ok && env.data && !env.data->IsNull()) {
    const Value* list = nullptr;
    switch (shapeOf(*env.data, list)) {
      case Shape::List: {
        StreamWriter stream(out);
        std::string text, cause;
        if (!appendListTable(text, *list, colour, &stream, &cause)) {
          return Fail("encode json: " + cause);
        }
        return stream.Finish(text);
      }
      case Shape::JSON:
        return WriteJSON(env, out);
      case Shape::Map:
        break;
    }
  }
  Result<std::string> text = RenderTable(env, colour);
  if (!text) return text.error();
  return WriteText(out, *text);
}

}  // namespace forms

}  // namespace qv::output
