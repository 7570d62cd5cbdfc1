// The dashboard page in headless Chromium, against the real showcase and quorvik-cli and the
// demonstration forge. Paths come from the environment set by tests/browser.cmake.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

const TOKEN = "showcase-browser-token";
const children = [];
let workDir, browserContext, page, dashboardOrigin, dashboardAddress;
const requestedUrls = [];
const pageErrors = [];

function startChild(program, args, options) {
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"], ...options });
  children.push(child);
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  child.stderrText = () => stderr;
  return child;
}

// The first `count` lines the child writes on standard output.
function firstLines(child, count) {
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const lines = text.split("\n");
      if (lines.length > count) resolve(lines.slice(0, count));
    });
    child.on("exit", (code) => reject(new Error(`exited with ${code}: ${child.stderrText()}`)));
  });
}

async function firstLine(child) {
  return (await firstLines(child, 1))[0];
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForListening(port) {
  for (let attempt = 0; attempt < 250; attempt++) {
    const connected = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1");
      socket.once("connect", () => { socket.destroy(); resolve(true); });
      socket.once("error", () => resolve(false));
    });
    if (connected) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`nothing listens on port ${port}`);
}

before(async () => {
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), "showcase-browser-"));
  const forge = startChild(env("DEMO_FORGE_BIN"), ["--demo", "--token", TOKEN], {});
  const baseUrl = await firstLine(forge);
  assert.match(baseUrl, /^http:\/\/127\.0\.0\.1:\d+\/api$/);

  // showcase finds the command-line program beside itself.
  const binDir = path.join(workDir, "bin");
  fs.mkdirSync(binDir);
  fs.copyFileSync(env("SHOWCASE_BIN"), path.join(binDir, "showcase"));
  fs.copyFileSync(env("QUORVIK_CLI_BIN"), path.join(binDir, "quorvik-cli"));
  fs.chmodSync(path.join(binDir, "showcase"), 0o755);
  fs.chmodSync(path.join(binDir, "quorvik-cli"), 0o755);
  const configDir = path.join(workDir, "config");
  fs.mkdirSync(configDir);
  fs.writeFileSync(path.join(configDir, "config.yaml"), `base_url: ${baseUrl}\n`);

  const port = await freePort();
  const dashboard = startChild(path.join(binDir, "showcase"), [], {
    cwd: workDir,
    env: {
      PATH: process.env.PATH,
      HOME: workDir,
      PORT: String(port),
      QUORVIK_CONFIG_DIR: configDir,
      QUORVIK_TOKEN: TOKEN,
    },
  });
  // The start line, then the address to open with this start's token in its fragment.
  const [startLine, address] = await firstLines(dashboard, 2);
  assert.equal(startLine, `Showcase Dashboard running at http://localhost:${port}`);
  assert.match(address, new RegExp(`^http://localhost:${port}/#token=[0-9a-f]{64}$`));
  await waitForListening(port);
  dashboardOrigin = `http://localhost:${port}`;
  dashboardAddress = address;

  browserContext = await chromium.launchPersistentContext(path.join(workDir, "profile"), {
    executablePath: env("CHROMIUM_BIN"),
    headless: true,
    args: [
      "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
    viewport: { width: 1280, height: 900 },
  });
  page = browserContext.pages()[0] ?? (await browserContext.newPage());
  page.on("request", (request) => requestedUrls.push(request.url()));
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(dashboardAddress);
});

after(async () => {
  if (browserContext) await browserContext.close();
  for (const child of children) child.kill("SIGTERM");
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
});

async function openCard(name) {
  const body = page.locator(`#card-${name} .card-body`);
  if (!(await body.isVisible())) await page.click(`#card-${name} .card-head`);
  assert.ok(await body.isVisible(), `card ${name} opens`);
}

async function openCommand(card, uid) {
  await openCard(card);
  if (!(await page.locator(`#params-${uid}`).isVisible())) await page.click(`#detail-btn-${uid}`);
}

// Presses the run button and waits for the answer; returns the address the page requested.
async function run(uid) {
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.url().includes("/api/run")),
    page.click(`#run-${uid}`),
  ]);
  await page.waitForFunction((id) => {
    const button = document.getElementById("run-" + id);
    return !button.disabled && button.textContent === "▶ 运行";
  }, uid);
  const url = new URL(request.url());
  return url.pathname + url.search;
}

const panel = (uid) => page.locator(`#result-${uid}`);
const panelText = async (uid, selector) => (await panel(uid).locator(selector).textContent()) ?? "";

test("the catalogue shows every card with its command count, bodies closed", async () => {
  const names = await page.locator("#modules .card").evaluateAll((cards) =>
    cards.map((c) => c.id.replace("card-", "")));
  assert.deepEqual(names, ["milestone", "webhook", "label", "commit", "wiki", "file", "member",
    "watch", "star", "issue", "repo"]);
  const tags = await page.locator("#modules .card .tag").allTextContents();
  assert.deepEqual(tags, ["6 个命令", "6 个命令", "4 个命令", "4 个命令", "5 个命令", "5 个命令",
    "9 个命令", "3 个命令", "3 个命令", "6 个命令", "3 个命令"]);
  assert.equal(await page.locator(".card-body:visible").count(), 0);
  assert.equal(await page.title(), "Quorvik CLI 功能增强展示");
});

test("opening a card and a command shows its detail and prefilled parameters", async () => {
  await openCard("commit");
  const arrow = await page.locator("#card-commit .arrow").evaluate((a) => getComputedStyle(a).transform);
  assert.notEqual(arrow, "none");
  assert.equal(await page.locator("#detail-commit-list").isVisible(), false);
  await page.click("#detail-btn-commit-list");
  assert.ok(await page.locator("#detail-commit-list").isVisible());
  assert.equal(await page.inputValue("#param-commit-list-limit"), "5");
  assert.equal(await page.textContent("#run-commit-list"), "▶ 运行");
});

test("commit +list in JSON mode is shown as indented JSON", async () => {
  const sent = await run("commit-list");
  assert.equal(sent, "/api/run?module=commit&command=list&format=json&args=--limit%205");
  assert.equal(await panelText("commit-list", ".badge"), "成功");
  assert.equal(await panelText("commit-list", ".result-cmd"),
    "$ quorvik-cli commit +list --owner mirvo --repo quorvik-cli --format json --limit 5");
  const shown = await panelText("commit-list", "pre");
  const parsed = JSON.parse(shown);
  assert.equal(shown, JSON.stringify(parsed, null, 2));
  assert.equal(parsed.ok, true);
  assert.ok(Array.isArray(parsed.data.commits) && parsed.data.commits.length > 0);
});

test("the issue and repository cards run with their prefilled values", async () => {
  for (const uid of ["issue-reopen", "issue-batch-reopen", "issue-batch-comment",
    "repo-batch-create", "repo-batch-fork", "repo-batch-delete"]) {
    const card = uid.split("-")[0];
    await openCommand(card, uid);
    await run(uid);
    assert.equal(await panelText(uid, ".badge"), "成功", uid);
    const answer = JSON.parse(await panelText(uid, "pre"));
    assert.equal(answer.ok, true, uid);
    if (uid !== "issue-reopen") {
      assert.equal(answer.data.failed, 0, uid);
      assert.ok(answer.data.total >= 2, uid);
    }
  }
  // The repository cards start as dry runs: nothing was created.
  assert.equal(JSON.parse(await panelText("repo-batch-create", "pre")).data.dry_run, true);
});

test("a command runs once at a time and its panel shows the run is pending", async () => {
  const uid = "issue-list";
  await openCommand("issue", uid);
  await run(uid);
  const previous = await panelText(uid, "pre");
  assert.match(previous, /"issues"/);

  // The forge's answer is held until the checks below are done.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const runsSent = [];
  const count = (request) => { if (request.url().includes("/api/run")) runsSent.push(request.url()); };
  page.on("request", count);
  await page.route("**/api/run?*", async (route) => { await held; await route.continue(); });
  try {
    await page.click(`#run-${uid}`);
    await page.waitForFunction((id) =>
      document.getElementById("result-" + id).getAttribute("aria-busy") === "true", uid);
    assert.ok(await panel(uid).isVisible());
    assert.equal(await panelText(uid, ".badge"), "运行中");
    assert.equal(await panelText(uid, ".result-cmd"), "$ issue +list");
    assert.doesNotMatch(await panelText(uid, "pre"), /"issues"/);

    // Enter in a field of the pending command starts nothing.
    await page.focus(`#param-${uid}-state`);
    await page.keyboard.press("Enter");
    assert.equal(await page.locator(`#run-${uid}`).isDisabled(), true);
  } finally {
    release();
  }
  await page.waitForFunction((id) => !document.getElementById("run-" + id).disabled, uid);
  await page.unroute("**/api/run?*");
  page.off("request", count);
  assert.equal(runsSent.length, 1, runsSent.join("\n"));
  assert.equal(await panel(uid).getAttribute("aria-busy"), "false");
  assert.equal(await panelText(uid, ".badge"), "成功");
  assert.match(await panelText(uid, "pre"), /"issues"/);
});

test("the toolbar breaks its command only between words", async () => {
  const uid = "issue-batch-comment";
  await openCommand("issue", uid);
  await run(uid);
  // Where each visible character of the command sits; a line starts where one sits lower than
  // the one before it, and the character just before a line start must be a blank.
  const layout = () => panel(uid).locator(".result-cmd").evaluate((bar) => {
    const chars = [];
    const walker = document.createTreeWalker(bar, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i < node.data.length; i++) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const rects = range.getClientRects();
        chars.push({ ch: node.data[i], top: rects.length ? rects[rects.length - 1].top : null });
      }
    }
    const text = chars.map((c) => c.ch).join("");
    let lines = 1, above = null;
    const splits = [];
    chars.forEach((c, i) => {
      if (c.ch === " " || c.top === null) return;
      if (above !== null && c.top > above + 1) {
        lines++;
        if (chars[i - 1].ch !== " ") splits.push(text.slice(Math.max(0, i - 8), i) + "|" + text.slice(i, i + 8));
      }
      above = c.top;
    });
    return { lines, splits, overflows: bar.scrollWidth > bar.clientWidth + 1 };
  });
  let wrapped = 0;
  try {
    for (let width = 320; width <= 720; width += 8) {
      await page.setViewportSize({ width, height: 900 });
      const { lines, splits, overflows } = await layout();
      assert.deepEqual(splits, [], `width ${width}`);
      assert.equal(overflows, false, `width ${width}`);
      if (lines > 1) wrapped++;
    }
  } finally {
    await page.setViewportSize({ width: 1280, height: 900 });
  }
  assert.ok(wrapped > 0, "the command wraps at some width");
});

test("the argument text keeps a value with a space together and sends chosen flags", async () => {
  await openCommand("milestone", "milestone-update");
  await page.fill("#param-milestone-update-description", "two words");
  const sent = new URL(await run("milestone-update"), dashboardOrigin);
  assert.equal(sent.searchParams.get("args"), '--id 101 --description "two words"');
  assert.equal(sent.searchParams.has("owner"), false);
  assert.match(await panelText("milestone-update", ".result-cmd"), /--description two words$/);

  // The member card sends its repository selector and the command's own group.
  await openCommand("member", "member-search-users");
  await page.fill("#repo-member", "  forge-ui ");
  await page.fill("#owner-member", "quorvik-labs");
  assert.equal(await run("member-search-users"),
    "/api/run?module=search&command=users&format=json&owner=quorvik-labs&repo=forge-ui");

  await openCommand("repo", "repo-batch-create");
  const created = new URL(await run("repo-batch-create"), dashboardOrigin);
  assert.equal(created.searchParams.get("args"),
    '--repos repo1,repo2 --description 批量创建的演示仓库 --private=false --dry-run');
  await page.selectOption("#param-repo-batch-create-dry-run", "false");
  await page.fill("#param-repo-batch-create-description", "");
  const without = new URL(await run("repo-batch-create"), dashboardOrigin);
  assert.equal(without.searchParams.get("args"), "--repos repo1,repo2 --private=false");
});

test("a value holding <b> is shown as literal text", async () => {
  await openCommand("label", "label-create");
  await page.fill("#param-label-create-name", "<b>");
  await run("label-create");
  assert.match(await panelText("label-create", ".result-cmd"), /--name <b> /);
  assert.match(await panelText("label-create", "pre"), /"<b>"/);
  assert.equal(await panel("label-create").locator("b").count(), 0);
});

test("the failure badge shows the program's error for a command it lacks", async () => {
  await openCommand("wiki", "wiki-list");
  await run("wiki-list");
  assert.equal(await panelText("wiki-list", ".badge"), "失败");
  assert.match(await panelText("wiki-list", ".result-cmd"),
    /^\$ quorvik-cli wiki \+list --owner mirvo --repo quorvik_help_center --format json$/);
  assert.match(await panelText("wiki-list", "pre"), /unknown command "wiki"/);
});

test("table mode draws the table output as an HTML table", async () => {
  await page.click("#format-toggle");
  assert.equal(await page.textContent("#format-value"), "TABLE");
  const sent = await run("commit-list");
  assert.match(sent, /&format=table&/);
  const headers = await panel("commit-list").locator("th").allTextContents();
  assert.ok(headers.length >= 2, `headers: ${headers}`);
  assert.ok(headers.includes("sha"), `headers: ${headers}`);
  const firstCells = await panel("commit-list").locator("tbody tr td:first-child").allTextContents();
  assert.ok(firstCells.length > 0 && firstCells.length <= 5);
  assert.ok(firstCells.every((cell) => !cell.startsWith("--")), "the dashes line is not a row");
  assert.equal(await panel("commit-list").locator("pre").count(), 0);
});

test("the close control hides the result and a new run shows it again", async () => {
  // An open result for the artifact: the table above and the JSON of the label card.
  fs.mkdirSync(env("ARTIFACT_DIR"), { recursive: true });
  await page.screenshot({ path: path.join(env("ARTIFACT_DIR"), "showcase.png"), fullPage: true });
  await page.locator("#card-commit").screenshot({ path: path.join(env("ARTIFACT_DIR"), "commit-table.png") });

  await panel("commit-list").locator(".close").click();
  assert.equal(await panel("commit-list").isVisible(), false);
  await run("commit-list");
  assert.ok(await panel("commit-list").isVisible());
  assert.equal(await panelText("commit-list", ".badge"), "成功");
});

test("with the token in its address the page shows no token notice", async () => {
  assert.equal(await page.locator("#token-notice").isVisible(), false);
  assert.equal(await page.evaluate(() => accessToken()), new URL(dashboardAddress).hash.slice(7));
});

test("the page loads nothing from elsewhere and raises no script error", () => {
  assert.ok(requestedUrls.length > 0);
  for (const url of requestedUrls) assert.ok(url.startsWith(dashboardOrigin + "/"), url);
  assert.deepEqual(pageErrors, []);
});

// Kept last: they leave the page without its token.
test("without its token the page explains what to open and runs nothing", async () => {
  await page.goto(dashboardOrigin + "/");
  const notice = page.locator("#token-notice");
  assert.ok(await notice.isVisible());
  assert.match(await notice.textContent(), /缺少访问令牌/);
  assert.match(await notice.textContent(), /http:\/\/localhost:端口\/#token=/);
  await openCommand("commit", "commit-list");
  await run("commit-list");
  assert.equal(await panelText("commit-list", ".badge"), "失败");
  const shown = await panelText("commit-list", "pre");
  assert.match(shown, /^访问令牌缺失，命令未运行。请打开 showcase 启动时在终端中打印的第二行地址/);
  assert.match(shown, /request refused: missing access token/);
});

test("with a wrong token the page says the token is wrong", async () => {
  await page.goto(dashboardOrigin + "/#token=" + "0".repeat(64));
  assert.equal(await page.locator("#token-notice").isVisible(), false);
  await openCommand("commit", "commit-list");
  await run("commit-list");
  assert.equal(await panelText("commit-list", ".badge"), "失败");
  assert.match(await panelText("commit-list", "pre"), /^访问令牌错误，命令未运行。/);
  assert.ok(await page.locator("#token-notice").isVisible());
  assert.match(await page.locator("#token-notice").textContent(), /^访问令牌错误/);
  // Opening the printed address again is all it takes.
  await page.goto(dashboardAddress);
  await openCommand("commit", "commit-list");
  await run("commit-list");
  assert.equal(await panelText("commit-list", ".badge"), "成功");
});
