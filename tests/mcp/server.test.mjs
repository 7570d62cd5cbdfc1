// `quorvik-cli mcp serve` driven by the official MCP client library over standard input and
// output, against the demonstration forge. Paths come from the environment set by
// tests/mcp.cmake.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { McpError } from "@modelcontextprotocol/sdk/types.js";
import { AjvJsonSchemaValidator } from "@modelcontextprotocol/sdk/validation/ajv";

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

const CLI = env("QUORVIK_CLI_BIN");
const TOKEN = "mcp-sdk-test-token";
// The demo forge answers this path only after two minutes (or when it stops): a call to it is
// under way for as long as a test needs.
const SLOW_LOGIN = "slow-walker";
const GROUPS = ["repo", "issue", "pr", "release", "branch", "org", "user", "search", "ci",
  "commit", "milestone", "webhook", "label"];

let workDir, forge, childEnv;
const connections = [];

before(async () => {
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvik-mcp-"));
  forge = spawn(env("DEMO_FORGE_BIN"),
    ["--demo", "--token", TOKEN, "--slow", `/api/users/${SLOW_LOGIN}.json=120000`],
    { stdio: ["ignore", "pipe", "inherit"] });
  const baseUrl = await new Promise((resolve, reject) => {
    let text = "";
    forge.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.split("\n")[0]);
    });
    forge.on("exit", (code) => reject(new Error(`the forge exited with ${code}`)));
  });
  const configDir = path.join(workDir, "config");
  fs.mkdirSync(configDir);
  fs.writeFileSync(path.join(configDir, "config.yaml"), `base_url: ${baseUrl}\n`);
  // The whole environment of the server: nothing of the calling user's.
  childEnv = { PATH: process.env.PATH, HOME: workDir, QUORVIK_CONFIG_DIR: configDir,
    QUORVIK_TOKEN: TOKEN, LANG: "C.UTF-8" };
});

after(async () => {
  for (const c of connections) await c.close().catch(() => {});
  forge?.kill("SIGTERM");
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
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

const repoArgs = { owner: "mirvo", repo: "quorvik-cli" };

test("the handshake in the client library's revision and in 2025-06-18", async () => {
  const { client, transport } = await connect();
  assert.equal(client.getServerVersion().name, "quorvik-cli");
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  const init = transport.received.find((m) => m.result?.protocolVersion);
  assert.equal(init.result.protocolVersion, "2025-11-25");

  const { transport: raw, take } = await rawSession();
  await raw.send({ jsonrpc: "2.0", id: 1, method: "initialize", params: {
    protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "older", version: "1" } } });
  const answer = await take((m) => m.id === 1);
  assert.equal(answer.result.protocolVersion, "2025-06-18");
  await raw.send({ jsonrpc: "2.0", method: "notifications/initialized" });
  await raw.send({ jsonrpc: "2.0", id: 2, method: "tools/list" });
  assert.ok((await take((m) => m.id === 2)).result.tools.length > 70);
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

test("calls that succeed return the envelope the command line prints; failures say why", async () => {
  const { client } = await connect();
  const printed = cli("issue", "+list", "--owner", "mirvo", "--repo", "quorvik-cli");
  const listed = await client.callTool({ name: "issue_list", arguments: repoArgs });
  assert.equal(listed.isError, undefined);
  assert.equal(listed.content.length, 1);
  assert.equal(listed.content[0].text, printed);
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

  await assert.rejects(client.callTool({ name: "issue_view", arguments: { ...repoArgs } }),
    (e) => e instanceof McpError && e.code === -32602 && /"number"/.test(e.message));
  await assert.rejects(client.callTool({ name: "no_such_tool", arguments: {} }),
    (e) => e instanceof McpError && e.code === -32602 && /no_such_tool/.test(e.message));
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

test("a cancelled call stops its request and is not answered", async () => {
  const { client, transport } = await connect();
  const controller = new AbortController();
  const slow = client.callTool({ name: "user_info", arguments: { login: SLOW_LOGIN } },
    undefined, { signal: controller.signal });
  await new Promise((resolve) => setTimeout(resolve, 500));
  controller.abort("no longer needed");
  await assert.rejects(slow);
  const cancelled = transport.sent.find((m) => m.params?.arguments?.login === SLOW_LOGIN).id;
  assert.ok(transport.sent.some((m) => m.method === "notifications/cancelled" &&
    m.params.requestId === cancelled));

  // Calls run one at a time: this one is answered only once the slow request has ended, long
  // before the forge would have answered it.
  const me = await client.callTool({ name: "user_me", arguments: {} });
  assert.equal(me.structuredContent.data.login, "mirvo");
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
