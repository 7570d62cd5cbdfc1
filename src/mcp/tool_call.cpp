#include "mcp/tool_call.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "output/forms.h"
#include "util/control_chars.h"
#include "util/redact.h"

namespace qv::mcp {

namespace {

Value textItem(std::string_view text) {
  Value item = Value::MakeRecord();
  item.AddField("type", Value::String("text"));
  item.AddField("text", Value::String(std::string(text)));
  return item;
}

// What a finished call gives its result.
struct Outcome {
  Status status;
  std::string error_line;  // of a failure: as the command line writes it on standard error
  bool failed = false;
  bool structured = true;
};

// The result for the envelope's text (redacted; none when the command printed none).
std::string resultOf(const Outcome& outcome, const std::string* envelope, std::string_view note) {
  Value content = Value::MakeTypedList();
  if (!outcome.status.ok()) content.Push(textItem(outcome.error_line));
  if (envelope) content.Push(textItem(*envelope));
  if (!note.empty()) content.Push(textItem(note));
  Value result = Value::MakeRecord();
  result.AddField("content", std::move(content));
  if (envelope && outcome.structured) {
    result.AddField("structuredContent", Value::RawJson(*envelope));
  }
  if (outcome.failed) result.AddField("isError", Value::Bool(true));
  return output::ToCompactJSON(result);
}

// The envelope's JSON form as a record of its members in their order, from its redacted text.
Value envelopeRecord(const std::string& text) {
  Value record = Value::MakeRecord();
  std::optional<Value> parsed = output::ParseJSON(text);
  if (!parsed) return record;
  for (const char* name : {"ok", "data", "error", "meta"}) {
    if (const Value* member = parsed->Find(name)) record.AddField(name, *member);
  }
  return record;
}

bool takesPages(const Tool& tool) {
  auto has = [&](std::string_view name) {
    return std::any_of(tool.flags.begin(), tool.flags.end(),
                       [&](const cli::Flag& flag) { return flag.name == name; });
  };
  return has("page") && has("limit");
}

// The owner and repository of a call: those it names (either one naming the pair, the other
// then resolved as a missing flag is), else the server's.
void chooseOwnerRepo(const ToolArguments& arguments, const CallSettings& settings,
                     shortcuts::RunSettings& run) {
  if (arguments.owner || arguments.repo) {
    run.owner = arguments.owner.value_or("");
    run.repo = arguments.repo.value_or("");
  } else {
    run.owner = settings.owner;
    run.repo = settings.repo;
  }
}

// The flag values of the call as the record's run takes them: with the defaults of what the call
// leaves out, as a command line's run gets them.
shortcuts::Invocation invocationOf(const shortcuts::Shortcut& shortcut,
                                   const ToolArguments& arguments) {
  shortcuts::Invocation invocation{.args = shortcuts::CollectFlagValues(shortcut, arguments.flags),
                                   .lists = arguments.lists};
  for (const auto& [name, value] : arguments.flags) invocation.given.insert(name);
  for (const auto& [name, items] : arguments.lists) invocation.given.insert(name);
  return invocation;
}

}  // namespace

std::string CallTool(const Tool& tool, const ToolArguments& arguments, const CallSettings& settings,
                     client::Client& client) {
  std::optional<std::string> printed;
  bool envelopeOk = true;
  shortcuts::RunSettings run;
  chooseOwnerRepo(arguments, settings, run);
  run.debug = settings.debug;
  run.debug_out = stderr;
  run.cancel = settings.cancel;
  run.files = {.confined = true, .no_hidden = true, .no_replace = true};
  run.emit = [&](const Envelope& env) -> Status {
    Result<std::string> json = output::forms::RenderCompactJSON(env);
    if (!json) return json.error();
    printed = std::move(*json);
    envelopeOk = env.ok;
    return {};
  };
  Outcome outcome{
      .status = shortcuts::RunAction(tool.shortcut, invocationOf(tool.shortcut, arguments),
                                     std::move(run), &client),
      .structured = settings.structured};
  outcome.failed = !outcome.status.ok() || (printed && !envelopeOk);
  if (!outcome.status.ok()) {
    outcome.error_line = util::ShowControls(util::redact::Redact(outcome.status.error().message));
  }
  if (!printed) return resultOf(outcome, nullptr, "");
  std::string shown = util::redact::Redact(*printed);
  std::string result = resultOf(outcome, &shown, "");
  if (result.size() <= settings.max_result_bytes) return result;

  // Too large to send whole: cut from the redacted envelope, and written and redacted again
  // (a text decoded from its escapes is hidden as well).
  auto textOf = [](const Value& envelope) {
    return util::redact::Redact(output::ToCompactJSON(envelope));
  };
  FitLimit limit{.max_bytes = settings.max_result_bytes,
                 .size =
                     [&](const Value& envelope, std::string_view note) {
                       std::string text = textOf(envelope);
                       return resultOf(outcome, &text, note).size();
                     },
                 .pages = takesPages(tool)};
  Fitted fitted = FitEnvelope(envelopeRecord(shown), limit);
  std::string text = textOf(fitted.envelope);
  return resultOf(outcome, &text, fitted.note);
}

std::string RefusedCallResult(std::string_view why) {
  Outcome refused{.status = Fail(std::string(why)), .error_line = std::string(why), .failed = true};
  return resultOf(refused, nullptr, "");
}

}  // namespace qv::mcp
