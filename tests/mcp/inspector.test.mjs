// `quorvik-cli mcp serve` as a client written elsewhere sees it: the command-line mode of the
// npm package @modelcontextprotocol/inspector (the version package-lock.json holds) lists the
// tools and calls some, one run per request, each run starting a server of its own, against the
// demonstration forge. A client we did not write catches what our own tests would agree with us
// about.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";
import { CLI, repoArgs, startDemo } from "./demo.mjs";

const INSPECTOR = path.join(import.meta.dirname, "node_modules", ".bin", "mcp-inspector");

let demo;

before(async () => {
  demo = await startDemo();
});

after(() => demo?.stop());

// Runs the client with `args` after the server's command and returns the answer it prints. The
// server gets only HOME and PATH from the client's own environment, and the configuration
// directory and the token through -e, the way an editor or agent host hands its settings to a
// server it starts.
async function inspect(...args) {
  const { HOME, PATH, QUORVIK_CONFIG_DIR, QUORVIK_TOKEN } = demo.childEnv;
  const { stdout } = await promisify(execFile)(INSPECTOR, ["--cli",
    "-e", `QUORVIK_CONFIG_DIR=${QUORVIK_CONFIG_DIR}`, "-e", `QUORVIK_TOKEN=${QUORVIK_TOKEN}`,
    CLI, "mcp", "serve", ...args], { env: { HOME, PATH }, cwd: demo.workDir, timeout: 60000 });
  return JSON.parse(stdout);
}

const toolArgs = (values) =>
  Object.entries(values).flatMap(([name, value]) => ["--tool-arg", `${name}=${value}`]);

test("the Inspector lists the tools", async () => {
  const { tools } = await inspect("--method", "tools/list");
  assert.ok(tools.length > 70);
  const issueList = tools.find((t) => t.name === "issue_list");
  assert.equal(issueList.annotations.readOnlyHint, true);
  assert.deepEqual(issueList.outputSchema.required, ["ok"]);
  assert.equal(issueList.title, "List issues");
  assert.equal(issueList.inputSchema.properties.limit.type, "integer");
  assert.equal(tools.some((t) => t.name === "api"), false);
});

test("the Inspector calls a read tool and a write tool", async () => {
  const listed = await inspect("--method", "tools/call", "--tool-name", "issue_list",
    ...toolArgs({ ...repoArgs, state: "all" }));
  assert.equal(listed.isError, undefined);
  assert.ok(listed.structuredContent.data.issues.length > 0);
  assert.deepEqual(JSON.parse(listed.content[0].text), listed.structuredContent);

  const created = await inspect("--method", "tools/call", "--tool-name", "issue_create",
    ...toolArgs({ ...repoArgs, title: "Filed by the Inspector" }));
  assert.equal(created.isError, undefined);
  const number = created.structuredContent.data.project_issues_index;
  // The number as the Inspector sends an unquoted one: a JSON number.
  const viewed = await inspect("--method", "tools/call", "--tool-name", "issue_view",
    ...toolArgs({ ...repoArgs, number }));
  assert.equal(viewed.structuredContent.data.subject, "Filed by the Inspector");
});

test("the Inspector shows an argument error as the tool's failed result", async () => {
  const refused = await inspect("--method", "tools/call", "--tool-name", "issue_list",
    ...toolArgs({ ...repoArgs, colour: "red" }));
  assert.deepEqual(refused, { content: [{ type: "text", text: 'tool "issue_list": unknown ' +
    'argument "colour"; its arguments are state, page, limit, owner and repo' }], isError: true });
});
