// `quorvik-cli mcp serve` driven by the official MCP client library over standard input and
// output, against the demonstration forge; its schemas compiled by a strict JSON Schema 2020-12
// validator.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { McpError } from "@modelcontextprotocol/sdk/types.js";
import { AjvJsonSchemaValidator } from "@modelcontextprotocol/sdk/validation/ajv";
import Ajv2020 from "ajv/dist/2020.js";
import { CLI, repoArgs, startDemo } from "./demo.mjs";

// The demo forge answers this path only after two minutes (or when it stops): a call to it is
// under way for as long as a test needs.
const SLOW_LOGIN = "slow-walker";
const GROUPS = ["repo", "issue", "pr", "release", "branch", "org", "user", "search", "ci",
  "commit", "milestone", "webhook", "label"];

let demo, workDir, childEnv;
const connections = [];

before(async () => {
  demo = await startDemo(["--slow", `/api/users/${SLOW_LOGIN}.json=120000`]);
  ({ workDir, childEnv } = demo);
});

after(async () => {
  for (const c of connections) await c.close().catch(() => {});
  demo?.stop();
});

// A transport that starts the server, keeping every message it sends and receives.
function newTransport(args) {
  const transport = new StdioClientTransport({
    command: CLI, args: ["mcp", "serve", ...args], env: childEnv, cwd: workDir, stderr: "pipe",
  });
  transport.received = [];
  transport.sent = [];
  // Whoever uses the transport sets its message handler before starting it.
  const start = transport.start.bind(transport);
  transport.start = () => {
    const handler = transport.onmessage;
    transport.onmessage = (message, extra) => {
      transport.received.push(message);
      handler?.(message, extra);
    };
    return start();
  };
  const send = transport.send.bind(transport);
  transport.send = (message, options) => {
    transport.sent.push(message);
    return send(message, options);
  };
  return transport;
}

async function connect(...args) {
  const transport = newTransport(args);
  const client = new Client({ name: "quorvik-mcp-test", version: "1.0.0" });
  await client.connect(transport);
  connections.push(client);
  return { client, transport };
}

// The transport alone, for messages the client library would not send: the next message with
// the given id (or any, when `id` is undefined) once it arrives.
async function rawSession(args = []) {
  const transport = newTransport(args);
  const waiters = [];
  let next = 0;
  const take = (match) => new Promise((resolve) => {
    const look = () => {
      for (; next < transport.received.length; next++) {
        if (match(transport.received[next])) return resolve(transport.received[next++]);
      }
      waiters.push(look);
    };
    look();
  });
  transport.onmessage = () => { for (const w of waiters.splice(0)) w(); };
  await transport.start();
  connections.push(transport);
  return { transport, take };
}

function cli(...args) {
  return execFileSync(CLI, args, { env: childEnv, cwd: workDir, encoding: "utf8" });
}

// The shortcut commands of a group, as its help lists them.
function shortcutsOf(group) {
  return [...cli(group, "--help").matchAll(/^\s+\+([a-z-]+)\s/gm)].map((m) => m[1]);
}

// A raw session's handshake in `revision`.
async function rawInitialized(revision, args = []) {
  const session = await rawSession(args);
  await session.transport.send({ jsonrpc: "2.0", id: "init", method: "initialize", params: {
    protocolVersion: revision, capabilities: {}, clientInfo: { name: "older", version: "1" } } });
  const answer = await session.take((m) => m.id === "init");
  await session.transport.send({ jsonrpc: "2.0", method: "notifications/initialized" });
  return { ...session, answer };
}

// Sends one request on a raw session and waits for its answer.
let rawIds = 0;
async function rawRequest({ transport, take }, method, params) {
  const id = ++rawIds;
  await transport.send({ jsonrpc: "2.0", id, method, params });
  return take((m) => m.id === id);
}

test("the handshake in the client library's revision, in 2025-06-18 and in 2025-03-26", async () => {
  const { client, transport } = await connect();
  assert.equal(client.getServerVersion().name, "quorvik-cli");
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  const init = transport.received.find((m) => m.result?.protocolVersion);
  assert.equal(init.result.protocolVersion, "2025-11-25");

  for (const revision of ["2025-06-18", "2025-03-26"]) {
    const session = await rawInitialized(revision);
    assert.equal(session.answer.result.protocolVersion, revision);
    const listed = await rawRequest(session, "tools/list");
    assert.ok(listed.result.tools.length > 70);
    const hasSchemas = listed.result.tools.every((t) => "outputSchema" in t);
    assert.equal(hasSchemas, revision === "2025-06-18", revision);
    const me = await rawRequest(session, "tools/call", { name: "user_me", arguments: {} });
    assert.equal("structuredContent" in me.result, revision === "2025-06-18", revision);
    assert.equal(JSON.parse(me.result.content[0].text).data.login, "mirvo");
  }
});

test("tools/list names every shortcut, and the client library accepts every schema", async () => {
  const { client } = await connect();
  const { tools } = await client.listTools();
  const want = GROUPS.flatMap((g) => shortcutsOf(g).map((s) => `${g}_${s.replaceAll("-", "_")}`))
    .filter((name) => name !== "repo_clone");
  assert.ok(want.includes("issue_batch_close"));
  assert.deepEqual(tools.map((t) => t.name).sort(), want.sort());

  const validator = new AjvJsonSchemaValidator();
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, "object", tool.name);
    assert.equal(typeof tool.annotations.readOnlyHint, "boolean", tool.name);
    const check = validator.getValidator(tool.inputSchema);
    const required = tool.inputSchema.required ?? [];
    const filled = Object.fromEntries(required.map((name) => [name, "1"]));
    assert.equal(check(filled).valid, true, tool.name);
    if (required.length > 0) assert.equal(check({}).valid, false, tool.name);
    assert.equal(check({ ...filled, "no-such-argument": "x" }).valid, false, tool.name);
  }
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.equal(byName.issue_list.annotations.readOnlyHint, true);
  assert.equal(byName.pr_merge.annotations.destructiveHint, true);
  assert.equal(byName.repo_delete.annotations.destructiveHint, true);
  assert.equal(byName.issue_create.annotations.destructiveHint, false);
  assert.ok(byName.issue_list.inputSchema.properties.owner);
  assert.equal(byName.user_me.inputSchema.properties.owner, undefined);
});

// The arguments a read tool takes on the demo forge, where it needs any.
const readArguments = {
  issue_view: { number: "2" }, pr_view: { id: "1" }, pr_files: { id: "1" }, pr_diff: { id: "1" },
  release_view: { id: "402" }, org_info: { id: "mirvo-lab" }, org_members: { id: "mirvo-lab" },
  user_info: { login: "lina" }, search_repos: { keyword: "quorvik" },
  search_users: { keyword: "mirvo" }, search_issues: { keyword: "batch" },
  ci_logs: { build: "61" }, commit_view: { sha: "4b2e9f7a1c3d5e8f0a6b9c2d4e7f1a3b5c8d0e2f" },
  commit_diff: { sha: "4b2e9f7a1c3d5e8f0a6b9c2d4e7f1a3b5c8d0e2f" },
  commit_blame: { path: "README.md" }, milestone_view: { id: "102" },
  webhook_view: { id: "2001" },
};

test("every schema compiles under strict JSON Schema 2020-12; every read tool's result fits the output schema", async () => {
  const { client } = await connect();
  const { tools } = await client.listTools();
  const ajv = new Ajv2020({ strict: true, allErrors: true });
  for (const tool of tools) {
    assert.doesNotThrow(() => ajv.compile(tool.inputSchema), tool.name);
  }
  // One output schema, the envelope, on every tool.
  const schema = tools[0].outputSchema;
  assert.deepEqual(Object.keys(schema.properties), ["ok", "data", "error", "meta"]);
  for (const tool of tools) assert.deepEqual(tool.outputSchema, schema, tool.name);
  const envelope = ajv.compile(schema);

  const reading = tools.filter((t) => t.annotations.readOnlyHint);
  assert.ok(reading.length > 25);
  for (const tool of reading) {
    const properties = tool.inputSchema.properties;
    const args = { ...(properties.repo ? repoArgs : {}), ...readArguments[tool.name] };
    const result = await client.callTool({ name: tool.name, arguments: args });
    assert.equal(result.isError, undefined, `${tool.name}: ${result.content[0].text}`);
    assert.ok(envelope(result.structuredContent), `${tool.name}: ${ajv.errorsText(envelope.errors)}`);
    assert.equal(result.structuredContent.ok, true, tool.name);
    assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent, tool.name);
  }
  // And a failure's envelope.
  const api = (await connect("--allow-api")).client;
  const gone = await api.callTool({ name: "api", arguments: { method: "GET", path: "/no/such" } });
  assert.equal(gone.isError, true);
  assert.ok(envelope(gone.structuredContent), ajv.errorsText(envelope.errors));
  assert.equal(gone.structuredContent.ok, false);
  assert.equal(gone.structuredContent.error.code, 404);
});

test("calls that succeed return the envelope the command line prints; failures say why", async () => {
  const { client } = await connect();
  const printed = cli("issue", "+list", "--owner", "mirvo", "--repo", "quorvik-cli");
  const listed = await client.callTool({ name: "issue_list", arguments: repoArgs });
  assert.equal(listed.isError, undefined);
  assert.equal(listed.content.length, 1);
  // The same envelope in one line: the text item is compact.
  assert.equal(listed.content[0].text, JSON.stringify(JSON.parse(printed)));
  assert.deepEqual(listed.structuredContent, JSON.parse(printed));
  assert.equal(listed.structuredContent.ok, true);

  const created = await client.callTool({ name: "issue_create",
    arguments: { ...repoArgs, title: "Filed through the MCP server" } });
  assert.equal(created.isError, undefined);
  const number = String(created.structuredContent.data.project_issues_index);
  const viewed = await client.callTool({ name: "issue_view", arguments: { ...repoArgs, number } });
  assert.equal(viewed.structuredContent.data.subject, "Filed through the MCP server");

  const missing = await client.callTool({ name: "issue_view",
    arguments: { ...repoArgs, number: "99999" } });
  assert.equal(missing.isError, true);
  assert.match(missing.content[0].text, /^\[404\] HTTP 404: /);

  await assert.rejects(client.callTool({ name: "no_such_tool", arguments: {} }),
    (e) => e instanceof McpError && e.code === -32602 && /no_such_tool/.test(e.message));
});

test("arguments that break a tool's schema are a result the model reads, and -32602 before 2025-11-25", async () => {
  const { client } = await connect();
  const cases = [
    [{ ...repoArgs }, "issue_view",
      'tool "issue_view": missing required argument "number", a string: Issue number (as shown in the web URL)'],
    [{ ...repoArgs, number: 2 }, "issue_view",
      'tool "issue_view": argument "number" must be a string, not a number'],
    [{ ...repoArgs, colour: "red" }, "issue_list",
      'tool "issue_list": unknown argument "colour"; its arguments are state, page, limit, owner and repo'],
  ];
  const older = await rawInitialized("2025-06-18");
  for (const [args, name, why] of cases) {
    const result = await client.callTool({ name, arguments: args });
    assert.deepEqual(result, { content: [{ type: "text", text: why }], isError: true });
    const answer = await rawRequest(older, "tools/call", { name, arguments: args });
    assert.deepEqual(answer.error, { code: -32602, message: why });
  }
});

test("a result larger than --max-result-bytes keeps the items that fit and says how to page", async () => {
  const { client, transport } = await connect("--max-result-bytes", "8192");
  const result = await client.callTool({ name: "issue_list",
    arguments: { ...repoArgs, state: "all", limit: "100" } });
  assert.equal(result.isError, undefined);
  const { issues, total_count: total } = result.structuredContent.data;
  assert.ok(issues.length > 0 && issues.length < total, `${issues.length} of ${total}`);
  assert.equal(result.content[1].text,
    "This result was cut to fit the server's limit of 8192 bytes (mcp serve --max-result-bytes): " +
    `data.issues holds the first ${issues.length} of its ${total} items (${total - issues.length} ` +
    `left out). For the rest, ask for at most ${issues.length} items at a time with limit, and ` +
    "for the next ones with page.");
  const answer = transport.received.find((m) => m.result?.structuredContent === undefined ? false
    : m.result.content[1]?.text === result.content[1].text);
  assert.ok(JSON.stringify(answer.result).length <= 8192);

  // The next page, as the note says.
  const next = await client.callTool({ name: "issue_list", arguments: { ...repoArgs,
    state: "all", limit: String(issues.length), page: "2" } });
  assert.equal(next.content.length, 1);
  assert.notDeepEqual(next.structuredContent.data.issues[0], issues[0]);
});

test("a read-only server lists only reading tools and refuses the others", async () => {
  const { client } = await connect("--read-only");
  const { tools } = await client.listTools();
  assert.ok(tools.length > 20);
  for (const tool of tools) assert.equal(tool.annotations.readOnlyHint, true, tool.name);
  await assert.rejects(
    client.callTool({ name: "issue_close", arguments: { ...repoArgs, number: "1" } }),
    (e) => e instanceof McpError && e.code === -32602 && /--read-only/.test(e.message));
  const read = await client.callTool({ name: "issue_view", arguments: { ...repoArgs, number: "1" } });
  assert.equal(read.structuredContent.ok, true);
});

test("calls run at once and are answered as they end; a cancelled one is stopped and not answered", async () => {
  const { client, transport } = await connect();
  const controller = new AbortController();
  const slow = client.callTool({ name: "user_info", arguments: { login: SLOW_LOGIN } },
    undefined, { signal: controller.signal, timeout: 60000 });
  let slowEnded = false;
  slow.catch(() => {}).finally(() => { slowEnded = true; });
  await new Promise((resolve) => setTimeout(resolve, 500));
  // Answered while the slow call waits for the forge.
  const me = await client.callTool({ name: "user_me", arguments: {} });
  assert.equal(me.structuredContent.data.login, "mirvo");
  assert.equal(slowEnded, false);

  controller.abort("no longer needed");
  await assert.rejects(slow);
  const cancelled = transport.sent.find((m) => m.params?.arguments?.login === SLOW_LOGIN).id;
  assert.ok(transport.sent.some((m) => m.method === "notifications/cancelled" &&
    m.params.requestId === cancelled));
  const again = await client.callTool({ name: "user_me", arguments: {} });
  assert.equal(again.structuredContent.data.login, "mirvo");
  assert.equal(transport.received.filter((m) => m.id === cancelled).length, 0);
});

test("a line that is no JSON between two good ones gets -32700, and the server goes on", async () => {
  const { transport, take } = await rawSession();
  await transport.send({ jsonrpc: "2.0", id: 1, method: "ping" });
  // Below the client library: straight into the server's standard input.
  transport._process.stdin.write("this is not JSON\n");
  await transport.send({ jsonrpc: "2.0", id: 2, method: "ping" });
  const answers = [await take(() => true), await take(() => true), await take(() => true)];
  assert.deepEqual(answers[0], { jsonrpc: "2.0", id: 1, result: {} });
  assert.equal("id" in answers[1], false);
  assert.equal(answers[1].error.code, -32700);
  assert.deepEqual(answers[2], { jsonrpc: "2.0", id: 2, result: {} });
});

test("a request too large to read is refused with its id, as the client library sends it", async () => {
  const { client } = await connect();
  // The library puts the id after the parameters: it is found as the line streams past.
  await assert.rejects(
    client.callTool({ name: "issue_create", arguments: { ...repoArgs, title: "big",
      body: "x".repeat(5 << 20) } }),
    (e) => e instanceof McpError && e.code === -32600 &&
      /message refused: larger than 4 MiB/.test(e.message));
});
