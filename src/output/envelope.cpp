#include "output/envelope.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "output/forms.h"
#include "output/json_writer.h"
#include "platform/env.h"
#include "platform/terminal.h"

namespace qv::output {

namespace forms {

Value ErrorRecord(const ErrorInfo& error) {
  Value r = Value::MakeRecord();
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

Result<std::string> renderJSON(const Envelope& env, const jsonw::Options& options) {
  const Value ok = Value::Bool(env.ok);
  std::vector<jsonw::Member> members{{"ok", &ok}};
  if (env.data && !env.data->IsNull()) members.push_back({"data", &*env.data});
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
  std::string out;
  if (env.data) out.reserve(jsonw::EstimateTextSize(*env.data) + 256);
  std::string cause;
  if (!jsonw::WriteMembers(out, members, 0, options, &cause)) {
    return Error{"encode json: " + cause, std::nullopt};
  }
  return out;
}

}  // namespace

Result<std::string> RenderJSON(const Envelope& env) {
  Result<std::string> out = renderJSON(env, jsonw::Options{});
  if (out) *out += '\n';
  return out;
}

Result<std::string> RenderCompactJSON(const Envelope& env) {
  return renderJSON(env, jsonw::Options{.pretty = false});
}

}  // namespace forms

Envelope SuccessEnvelope(std::optional<Value> data, std::optional<Meta> meta) {
  Envelope env;
  env.ok = true;
  env.data = std::move(data);
  env.meta = std::move(meta);
  return env;
}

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
    if (end != env.c_str() && *end == '\0' && n > 0 && n < 100000) return static_cast<size_t>(n);
  }
  return *columns > 0 ? static_cast<size_t>(*columns) : 80;
}

Result<std::string> Render(const Envelope& env, Format format, std::FILE* out) {
  switch (format) {
    case Format::YAML:
      return forms::RenderYAML(env);
    case Format::Table: {
      size_t width = tableWidth(out);
      return width > 0 ? forms::RenderFittedTable(env, width) : forms::RenderTable(env);
    }
    case Format::JSON:
      break;
  }
  return forms::RenderJSON(env);
}

Status WriteError(int err) {
  std::string text = err ? std::strerror(err) : "short write";
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return Fail("write output: " + text);
}

}  // namespace

std::optional<Format> ParseFormat(std::string_view name) {
  if (name == "json") return Format::JSON;
  if (name == "table") return Format::Table;
  if (name == "yaml") return Format::YAML;
  return std::nullopt;
}

std::string_view FormatName(Format format) {
  switch (format) {
    case Format::Table:
      return "table";
    case Format::YAML:
      return "yaml";
    case Format::JSON:
      break;
  }
  return "json";
}

bool IsFormatName(std::string_view name) { return ParseFormat(name).has_value(); }

Status PrintTo(std::FILE* out, const Envelope& env, Format format) {
  Result<std::string> text = Render(env, format, out);
  if (!text.ok()) return text.error();
  return WriteText(out, *text);
}

Status WriteText(std::FILE* out, std::string_view text) {
  errno = 0;
  if (!platform::Write(out, text) || std::fflush(out) != 0) return WriteError(errno);
  return {};
}

Status Print(const Envelope& env, Format format) { return PrintTo(stdout, env, format); }

Status PrintTo(std::FILE* out, const Envelope& env, std::string_view name) {
  return PrintTo(out, env, ParseFormat(name).value_or(Format::JSON));
}

std::string FormatJSON(const Envelope& env) {
  Result<std::string> r = forms::RenderJSON(env);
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
