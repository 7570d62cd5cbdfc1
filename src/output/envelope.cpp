/*
 * Builds envelopes and prints them as JSON, YAML or a table. PrintTo picks a row of one constant
 * table by format and calls that row's writer; the format names and parsing read the same table,
 * so they cannot disagree with what is printed. JSON is assembled here by one helper, either whole
 * in a string or streamed, while YAML and plain tables are handed to the other forms functions.
 * The table writer first works out the output's width, which decides between the plain table and
 * the terminal views. Failures come back as a Status or Result, except from the Format functions,
 * which turn them into empty text.
 */
#include "output/envelope.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "output/forms.h"
#include "output/json_writer.h"
#include "output/stream_writer.h"
#include "output/style.h"
#include "output/terminal_view.h"
#include "platform/env.h"
#include "platform/terminal.h"

namespace qv::output {

namespace forms {

Value ErrorRecord(const ErrorInfo& error) {
  Value r = Value::MakeRecord();
  // A code that is present but holds null counts as absent, so both cases take the same path
  // below.
  bool has_code = error.code.has_value() && !error.code->IsNull();
  // Present codes are written even when 0; an absent one only leaves the JSON form.
  r.AddField("code", has_code ? *error.code : Value::Null(), /*omit_empty=*/!has_code);
  r.AddField("message", Value::String(error.message));
  r.AddField("suggestion", Value::String(error.suggestion), /*omit_empty=*/true);
  return r;
}

Value MetaRecord(const Meta& meta) {
  Value r = Value::MakeRecord();
  r.AddField("page", Value::Integer(meta.page), true);
  r.AddField("limit", Value::Integer(meta.limit), true);
  r.AddField("total_count", Value::Integer(meta.total_count), true, "totalcount");
  r.AddField("identity", Value::String(meta.identity), true);
  return r;
}

namespace {

// The JSON form without the line break after it; with `stream`, handed on as it is made.
bool appendJSON(std::string& out, const Envelope& env, jsonw::Options options, StreamWriter* stream,
                std::string* cause) {
  // Which members appear depends on the optionals that are set, not on `ok`: an envelope with both
  // data and an error gets both.
  const Value ok = Value::Bool(env.ok);
  std::vector<jsonw::Member> members{{"ok", &ok}};
  // Null data is dropped like unset data, so a success without meta then has `ok` as its one
  // member.
  if (env.data && !env.data->IsNull()) members.push_back({"data", &*env.data});
  // Declared outside the `if` because `members` keeps its address until WriteMembers returns; a
  // local of the block would be gone by then. The same holds for `meta` below.
  Value error;
  if (env.error) {
    error = ErrorRecord(*env.error);
    members.push_back({"error", &error});
  }
  Value meta;
  if (env.meta) {
    meta = MetaRecord(*env.meta);
    members.push_back({"meta", &meta});
  }
  options.stream = stream;
  return jsonw::WriteMembers(out, members, 0, options, cause);
}

}  // namespace

Result<std::string> RenderJSON(const Envelope& env) {
  std::string out, cause;
  if (!appendJSON(out, env, jsonw::Options{}, nullptr, &cause)) {
    return Fail("encode json: " + cause);
  }
  out += '\n';
  return out;
}

Result<std::string> RenderCompactJSON(const Envelope& env) {
  std::string out, cause;
  if (!appendJSON(out, env, jsonw::Options{.pretty = false}, nullptr, &cause)) {
    return Fail("encode json: " + cause);
  }
  return out;
}

Status WriteJSON(const Envelope& env, std::FILE* out) {
  // The members that may hold numbers of their own, in the order they are written.
  for (const Value* v : {env.data ? &*env.data : nullptr,
                         env.error && env.error->code ? &*env.error->code : nullptr}) {
    if (!v) continue;
    // Checked before the stream is set up: once a piece has gone out it cannot be taken back, and
    // the reader would be left with half a document. Meta needs no check, since its numbers are
    // integers.
    if (std::optional<std::string> bad = jsonw::UnwritableNumber(*v)) {
      return Fail("encode json: " + *bad);
    }
  }
  StreamWriter stream(out);
  std::string text, cause;
  if (!appendJSON(text, env, jsonw::Options{}, &stream, &cause)) {
    return Fail("encode json: " + cause);
  }
  text += '\n';
  return stream.Finish(text);
}

}  // namespace forms

Envelope SuccessEnvelope(std::optional<Value> data, std::optional<Meta> meta) {
  Envelope env;
  env.ok = true;
  env.data = std::move(data);
  env.meta = std::move(meta);
  return env;
}

// Leaves data and meta unset, so the JSON form carries just `ok` and `error`.
Envelope ErrorEnvelope(std::optional<Value> code, std::string message, std::string suggestion) {
  Envelope env;
  env.ok = false;
  env.error = ErrorInfo{std::move(code), std::move(message), std::move(suggestion)};
  return env;
}

namespace {

// The width a table is fitted to on `out`: 0 (no fitting) unless `out` is a terminal; then
// COLUMNS when it holds a positive number, else the terminal's own width, else 80.
size_t tableWidth(std::FILE* out) {
  std::optional<int> columns = platform::TerminalColumns(out);
  if (!columns) return 0;
  if (std::string env = platform::GetEnv("COLUMNS"); !env.empty()) {
    char* end = nullptr;
    long n = std::strtol(env.c_str(), &end, 10);
    // The whole text must be a number from 1 to 99999: "120" gives 120, while "120x", "0" and
    // "100000" fall through to the terminal's own width. A number too large for long is clamped by
    // strtol and so fails the upper bound too.
    if (end != env.c_str() && *end == '\0' && n > 0 && n < 100000) return static_cast<size_t>(n);
  }
  return *columns > 0 ? static_cast<size_t>(*columns) : 80;
}

// A terminal is given the views made for it (terminal_view.h); anything else the whole table.
Status writeTable(const Envelope& env, std::FILE* out) {
  size_t width = tableWidth(out);
  bool colour = style::ColourFor(out);
  // Zero can stand for "not a terminal" because a terminal's width comes out as at least 1. Colour
  // is decided separately and may be on here as well.
  if (width == 0) return forms::WriteTable(env, out, colour);
  // The view is rendered completely before writing, so a rendering error leaves the output
  // untouched.
  Result<std::string> text = view::Render(env, {width, colour});
  if (!text.ok()) return text.error();
  return WriteText(out, *text);
}

// JSON has to stay the first row, as formOf falls back to it. The row order is also the order in
// which Forms() hands them out.
const Form kForms[] = {
    {Format::JSON, "json", "the default: indented JSON, object keys sorted", forms::WriteJSON},
    {Format::YAML, "yaml", "one YAML document", forms::WriteYAML},
    {Format::Table, "table",
     "the list in the answer as aligned columns (KEY/VALUE rows for a flat object),\n"
     "anything else as JSON; so in a pipe or a file. On a terminal it shows the item:\n"
     "- a list leads with what names its items: the number (#: the issue or pull\n"
     "  request number that commands take), title, state, author and assignee (an\n"
     "  object by its login or name) and time of change, then the other columns that\n"
     "  still fit whole; long cells are cut and end in \"\u2026\". Notes under it say when\n"
     "  more pages follow (\"showing 20 of 23; next: --page 2\") and name the columns\n"
     "  not shown.\n"
     "- one item (issue +view, pr +view, release +view, repo +info) is a card: its\n"
     "  number and title, a \"key: value\" line for each other field, its body or\n"
     "  description wrapped to the width, and its lists as short tables.\n"
     "- a batch summary is the table of its items and their statuses, then each\n"
     "  failure's message and the counts.\n"
     "On a terminal states are coloured: open green, closed and failed red, merged\n"
     "magenta, planned dim (in a batch summary each success green). NO_COLOR (not\n"
     "empty) turns colour off; CLICOLOR_FORCE=1 turns it on in a pipe too, where it\n"
     "only colours the plain table (for a pager such as less -R).",
     writeTable},
};

const Form& formOf(Format format) {
  for (const Form& form : kForms) {
    if (form.format == format) return form;
  }
  // Reached only for a Format value that has no row in the table.
  return kForms[0];
}

}  // namespace

std::span<const Form> Forms() { return kForms; }

std::optional<Format> ParseFormat(std::string_view name) {
  for (const Form& form : kForms) {
    if (form.name == name) return form.format;
  }
  return std::nullopt;
}

std::string_view FormatName(Format format) { return formOf(format).name; }

std::vector<std::string> FormNames() {
  std::vector<std::string> names;
  for (const Form& form : kForms) names.emplace_back(form.name);
  // Needed because the table has its own order: json, yaml, table becomes json, table, yaml.
  std::sort(names.begin(), names.end());
  return names;
}

std::string JoinedFormNames(std::string_view last_separator) {
  std::vector<std::string> names = FormNames();
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // The last separator goes before the final name only: with " or " and three names, i = 1 adds
    // ", " and i = 2 adds " or ". A single name gets no separator.
    if (i > 0) text += i + 1 == names.size() ? last_separator : ", ";
    text += names[i];
  }
  return text;
}

Status PrintTo(std::FILE* out, const Envelope& env, Format format) {
  return formOf(format).write(env, out);
}

Status WriteText(std::FILE* out, std::string_view text) {
  // Cleared first so that a failure that sets no errno is not reported with the cause of some
  // earlier call.
  errno = 0;
  // The flush brings out errors that buffering would otherwise delay, such as a full disk, while
  // the caller can still report them. It is skipped when the write itself has failed.
  if (!platform::Write(out, text) || std::fflush(out) != 0) return WriteFailure(errno);
  return {};
}

std::string FormatJSON(const Envelope& env) {
  Result<std::string> r = forms::RenderJSON(env);
  // Empty text can only mean failure here, since a successful rendering ends in a line break.
  return r.ok() ? std::move(*r) : std::string();
}

std::string FormatYAML(const Envelope& env) {
  Result<std::string> r = forms::RenderYAML(env);
  return r.ok() ? std::move(*r) : std::string();
}

std::string FormatTable(const Envelope& env) {
  Result<std::string> r = forms::RenderTable(env);
  return r.ok() ? std::move(*r) : std::string();
}

}  // namespace qv::output
