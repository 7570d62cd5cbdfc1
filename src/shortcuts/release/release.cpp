// Releases of one repository: list, create, view, delete, and download of their attached files.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "client/paginate.h"
#include "shortcuts/groups.h"
#include "shortcuts/release/download_file.h"
#include "text/text.h"
#include "transfer/http.h"
#include "util/control_chars.h"
#include "util/file_io.h"

namespace qv::shortcuts::release {

namespace {

std::string releasePath(const RuntimeContext& ctx, const std::string& id) {
  return ctx.RepoPath() + "/releases/" + id;
}

Value messageData(const char* message) {
  Value data = Value::MakeObject();
  data.Set("message", Value::String(message));
  return data;
}

Status runList(RuntimeContext& ctx) {
  return QueryAndOutput(ctx, "GET", ctx.RepoPath() + "/releases", PageQuery(ctx));
}

bool notFound(const Error& error) {
  return error.api && (error.api->status_code == 404 || error.api->code == 404);
}

// The id of the release whose tag is `tag`, from the release list page by page (stopping where
// it is found); "" when none has it.
Result<std::string> releaseIDWithTag(RuntimeContext& ctx, const std::string& tag) {
  const std::string limit = "100";
  auto page = [&](int64_t n) {
    return ctx.CallAPIWithQuery("GET", ctx.RepoPath() + "/releases",
                                {{"limit", {limit}}, {"page", {std::to_string(n)}}});
  };
  auto idIn = [&](const Envelope& env) -> std::string {
    const Value* list = AnswerList(env, "releases");
    for (const Value& item : list ? list->Items() : List()) {
      const Value* name = item.Find("tag_name");
      // The id goes into request paths: only a decimal one is taken.
      std::string id = IDText(item.Find("id"));
      if (name != nullptr && name->IsString() && name->AsString() == tag && IsDecimalID(id)) {
        return id;
      }
    }
    return "";
  };
  auto first = page(1);
  if (!first) return Error::Wrap("look up release tag " + text::Quote(tag), first.error());
  std::string id = idIn(*first);
  client::Pagination pages(*first, limit);
  while (id.empty() && !pages.Done()) {
    auto next = page(pages.NextPage());
    if (!next) return Error::Wrap("look up release tag " + text::Quote(tag), next.error());
    if (Status added = pages.Add(*next); !added.ok()) return added.error();
    id = idIn(*next);
  }
  return id;
}

// A request on the release `--id` names: a text that is no decimal id and that the forge does not
// know (404) is a tag, looked up in the release list, and the request is made again with that
// release's id. `path`, when given, is set to the path the last request went to.
Result<Envelope> onRelease(RuntimeContext& ctx, const char* method, std::string* path = nullptr) {
  std::string id = ctx.Arg("id");
  std::string at = releasePath(ctx, id);
  if (path != nullptr) *path = at;
  auto answer = ctx.CallAPI(method, at, nullptr);
  if (answer || IsDecimalID(id) || !notFound(answer.error())) return answer;
  auto found = releaseIDWithTag(ctx, id);
  if (!found) return found.error();
  if (found->empty()) {
    return Fail("no release with tag " + text::Quote(id) + " in " + ctx.owner + "/" + ctx.repo);
  }
  at = releasePath(ctx, *found);
  if (path != nullptr) *path = at;
  return ctx.CallAPI(method, at, nullptr);
}

Status runCreate(RuntimeContext& ctx) {
  // Required values that are given as empty text are sent as empty text.
  Value body = Value::MakeObject();
  body.Set("tag_name", Value::String(ctx.Arg("tag")));
  body.Set("name", Value::String(ctx.Arg("name")));
  SetBodyArg(body, ctx, "body");
  SetBodyArg(body, ctx, "target", "target_commitish");
  if (ctx.Arg("prerelease") == "true") body.Set("prerelease", Value::Bool(true));
  return CallAndOutput(ctx, "POST", ctx.RepoPath() + "/releases", &body);
}

Status runView(RuntimeContext& ctx) {
  auto env = onRelease(ctx, "GET");
  if (!env) return env.error();
  return ctx.Output(*env);
}

// A failed DELETE of a release that can no longer be fetched counts as done: the release is
// gone either way (a tag that no release has included).
Status runDelete(RuntimeContext& ctx) {
  std::string path;
  auto deleted = onRelease(ctx, "DELETE", &path);
  if (!deleted) {
    auto still = ctx.CallAPI("GET", path, nullptr);
    if (still) return deleted.error();
  }
  return ctx.OutputData(messageData("删除成功"));
}

// One entry of the listing: exactly `name` and `size`, null where the element lacks them.
Value listedAsset(const Value& element) {
  const Value* name = element.Find("name");
  const Value* size = element.Find("size");
  Value entry = Value::MakeRecord();
  entry.AddField("name", name ? *name : Value::Null());
  entry.AddField("size", size ? *size : Value::Null());
  return entry;
}

// The address of the asset named `name` (byte for byte): `download_url` when it is a
// non-empty string, else `url`. Empty when there is no such asset or no address.
std::string assetAddress(const Value& assets, const std::string& name) {
  for (const Value& element : assets.Items()) {
    const Value* n = element.Find("name");
    if (n == nullptr || !n->IsString() || n->AsString() != name) continue;
    const Value* download = element.Find("download_url");
    if (download != nullptr && download->IsString() && !download->AsString().empty()) {
      return std::string(download->AsString());
    }
    const Value* url = element.Find("url");
    return std::string(url != nullptr && url->IsString() ? url->AsString() : "");
  }
  return "";
}

// An asset name is used as a file name inside the target directory; one that would reach
// outside it (a separator, "." or "..") or that the system reads as something other than a file
// of that name (a device, another file's stream on Windows) is refused, and so is one holding a
// control character (C0, DEL or C1), which would make a file name that a terminal or a script
// misreads.
bool isPlainFileName(const std::string& name) {
  return name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && !util::HasControlCharacter(name) &&
         !util::fileio::IsReservedName(name);
}

// What a tool call's download refuses to write: .git/config, .ssh/authorized_keys, .bashrc.
constexpr const char* kNoHiddenRule =
    "a tool call writes nothing whose path has a component starting with \".\"";

// Streams the asset at `url` into the file `name` of `dir` (named `path` in messages) through
// the authenticated transport. The file appears under its name only when the whole body
// arrived; an existing file keeps its content on every failure, and on success too unless the
// run may replace files.
Result<uint64_t> downloadTo(RuntimeContext& ctx, const std::string& url,
                            const platform::Directory& dir, const std::string& name,
                            const std::string& path) {
  std::optional<download::PendingFile> file;
  std::optional<Error> fileError;
  download::Progress progress(stderr);
  int status = 0;

  transfer::http::StreamSink sink;
  sink.on_head = [&](int code, const transfer::http::Headers&,
                     std::optional<uint64_t> length) -> Status {
    status = code;
    if (code >= 400) return Fail("http status");  // stops the transfer; reported below
    auto created = download::PendingFile::Create(dir, name, path, !ctx.settings.files.no_replace);
    if (!created) {
      fileError = created.error();
      return created.error();
    }
    file.emplace(std::move(created.value()));
    progress.SetTotal(length);
    return {};
  };
  sink.on_chunk = [&](std::string_view chunk) -> Status {
    if (auto err = file->Write(chunk); !err.ok()) {
      fileError = err.error();
      return err;
    }
    progress.Update(file->size());
    return {};
  };

  auto sent = ctx.client.Stream(url, sink);
  if (status >= 400) return Fail("download failed: HTTP " + std::to_string(status));
  if (fileError && !file) return Error::Wrap("failed to create file " + path, *fileError);
  if (fileError) return Error::Wrap("failed to write file", *fileError);
  if (!sent) return Error::Wrap("download failed", sent.error());
  if (!file) return Fail("download failed: no answer");
  if (sent->read_error) return Fail("failed to write file: " + *sent->read_error);
  if (auto err = file->Commit(); !err.ok()) return Error::Wrap("failed to write file", err.error());
  return file->size();
}

Status runDownload(RuntimeContext& ctx) {
  std::string asset = ctx.Arg("asset"), dir = ctx.Arg("dir");
  auto env = onRelease(ctx, "GET");
  if (!env) return env.error();
  if (!env->data || !env->data->IsObject()) return Fail("unexpected release response format");

  const Value* assets = env->data->Find("assets");
  if (assets == nullptr || !assets->IsList() || assets->Items().empty()) {
    return ctx.OutputData(messageData("该 Release 没有附件资源"));
  }
  if (asset.empty()) {
    Value listing = Value::MakeTypedList();
    for (const Value& element : assets->Items()) listing.Push(listedAsset(element));
    Value data = Value::MakeObject();
    data.Set("assets", std::move(listing));
    return ctx.OutputData(std::move(data));
  }

  std::string url = assetAddress(*assets, asset);
  if (url.empty()) return Fail("asset " + text::Quote(asset) + " not found in release");
  if (!isPlainFileName(asset)) {
    return Fail("invalid asset name " + text::Quote(asset) + ": not a plain file name");
  }
  const LocalFiles& files = ctx.settings.files;
  if (files.no_hidden && asset.starts_with('.')) {
    return Fail("invalid asset name " + text::Quote(asset) + ": " + kNoHiddenRule);
  }
  if (dir.empty()) dir = ".";
  auto resolved = ResolveLocalPath(files, dir);
  if (!resolved) return Error::Wrap("failed to create directory " + dir, resolved.error());
  if (files.no_hidden && (HasHiddenComponent(dir) || HasHiddenComponent(*resolved))) {
    return Fail("invalid --dir " + text::Quote(dir) + ": " + kNoHiddenRule);
  }
  auto target = OpenLocalDirectory(files, *resolved, dir);
  if (!target) return Error::Wrap("failed to create directory " + dir, target.error());
  std::string path = util::fileio::JoinPath({dir, asset});
  if (files.no_replace && target->Has(asset)) {
    return Fail("failed to create file " + path + ": it exists and a tool call replaces no file");
  }
  auto size = downloadTo(ctx, url, *target, asset, path);
  if (!size) return size.error();

  Value data = Value::MakeObject();
  data.Set("message", Value::String("下载完成"));
  data.Set("path", Value::String(path));
  data.Set("size", Value::Number(static_cast<double>(*size)));
  return ctx.OutputData(std::move(data));
}

Flag idFlag(const char* usage) {
  return {.name = "id", .shorthand = "i", .usage = usage, .required = true, .path_segment = true};
}

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.name = "list",
       .description = "List releases",
       .flags = {kPageFlag, kLimitFlag},
       .run = runList,
       .example = "  quorvik-cli release +list\n"
                  "  quorvik-cli release list --limit 5 --format table",
       .result = "data.releases, each with id and tag_name (release tools take either), name.",
       .needs_repo = true,
       .read_only = true},
      {.name = "create",
       .description = "Create a release",
       .flags = {{.name = "tag", .shorthand = "t", .usage = "Tag name", .required = true},
                 {.name = "name", .shorthand = "n", .usage = "Release name", .required = true},
                 {.name = "body", .shorthand = "b", .usage = "Release notes"},
                 {.name = "target", .usage = "Target branch", .default_value = "master"},
                 {.name = "prerelease",
                  .usage = "Mark as prerelease (true/false)",
                  .default_value = "false",
                  .values = {"true", "false"}}},
       .run = runCreate,
       .example =
           "  quorvik-cli release +create --tag v2.0 --name 'Version 2.0'\n"
           "  quorvik-cli release create -t v2.1-rc1 -n 'Candidate' --prerelease true --target dev",
       .result = "data is the release.",
       .needs_repo = true},
      {.name = "view",
       .description = "View release details",
       .flags = {idFlag("Release ID or tag")},
       .run = runView,
       .primary = "id",
       .example = "  quorvik-cli release +view v2.0\n"
                  "  quorvik-cli release view --id 402",
       .result = "data is the release (tag_name, name, body, assets).",
       .needs_repo = true,
       .read_only = true},
      {.name = "download",
       .description = "Download release assets",
       .flags = {idFlag("Release ID or tag"),
                 {.name = "asset",
                  .shorthand = "a",
                  .usage = "Asset file name (omit to list all assets)"},
                 {.name = "dir",
                  .shorthand = "d",
                  .usage = "Download directory",
                  .default_value = ".",
                  .local_path = true}},
       .run = runDownload,
       .primary = "id",
       .example = "  quorvik-cli release +download v2.0\n"
                  "  quorvik-cli release download v2.0 --asset app.zip --dir downloads",
       .result =
           "without asset, data.assets lists them; with one, it is written into dir (data.path).",
       .needs_repo = true,
       .replaces_local_files = true,
       .idempotent = true},
      {.name = "delete",
       .description = "Delete a release",
       .flags = {idFlag("Release ID or tag")},
       .run = runDelete,
       .primary = "id",
       .example = "  quorvik-cli release +delete v2.1-rc1\n"
                  "  quorvik-cli release delete --id 402",
       .result = "data.message.",
       .needs_repo = true,
       .destructive = true,
       .idempotent = true},
  };
}

}  // namespace qv::shortcuts::release
