#include "mcp/tool_call.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "client/concurrent_run.h"
#include "commands/api_cmd.h"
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
    run.Owner = arguments.owner.value_or("");
    run.Repo = arguments.repo.value_or("");
  } else {
    run.Owner = settings.owner;
    run.Repo = settings.repo;
  }
}

Value callShortcut(const shortcuts::Shortcut& shortcut, const ToolArguments& arguments,
                   const CallSettings& settings, client::Client& client) {
  std::optional<std::string> printed;
  shortcuts::RunSettings run;
  chooseOwnerRepo(arguments, settings, run);
  run.Debug = settings.debug;
  run.DebugOut = stderr;
  run.Cancel = settings.cancel;
  run.Files = {.Confined = true, .NoHidden = true, .NoReplace = true};
  run.Emit = [&](const Envelope& env) -> Status {
    Result<std::string> json = output::forms::RenderJSON(env);
    if (!json) return json.error();
    printed = std::move(*json);
    return {};
  };
  auto ctx = shortcuts::NewRuntimeContext(shortcuts::CollectFlagValues(shortcut, arguments.flags),
                                          std::move(run), &client);
  if (!ctx) return callResult(printed, ctx.error());
  Status status = shortcuts::RunAction(shortcut, *ctx);
  client = std::move(ctx->Client);
  client.SetCancelFlag(nullptr);
  return callResult(printed, status);
}

Value callAPI(const ToolArguments& arguments, const CallSettings& settings,
              client::Client& client) {
  if (Status st = client.Refresh(); !st.ok()) return callResult(std::nullopt, st);
  client.Debug = settings.debug;
  client.DebugOut = stderr;
  client.SetCancelFlag(settings.cancel);
  auto flag = [&](const char* name) {
    auto it = arguments.flags.find(name);
    return it == arguments.flags.end() ? std::string() : it->second;
  };
  std::string jobsText = flag("jobs");
  Result<int> jobs = client::ParseJobs(jobsText.empty() ? "1" : jobsText);
  if (!jobs) return callResult(std::nullopt, jobs.error());
  bool paginate = flag("paginate") == "true";
  if (!jobsText.empty() && !paginate) {
    return callResult(std::nullopt, Error{"--jobs requires --paginate", {}});
  }
  auto headers = arguments.lists.find("header");
  commands::APIRequest request{
      .method = arguments.method,
      .path = arguments.path,
      .body = flag("body"),
      .query = flag("query"),
      .headers = headers == arguments.lists.end() ? std::vector<std::string>{} : headers->second,
      .paginate = paginate,
      .jobs = *jobs};
  Result<Envelope> env = commands::SendAPIRequest(client, request);
  client.SetCancelFlag(nullptr);
  if (!env) return callResult(std::nullopt, env.error());
  Result<std::string> json = output::forms::RenderJSON(*env);
  if (!json) return callResult(std::nullopt, json.error());
  return callResult(*json, {});
}

}  // namespace

Value CallTool(const Tool& tool, const ToolArguments& arguments, const CallSettings& settings,
               client::Client& client) {
  if (tool.shortcut) return callShortcut(*tool.shortcut, arguments, settings, client);
  return callAPI(arguments, settings, client);
}

}  // namespace qv::mcp
