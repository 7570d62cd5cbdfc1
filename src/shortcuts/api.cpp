// `quorvik-cli api <METHOD> <PATH>`: one arbitrary request to the forge's API, printed as an
// envelope. A forge failure is printed as a failure envelope (exit 0); every other failure is the
// command's error. The request itself is client::SendAPIRequest's.
#include <string>
#include <tuple>
#include <vector>

#include "client/api_request.h"
#include "client/concurrent_run.h"
#include "shortcuts/groups.h"

namespace qv::shortcuts::api {

namespace {

// The request body text: --body, or the contents of the --input file ("-": standard input).
Result<std::string> bodyText(const RuntimeContext& ctx) {
  // Without --input the body flag's text is returned as it stands, so the clash check below runs
  // only when --input was given.
  if (!ctx.Given("input")) return ctx.Arg("body");
  // Refused before anything is read, so a clash does not consume standard input or open the file.
  if (ctx.Given("body")) return Fail("--input and --body cannot be used together");
  Result<std::string> text = ReadLocalInput(ctx.settings.files, ctx.Arg("input"));
  if (!text) return Error::Wrap("read --input", text.error());
  return text;
}

// The flag's value is text, and only the exact word "true" turns paging on.
bool paginate(const RuntimeContext& ctx) { return ctx.Arg("paginate") == "true"; }

// The path with its placeholders filled: "{owner}" and "{repo}" anywhere, ":owner" and ":repo"
// as a whole part of the path. Owner and repository are resolved (flags, QUORVIK_REPO, the git
// remote) only when the path holds one.
Result<std::string> fillPlaceholders(RuntimeContext& ctx, std::string path) {
  // One placeholder found in the path: its offset and length in the path as typed, and whether the
  // owner (true) or the repository (false) goes there.
  struct Spot {
    size_t at;
    size_t length;
    bool owner;
  };
  std::vector<Spot> spots;
  // The scan only records places and leaves the path unchanged. For "/v1/:owner/:repo/issues" it
  // finds two spots: offset 4 with length 6, and offset 11 with length 5.
  for (size_t at = 0; at < path.size(); ++at) {
    bool starts_part = at == 0 || path[at - 1] == '/';
    // The third member marks the words that count only as a whole part of the path. At most one of
    // the four words can match at a given offset, so their order does not matter.
    for (const auto& [word, owner, whole] :
         {std::tuple{"{owner}", true, false}, std::tuple{"{repo}", false, false},
          std::tuple{":owner", true, true}, std::tuple{":repo", false, true}}) {
      std::string_view w = word;
      // compare cuts the range off at the end of the path, so a tail shorter than the word is
      // simply unequal and needs no length check.
      if (path.compare(at, w.size(), w) != 0) continue;
      size_t end = at + w.size();
      // A colon word must follow "/" or open the path, and must end at "/", "?" or the end of the
      // path. So "/:repo?x=1" is filled, while "/:owners" and "/x:owner" stay as typed.
      if (whole && (!starts_part || (end < path.size() && path[end] != '/' && path[end] != '?'))) {
        continue;
      }
      spots.push_back({at, w.size(), owner});
      // The loop's ++at then lands just past the placeholder. The break is needed because at has
      // moved, and the remaining words would otherwise be compared at the wrong offset.
      at = end - 1;
      break;
    }
  }
  // A path such as /users/me leaves here, so it cannot fail because no repository could be
  // resolved.
  if (spots.empty()) return path;
  // This must succeed before ctx.owner and ctx.repo are read below.
  if (Status st = ctx.ResolveOwnerRepo(); !st.ok()) return st.error();
  // Filled from the last spot to the first, because each replacement shifts everything after it.
  // With owner "team" and repository "tool", offset 11 is filled first and offset 4 still holds,
  // giving "/v1/team/tool/issues". In forward order "team" would shorten the path by two and
  // offset 11 would point inside ":repo". Inserted names are not scanned again for placeholders.
  for (auto spot = spots.rbegin(); spot != spots.rend(); ++spot) {
    path.replace(spot->at, spot->length, spot->owner ? ctx.owner : ctx.repo);
  }
  return path;
}

// What the flags alone refuse, before the configuration is read.
Status checkFlags(const RuntimeContext& ctx) {
  if (Status st = client::CheckAPIPaging(ctx.Arg("method"), paginate(ctx)); !st.ok()) return st;
  // Parsed here only to refuse a bad value early; the number is dropped, and runAPI parses the
  // text again to get it.
  Result<int> jobs = client::ParseJobs(ctx.Arg("jobs"));
  if (!jobs) return jobs.error();
  // The test is whether the flag was given, not its value, so an explicit "--jobs 1" without
  // --paginate is refused too, while the default of 1 passes.
  if (ctx.Given("jobs") && !paginate(ctx)) return Fail("--jobs requires --paginate");
  return {};
}

// Gathers body, job count and path in that order, and returns at the first error, so nothing is
// sent unless all three are good. The body comes first, which means --input is read before the
// owner and repository are looked up.
Status runAPI(RuntimeContext& ctx) {
  Result<std::string> body = bodyText(ctx);
  if (!body) return body.error();
  Result<int> jobs = client::ParseJobs(ctx.Arg("jobs"));
  if (!jobs) return jobs.error();
  Result<std::string> path = fillPlaceholders(ctx, ctx.Arg("path"));
  if (!path) return path.error();
  // The path and body are moved into the request, so neither local may be used after this point.
  client::APIRequest request{.method = ctx.Arg("method"),
                             .path = std::move(*path),
                             .body = std::move(*body),
                             .query = ctx.Arg("query"),
                             .headers = ctx.List("header"),
                             .paginate = paginate(ctx),
                             .jobs = *jobs};
  // An error here means there is no envelope to print. Any envelope that did arrive goes to
  // Output, whose status becomes the command's.
  Result<Envelope> env = client::SendAPIRequest(ctx.client, request);
  if (!env) return env.error();
  return ctx.Output(*env);
}

}  // namespace

// Ties the command line to the functions above: checkFlags is the entry's check and runAPI its
// run. The flag and positional names in this table are the keys those functions pass to Arg, Given
// and List, so a rename has to be made in both places. "header" is a List flag and is read with
// List, the others with Arg.
std::vector<Shortcut> Shortcuts() {
  // The usage text and the notes spell out the limit of 16 jobs, while the accepted range comes
  // from client::kMaxJobs, so a change to that constant needs the texts changed as well.
  return {
      {.name = "api",
       .description = "Make raw API requests to Quorvik",
       .flags = {{.name = "body", .usage = "Request body (JSON string)"},
                 {.name = "query", .usage = "Query parameters (key=val&key2=val2)"},
                 {.name = "header", .usage = "Additional headers (key:value)", .kind = Flag::List},
                 {.name = "input",
                  .usage = "Read the request body (JSON) from a file, or \"-\" for standard input",
                  .command_line_only = true},
                 {.name = "jobs",
                  .usage = "With --paginate: how many pages to fetch at once, from 1 to 16, once "
                           "the first page tells how many there are (above 1, the --debug lines "
                           "of different pages interleave)",
                  .default_value = "1",
                  .integer = Flag::Range{1, client::kMaxJobs}},
                 {.name = "paginate",
                  .usage =
                      "Request every page of a GET list (page 1, 2, ...) and print them as one",
                  .default_value = "false",
                  .kind = Flag::Bool}},
       .run = runAPI,
       .notes =
           "With `--paginate` the request is sent for `page` 1, 2, ... (every other query key is "
           "kept, also one written into the path) until a page holds fewer items than its `limit`, "
           "the items reach the answer's `total_count`, a page is empty, or the answer holds no "
           "list "
           "(the list is found as the table form finds it). One envelope is printed: `data` is the "
           "first page's object with its list holding the items of every page in order; `meta` and "
           "the other members of `data` (`page`, `limit`, `total_count`) are those of the first "
           "page, "
           "so `meta.page` is 1 and `meta.total_count` is the forge's count of all items. A page "
           "that "
           "repeats the page before (a forge that ignores `page`) fails the command. A page the "
           "forge "
           "refuses is printed alone as a failure envelope, as the failure of a single request is; "
           "nothing of the pages before it is printed.\n\n"
           "With `--paginate --jobs N` (N from 1 to 16; 1, the default, is the page loop above), "
           "once the first page gives its `total_count` and `limit` the pages they announce are "
           "fetched up to N at a time (never N or more past the first page not yet joined), each "
           "worker over a kept-alive connection of its own, and joined in page order under the "
           "same "
           "stop rules, so the envelope is the one of `--jobs 1`; at most N - 1 pages past a stop "
           "are fetched and dropped. Without those two "
           "numbers the pages follow one another. An answer 429 or 503 whose `Retry-After` asks "
           "for "
           "at most 60 s is waited out and sent again (at most three times), and halves the pages "
           "in "
           "flight for the rest of the run; the credential is looked up once. The `--debug` lines "
           "of pages in flight together are whole lines in the order they happen, not page after "
           "page.\n\n"
           "`{owner}` and `{repo}` in PATH, and `:owner` and `:repo` as a whole part of it, are "
           "filled with the repository's owner and name as a command on a repository finds them "
           "(`--owner`, `--repo` or `-R`, `QUORVIK_REPO`, the git remote); a PATH without them is "
           "sent as typed, and no git remote is read for it.\n\n"
           "`--input FILE` reads the request body from FILE (`-`: standard input) and checks and "
           "sends it exactly as a `--body` text; it cannot be combined with `--body`.\n\n"
           "More examples:\n\n"
           "```\n"
           "quorvik-cli api GET /v1/OWNER/REPO/issues --query 'state=all&limit=100' --paginate "
           "--jq '.data.issues | length'\n"
           "echo '{\"subject\":\"Bug\"}' | quorvik-cli api POST /OWNER/REPO/issues --input -\n"
           "```",
       .positionals = {{.name = "method",
                        .usage = "HTTP method, e.g. GET, POST, PUT, PATCH, DELETE"},
                       {.name = "path", .usage = "API path, e.g. /users/me"}},
       .long_help = "Send arbitrary HTTP requests to the Quorvik API. Authentication is injected "
                    "automatically.",
       .example = "  quorvik-cli api GET /users/me\n"
                  "  quorvik-cli api GET /projects --query 'page=1&limit=10'\n"
                  "  quorvik-cli api POST /v1/:owner/:repo/issues --body "
                  "'{\"subject\":\"Bug\",\"description\":\"...\"}'",
       .bare = true,
       .check = checkFlags,
       .sends_any_request = true},
  };
}

}  // namespace qv::shortcuts::api
