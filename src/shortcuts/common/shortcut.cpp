/*
 * Turns Shortcut records into commands and runs their actions. MountShortcut builds a command
 * that, once called, collects its command line into an Invocation and RunSettings and hands both
 * to RunAction; a caller with values from elsewhere can fill them with CollectFlagValues instead.
 * RunAction puts everything into one RuntimeContext and passes it through fixed steps: values from
 * files, the record's own check, the client, the common checks, the action. An action can
 * therefore rely on checked values and a ready client, and usually ends in a helper that sends a
 * request and prints the answer.
 */
#include "shortcuts/common/shortcut.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <utility>

#include "context/repo.h"
#include "platform/terminal.h"

namespace qv::shortcuts {

namespace {

// What the mounted command `cmd` collects from its command line: one entry per declared flag
// (booleans always, "true"/"false"; strings only when not empty), the List flags' items, the
// positional words under their names, and the flags typed.
Invocation collectInvocation(const cli::Command& cmd, const Shortcut& shortcut,
                             const std::vector<std::string>& words) {
  Invocation invocation;
  for (const Flag& flag : shortcut.flags) {
    // `given` tells a typed flag from a default: `--sha ""` is in `given` but leaves no entry in
    // `args`.
    if (cmd.Changed(flag.name)) invocation.given.insert(flag.name);
    switch (flag.kind) {
      case Flag::Bool:
        invocation.args[flag.name] = cmd.GetBool(flag.name) ? "true" : "false";
        break;
      case Flag::List:
        invocation.lists[flag.name] = cmd.GetStringList(flag.name);
        break;
      case Flag::String:
        if (std::string text = cmd.GetString(flag.name); !text.empty()) {
          invocation.args[flag.name] = std::move(text);
        }
        break;
    }
  }
  // The frame has checked their number.
  for (size_t i = 0; i < shortcut.positionals.size() && i < words.size(); ++i) {
    // Positional words share the map with the flags, so an action reads both through Arg.
    invocation.args[shortcut.positionals[i].name] = words[i];
  }
  return invocation;
}

std::string upperCase(std::string name) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char may hold.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The usage words of the mounted command: "+name", or the name itself for a bare record, then
// each positional in capitals and angle brackets, or the primary flag's word as optional.
std::string usageWords(const Shortcut& shortcut) {
  // The diff command of the commit group, whose primary flag is sha, comes out as "+diff [<SHA>]".
  std::string use = shortcut.bare ? shortcut.name : "+" + shortcut.name;
  for (const Flag& word : shortcut.positionals) use += " <" + upperCase(word.name) + ">";
  if (!shortcut.primary.empty()) use += " [<" + upperCase(shortcut.primary) + ">]";
  return use;
}

// The other words of the mounted command: its bare name, and each alias with and without "+".
std::vector<std::string> aliasWords(const Shortcut& shortcut) {
  // A record "list" with the alias "ls" answers to "list", "+ls" and "ls", beside "+list" from
  // usageWords. A bare record has no "+" forms.
  if (shortcut.bare) return shortcut.aliases;
  std::vector<std::string> words{shortcut.name};
  for (const std::string& alias : shortcut.aliases) {
    words.push_back("+" + alias);
    words.push_back(alias);
  }
  return words;
}

// The client a run works with: `reuse` with its base URL read afresh, or a new one.
Status connect(RuntimeContext& ctx, client::Client* reuse) {
  // The client is moved out of `reuse` only once Refresh has succeeded, so on an error the caller
  // still holds it. RunAction moves it back after the action.
  if (reuse != nullptr) {
    if (Status st = reuse->Refresh(); !st.ok()) return st;
    ctx.client = std::move(*reuse);
  } else {
    auto created = client::Client::New();
    if (!created) return created.error();
    ctx.client = std::move(created.value());
  }
  // Set on every run, since a reused client still carries the values of the run before.
  ctx.client.debug = ctx.settings.debug;
  ctx.client.debug_out = ctx.settings.debug_out;
  ctx.client.SetCancelFlag(ctx.settings.cancel);
  return {};
}

// The checks before the action: owner and repository resolved when the record needs them, then
// each flag in declaration order: non_empty, path_segment, then its closed set of values or its
// range (cli::CheckValue).
Status prepare(const Shortcut& shortcut, RuntimeContext& ctx) {
  // A record with `resolves_repo_itself` skips this step and reaches its action with owner and
  // repository just as the settings gave them.
  if (shortcut.needs_repo && !shortcut.resolves_repo_itself) {
    if (Status s = ctx.ResolveOwnerRepo(); !s.ok()) return s;
  }
  for (const Flag& flag : shortcut.flags) {
    if (flag.non_empty) {
      if (auto given = ctx.RequireArg(flag.name); !given) return given.error();
    }
    std::string value = ctx.Arg(flag.name);
    // Actions join such values into request paths without escaping, as the commit group does with
    // its sha, so a value that does not fit is stopped here.
    if (flag.path_segment && !context::FitsOnePathSegment(value)) {
      return Fail("invalid --" + flag.name + " " + Quote(value) +
                  ": a value that fills one part of a request path " +
                  std::string(context::kPathSegmentRule));
    }
    if (flag.kind == Flag::String) {
      if (Status st = cli::CheckValue(flag, value); !st.ok()) return st;
    }
  }
  return {};
}

// The flags whose value a file gives (from_file): read before anything else, so that every check
// sees the value as if typed.
Status readFromFiles(const Shortcut& shortcut, RuntimeContext& ctx) {
  for (const Flag& flag : shortcut.flags) {
    if (flag.from_file.empty() || !ctx.Given(flag.from_file)) continue;
    // Goes by what was typed, not by the value: an empty --body beside --body-file is refused too.
    if (ctx.Given(flag.name)) {
      return Fail("--" + flag.name + " and --" + flag.from_file + " cannot be used together");
    }
    Result<std::string> text = ReadLocalInput(ctx.settings.files, ctx.Arg(flag.from_file));
    if (!text) return Error::Wrap("read --" + flag.from_file, text.error());
    ctx.args[flag.name] = std::move(*text);
    // Marks the flag as typed, so that later code asking Given sees no difference from a value on
    // the command line.
    ctx.given.insert(flag.name);
  }
  return {};
}

// A list answer whose page holds fewer items than --limit asked for, because the forge serves no
// more: said once beside the result, which is printed as the forge sent it.
void noteServedLimit(const RuntimeContext& ctx, const transfer::Query& query, const Envelope& env) {
  // Needs exactly one `limit` in the query and paging data in the answer; otherwise there is
  // nothing to compare.
  auto asked = query.find("limit");
  if (asked == query.end() || asked->second.size() != 1 || !env.meta) return;
  std::optional<long long> wanted = text::ParseInt64(asked->second.front());
  long long served = env.meta->limit;
  // Asked for 100 and served 50 gives the note; asked for 20 and served 50, or a served limit of
  // 0, gives none.
  if (!wanted || served <= 0 || served >= *wanted) return;
  platform::Write(ctx.settings.note_out, "note: the forge serves at most " +
                                             std::to_string(served) + " items per page (--limit " +
                                             asked->second.front() + ")\n");
}

}  // namespace

std::string OneOf::Refusal() const {
  if (!refusal.empty()) return refusal;
  std::string names;
  for (size_t i = 0; i < flags.size(); ++i) {
    // One flag reads "--a", two "--a or --b", three "--a, --b, or --c".
    if (i > 0) names += flags.size() == 2 ? " or " : i + 1 == flags.size() ? ", or " : ", ";
    names += "--" + flags[i];
  }
  return "at least one of " + names + " is required";
}

// Goes by values, so a flag typed with an empty text does not satisfy it.
Status OneOf::Check(const RuntimeContext& ctx) const {
  for (const std::string& flag : flags) {
    if (!ctx.Arg(flag).empty()) return {};
  }
  return Fail(Refusal());
}

// What owner and repo already hold, from --owner and --repo, is passed in; both are replaced
// together, and only on success.
Status RuntimeContext::ResolveOwnerRepo() {
  auto resolved = context::ResolveOwnerRepo(owner, repo);
  if (!resolved) return resolved.error();
  owner = resolved->owner;
  repo = resolved->repo;
  return {};
}

// An unknown name and an empty value both read as "", so a misspelt flag name in an action raises
// no error.
std::string RuntimeContext::Arg(std::string_view name) const {
  auto it = args.find(std::string(name));
  return it == args.end() ? std::string() : it->second;
}

Result<std::string> RuntimeContext::RequireArg(std::string_view name) const {
  std::string value = Arg(name);
  if (value.empty()) return Fail("required flag --" + std::string(name) + " is missing");
  return value;
}

std::vector<std::string> RuntimeContext::List(std::string_view name) const {
  auto it = lists.find(std::string(name));
  return it == lists.end() ? std::vector<std::string>() : it->second;
}

// True also for a flag typed with an empty value, which Arg cannot show.
bool RuntimeContext::Given(std::string_view name) const {
  return given.find(std::string(name)) != given.end();
}

std::string RuntimeContext::RepoPath() const { return "/" + owner + "/" + repo; }

std::string RuntimeContext::V1RepoPath() const { return "/v1/" + owner + "/" + repo; }

Result<Envelope> RuntimeContext::CallAPI(const std::string& method, const std::string& path,
                                         const Value* body) {
  return client.Do(method, path, body, nullptr);
}

Result<Envelope> RuntimeContext::CallAPIWithQuery(const std::string& method,
                                                  const std::string& path,
                                                  const transfer::Query& query) {
  return client.Do(method, path, nullptr, &query);
}

Status RuntimeContext::Output(const Envelope& env) {
  // `emit` takes the envelope in place of the printer: with it set, neither the chosen format nor
  // `out` is used here.
  if (settings.emit) return settings.emit(env);
  return settings.printer.Print(settings.out, env);
}

Status RuntimeContext::OutputData(Value data) {
  return Output(output::SuccessEnvelope(std::move(data), std::nullopt));
}

// The client makes its own worker; the rest is copied, so a worker's changes to its arguments stay
// its own. The stream pointers in the settings still lead to the same streams. A field added to
// RuntimeContext has to be added here too, or workers start without it.
RuntimeContext RuntimeContext::NewWorker() const {
  RuntimeContext worker;
  worker.client = client.NewWorker();
  worker.settings = settings;
  worker.owner = owner;
  worker.repo = repo;
  worker.args = args;
  worker.lists = lists;
  worker.given = given;
  return worker;
}

// Fills in defaults for values that did not come through a command line, in the form
// collectInvocation gives. Names the record does not declare are dropped.
std::map<std::string, std::string> CollectFlagValues(
    const Shortcut& shortcut, const std::map<std::string, std::string>& given) {
  std::map<std::string, std::string> values;
  for (const Flag& flag : shortcut.flags) {
    auto it = given.find(flag.name);
    if (flag.kind == Flag::Bool) {
      // Only the exact text "true" switches a boolean on; "1" gives "false".
      bool on = it != given.end() ? it->second == "true" : BoolDefault(flag);
      values[flag.name] = on ? "true" : "false";
      continue;
    }
    // A value given as empty does not fall back to the default: it is left out of the result.
    std::string text = it != given.end() ? it->second : flag.default_value;
    if (!text.empty()) values[flag.name] = std::move(text);
  }
  for (const Flag& word : shortcut.positionals) {
    auto it = given.find(word.name);
    if (it != given.end()) values[word.name] = it->second;
  }
  return values;
}

Status RunAction(const Shortcut& shortcut, Invocation invocation, RunSettings settings,
                 client::Client* reuse) {
  RuntimeContext ctx;
  // Copied before the next lines move `settings` into the context.
  ctx.owner = settings.owner;
  ctx.repo = settings.repo;
  ctx.settings = std::move(settings);
  ctx.args = std::move(invocation.args);
  ctx.lists = std::move(invocation.lists);
  ctx.given = std::move(invocation.given);
  if (Status st = readFromFiles(shortcut, ctx); !st.ok()) return st;
  // Runs before a client exists, so a record's own check can refuse a call without one, but it
  // also sees owner and repository unresolved and flags not yet checked.
  if (shortcut.check) {
    if (Status st = shortcut.check(ctx); !st.ok()) return st;
  }
  if (Status st = connect(ctx, reuse); !st.ok()) return st;
  Status status = prepare(shortcut, ctx);
  if (status.ok() && shortcut.run) status = shortcut.run(ctx);
  // The client goes back whether or not the action succeeded, so the caller can use it for the
  // next run. The earlier returns above leave `reuse` with the caller.
  if (reuse != nullptr) {
    *reuse = std::move(ctx.client);
    // The flag belongs to the run that just ended and may not outlive it, so the client must not
    // keep the pointer.
    reuse->SetCancelFlag(nullptr);
  }
  return status;
}

void MountShortcut(cli::Command& parent, const Shortcut& shortcut) {
  auto cmd = std::make_unique<cli::Command>(usageWords(shortcut), shortcut.description);
  cmd->long_help = shortcut.long_help;
  cmd->example = shortcut.example;
  cmd->notes = shortcut.notes;
  cmd->aliases = aliasWords(shortcut);
  cmd->primary = shortcut.primary;
  // Set only for records with positional words; otherwise the command's default stands.
  if (!shortcut.positionals.empty())
    cmd->exact_args = static_cast<int>(shortcut.positionals.size());
  for (const Flag& flag : shortcut.flags) cmd->AddFlag(flag);
  // Captures the record by copy, because the command may run long after the caller's vector of
  // records is gone.
  cmd->run = [shortcut](cli::Command& self, const std::vector<std::string>& words) -> Status {
    auto settings = SettingsFromFlags(self);
    if (!settings) return settings.error();
    return RunAction(shortcut, collectInvocation(self, shortcut, words), std::move(*settings));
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
  // Appends, so two calls with the same key send it twice. An empty `key` means that the flag's
  // own name is used.
  query[key.empty() ? std::string(flag) : std::move(key)].push_back(std::move(value));
}

// For commands that declare both page flags: with neither typed it gives page=1 and limit=20. A
// command without them would send both keys with empty values.
transfer::Query PageQuery(const RuntimeContext& ctx) {
  return transfer::Query{{"page", {ctx.Arg("page")}}, {"limit", {ctx.Arg("limit")}}};
}

void SetBodyArg(Value& body, const RuntimeContext& ctx, std::string_view flag, std::string key) {
  std::string value = ctx.Arg(flag);
  if (value.empty()) return;
  // Set as a JSON string whatever the flag holds; a number or boolean in the body has to be set by
  // the caller.
  body.Set(key.empty() ? std::string(flag) : std::move(key), Value::String(std::move(value)));
}

// Finds the list in an answer: the data itself, else the member asked for, else the first member
// that is a list. Asked for "items", an answer with just "total" and a list "issues" yields
// "issues". The pointer leads into `env`, which has to outlive it.
const Value* AnswerList(const Envelope& env, std::string_view member) {
  if (!env.data) return nullptr;
  if (env.data->IsList()) return &*env.data;
  if (const Value* named = env.data->Find(member); named != nullptr && named->IsList()) {
    return named;
  }
  for (const auto& [key, value] : env.data->Members()) {
    if (value.IsList()) return &value;
  }
  return nullptr;
}

std::string IDText(const Value* value) {
  if (value == nullptr) return "";
  if (value->IsString()) return std::string(text::TrimSpace(value->AsString()));
  if (value->IsBigInteger()) return std::string(value->BigDigits());
  if (value->IsNumber()) {
    double n = value->AsNumber();
    // Whole numbers below 9.0e15 lie under 2^53, where a double holds every integer exactly, so
    // the digits are right: 42.0 gives "42". A fraction such as 1.5, or a larger double, gives "".
    if (n == std::trunc(n) && std::fabs(n) < 9.0e15) {
      return std::to_string(static_cast<long long>(n));
    }
  }
  return "";
}

// Checks the digits only, not the size: "007" passes, while "" and "-1" do not.
bool IsDecimalID(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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
  // Written before the result, and to the note stream, so the printed answer itself is unchanged.
  noteServedLimit(ctx, query, *env);
  return ctx.Output(env.value());
}

}  // namespace qv::shortcuts
