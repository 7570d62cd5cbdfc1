#include "shortcuts/common/shortcut.h"

#include <memory>
#include <utility>

#include "cli/cmdutil.h"
#include "context/repo.h"

namespace qv::shortcuts {

namespace {

// One entry per declared flag: booleans always ("true"/"false"), strings only when not empty.
std::map<std::string, std::string> collectFlagValues(const cli::Command& cmd,
                                                     const std::vector<Flag>& flags) {
  std::map<std::string, std::string> values;
  for (const Flag& flag : flags) {
    if (flag.kind == Flag::Bool) {
      values[flag.name] = cmd.GetBool(flag.name) ? "true" : "false";
      continue;
    }
    std::string text = cmd.GetString(flag.name);
    if (!text.empty()) values[flag.name] = std::move(text);
  }
  return values;
}

}  // namespace

Status RuntimeContext::ResolveOwnerRepo() {
  auto resolved = context::ResolveOwnerRepo(Owner, Repo);
  if (!resolved) return resolved.error();
  Owner = resolved->owner;
  Repo = resolved->repo;
  return {};
}

std::string RuntimeContext::Arg(std::string_view name) const {
  auto it = Args.find(std::string(name));
  return it == Args.end() ? std::string() : it->second;
}

Result<std::string> RuntimeContext::RequireArg(std::string_view name) const {
  std::string value = Arg(name);
  if (value.empty()) return Error{"required flag --" + std::string(name) + " is missing", {}};
  return value;
}

std::string RuntimeContext::RepoPath() const { return "/" + Owner + "/" + Repo; }

std::string RuntimeContext::V1RepoPath() const { return "/v1/" + Owner + "/" + Repo; }

Result<Envelope> RuntimeContext::CallAPI(const std::string& method, const std::string& path,
                                         const Value* body) {
  return Client.Do(method, path, body, nullptr);
}

Result<Envelope> RuntimeContext::CallAPIWithQuery(const std::string& method,
                                                  const std::string& path,
                                                  const transfer::Query& query) {
  return Client.Do(method, path, nullptr, &query);
}

Status RuntimeContext::Output(const Envelope& env) {
  if (Emit) return Emit(env);
  if (Filter) return output::jq::PrintFiltered(Out, env, *Filter);
  return output::PrintTo(Out, env, Format);
}

Status RuntimeContext::OutputData(Value data) {
  return Output(output::SuccessEnvelope(std::move(data), std::nullopt));
}

RuntimeContext RuntimeContext::NewWorker() const {
  RuntimeContext worker;
  worker.Client = Client.NewWorker();
  worker.Owner = Owner;
  worker.Repo = Repo;
  worker.Format = Format;
  worker.Out = Out;
  worker.Args = Args;
  worker.Filter = Filter;
  worker.Emit = Emit;
  worker.Files = Files;
  return worker;
}

Result<RunSettings> SettingsFromFlags(const cli::Command& cmd) {
  cli::cmdutil::GlobalFlags globals = cli::cmdutil::GlobalsOf(cmd);
  Result<Format> format = cli::cmdutil::ResolveFormat(globals);
  if (!format) return format.error();
  auto filter = cli::cmdutil::CompileFilter(globals, *format);
  if (!filter) return filter.error();
  RunSettings settings;
  settings.Owner = globals.owner;
  settings.Repo = globals.repo;
  settings.Format = *format;
  settings.Out = cmd.Out();
  settings.DebugOut = cmd.Out();
  settings.Debug = globals.debug;
  settings.Filter = std::move(*filter);
  return settings;
}

Result<RuntimeContext> NewRuntimeContext(std::map<std::string, std::string> args,
                                         const cli::Command& cmd) {
  auto settings = SettingsFromFlags(cmd);
  if (!settings) return settings.error();
  return NewRuntimeContext(std::move(args), std::move(*settings));
}

Result<RuntimeContext> NewRuntimeContext(std::map<std::string, std::string> args,
                                         RunSettings settings, client::Client* reuse) {
  RuntimeContext ctx;
  if (reuse != nullptr) {
    if (Status st = reuse->Refresh(); !st.ok()) return st.error();
    ctx.Client = std::move(*reuse);
  } else {
    auto client = client::Client::New();
    if (!client) return client.error();
    ctx.Client = std::move(client.value());
  }
  ctx.Client.Debug = settings.Debug;
  ctx.Client.DebugOut = settings.DebugOut;
  ctx.Client.SetCancelFlag(settings.Cancel);
  ctx.Owner = std::move(settings.Owner);
  ctx.Repo = std::move(settings.Repo);
  ctx.Format = settings.Format;
  ctx.Out = settings.Out;
  ctx.Args = std::move(args);
  ctx.Filter = std::move(settings.Filter);
  ctx.Emit = std::move(settings.Emit);
  ctx.Files = settings.Files;
  return ctx;
}

std::map<std::string, std::string> CollectFlagValues(
    const Shortcut& shortcut, const std::map<std::string, std::string>& given) {
  std::map<std::string, std::string> values;
  for (const Flag& flag : shortcut.flags) {
    auto it = given.find(flag.name);
    if (flag.kind == Flag::Bool) {
      bool on = it != given.end() ? it->second == "true" : BoolDefault(flag);
      values[flag.name] = on ? "true" : "false";
      continue;
    }
    std::string text = it != given.end() ? it->second : flag.default_value;
    if (!text.empty()) values[flag.name] = std::move(text);
  }
  return values;
}

Status RunAction(const Shortcut& shortcut, RuntimeContext& ctx) {
  if (!shortcut.run) return {};
  if (shortcut.needs_repo && !shortcut.resolves_repo_itself) {
    if (Status s = ctx.ResolveOwnerRepo(); !s.ok()) return s;
  }
  for (const Flag& flag : shortcut.flags) {
    if (flag.non_empty) {
      if (auto given = ctx.RequireArg(flag.name); !given) return given.error();
    }
    if (std::string value = ctx.Arg(flag.name);
        flag.path_segment && !context::FitsOnePathSegment(value)) {
      return Fail("invalid --" + flag.name + " " + Quote(value) +
                  ": a value that fills one part of a request path " +
                  std::string(context::kPathSegmentRule));
    }
  }
  return shortcut.run(ctx);
}

void MountShortcut(cli::Command& parent, const Shortcut& shortcut) {
  auto cmd = std::make_unique<cli::Command>("+" + shortcut.name, shortcut.description);
  cmd->notes = shortcut.notes;
  for (const Flag& flag : shortcut.flags) cmd->AddFlag(flag);
  // Positional words after the command are accepted and ignored (exact_args stays -1).
  cmd->run = [shortcut](cli::Command& self, const std::vector<std::string>&) -> Status {
    auto ctx = NewRuntimeContext(collectFlagValues(self, shortcut.flags), self);
    if (!ctx) return ctx.error();
    return RunAction(shortcut, ctx.value());
  };
  parent.AddCommand(std::move(cmd));
}

void MountShortcuts(cli::Command& parent, const std::vector<Shortcut>& shortcuts) {
  for (const Shortcut& shortcut : shortcuts) MountShortcut(parent, shortcut);
}

// ---- helpers shared by the groups ----

void AddQueryArg(transfer::Query& query, const RuntimeContext& ctx, std::string_view flag,
                 std::string key) {
  std::string value = ctx.Arg(flag);
  if (value.empty()) return;
  query[key.empty() ? std::string(flag) : std::move(key)].push_back(std::move(value));
}

transfer::Query PageQuery(const RuntimeContext& ctx) {
  return transfer::Query{{"page", {ctx.Arg("page")}}, {"limit", {ctx.Arg("limit")}}};
}

void SetBodyArg(Value& body, const RuntimeContext& ctx, std::string_view flag, std::string key) {
  std::string value = ctx.Arg(flag);
  if (value.empty()) return;
  body.Set(key.empty() ? std::string(flag) : std::move(key), Value::String(std::move(value)));
}

Status CallAndOutput(RuntimeContext& ctx, const std::string& method, const std::string& path,
                     const Value* body) {
  auto env = ctx.CallAPI(method, path, body);
  if (!env) return env.error();
  return ctx.Output(env.value());
}

Status QueryAndOutput(RuntimeContext& ctx, const std::string& method, const std::string& path,
                      const transfer::Query& query) {
  auto env = ctx.CallAPIWithQuery(method, path, query);
  if (!env) return env.error();
  return ctx.Output(env.value());
}

}  // namespace qv::shortcuts
