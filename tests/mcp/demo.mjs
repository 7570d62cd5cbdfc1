// The demonstration forge for the client tests: started on loopback with a configuration that
// points at it, and an environment for the server that holds nothing of the calling user's.
// Paths come from the environment set by tests/mcp.cmake.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

export const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

export const CLI = env("QUORVIK_CLI_BIN");
export const TOKEN = "mcp-sdk-test-token";
export const repoArgs = { owner: "mirvo", repo: "quorvik-cli" };

// Starts the forge (with `forgeArgs` added); `stop` ends it and removes the directory.
export async function startDemo(forgeArgs = []) {
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvik-mcp-"));
  const forge = spawn(env("DEMO_FORGE_BIN"), ["--demo", "--token", TOKEN, ...forgeArgs],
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
  const childEnv = { PATH: process.env.PATH, HOME: workDir, QUORVIK_CONFIG_DIR: configDir,
    QUORVIK_TOKEN: TOKEN, LANG: "C.UTF-8" };
  const stop = () => {
    forge.kill("SIGTERM");
    fs.rmSync(workDir, { recursive: true, force: true });
  };
  return { workDir, configDir, childEnv, stop };
}
