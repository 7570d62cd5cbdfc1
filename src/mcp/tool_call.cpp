#include "mcp/tool_call.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "output/forms.h"
#include "util/control_chars.h"
#include "util/redact.h"

namespace qv::mcp {

namespace {

Value textItem(std::string text) {
  Value item = Value::MakeRecord();
  item.AddField("type", Value::String("text"));
  item.AddField("text", Value::String(std::move(text)));
  return item;
}

// `printed`: the envelope's JSON form, when the command printed one.
Value callResult(const std::optional<std::string>& printed, const Status& failure) {
  Value content = Value::MakeTypedList();
  if (!failure.ok()) {
    // The error line exactly as the command line writes it on standard error.
    content.Push(textItem(util::ShowControls(util::redact::Redact(failure.error().message))));
  }
  std::optional<std::string> shown;
  if (printed) {
    shown = util::redact::Redact(*printed);
    content.Push(textItem(*shown));
  }
  Value result = Value::MakeRecord();
  result.AddField("content", std::move(content));
  if (shown) result.AddField("structuredContent", Value::RawJson(*shown));
  if (!failure.ok()) result.AddField("isError", Value::Bool(true));
  return result;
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

Value CallTool(const Tool& tool, const ToolArguments& arguments, const CallSettings& settings,
               client::Client& client) {
  std::optional<std::string> printed;
  shortcuts::RunSettings run;
  chooseOwnerRepo(arguments, settings, run);
  run.debug = settings.debug;
  run.debug_out = stderr;
  run.cancel = settings.cancel;
  run.files = {.confined = true, .no_hidden = true, .no_replace = true};
  run.emit = [&](const Envelope& env) -> Status {
    Result<std::string> json = output::forms::RenderJSON(env);
    if (!json) return json.error();
    printed = std::move(*json);
    return {};
  };
  Status status = shortcuts::RunAction(tool.shortcut, invocationOf(tool.shortcut, arguments),
                                       std::move(run), &client);
  return callResult(printed, status);
}

}  // namespace qv::mcp
