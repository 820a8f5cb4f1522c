// Drives `tovra mcp` with the official MCP client, against the fake platform
// server the calling test scripted. Prints "ok" and exits 0 when every check
// holds; otherwise prints what failed and exits 1.
//
// Environment: TOVRA_BINARY, TOVRA_SERVER, TOVRA_TOKEN, HOME, MCP_WORKDIR (a
// repository with a tovra folder), MCP_GO_FIFO (written once the held request
// reached the fake server), MCP_DONE_FIFO (written here once the cancelled
// call's checks are done).
import assert from "node:assert/strict";
import { open, writeFile } from "node:fs/promises";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const env = process.env;

// Waits until the test writes to the FIFO at path.
async function waitSignal(path) {
  const handle = await open(path, "r");
  try {
    await handle.read(Buffer.alloc(16), 0, 16);
  } finally {
    await handle.close();
  }
}

async function connect(extraArgs, serverEnv) {
  const transport = new StdioClientTransport({
    command: env.TOVRA_BINARY,
    args: ["mcp", "-w", "team", "-a", "shop", ...extraArgs],
    env: { HOME: env.HOME, TOVRA_LANG: "en", ...serverEnv },
    cwd: env.MCP_WORKDIR,
    stderr: "ignore",
  });
  const client = new Client({ name: "tovra-test", version: "1.0.0" });
  await client.connect(transport);
  return client;
}

// Calls a tool whose result must be a success; the client itself checks the
// structured content against the tool's output schema.
async function expectResult(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, `${name}: ${JSON.stringify(result)}`);
  assert.ok(result.structuredContent, `${name} has structured content`);
  const text = result.content[0].text;
  if (name === "environment_logs" || name === "extend_environment") {
    assert.equal(text, result.structuredContent.log);
  } else {
    assert.deepEqual(JSON.parse(text), result.structuredContent, `${name}: the text is the same JSON`);
  }
  return result.structuredContent;
}

async function readOnly() {
  const client = await connect([], { TOVRA_SERVER: env.TOVRA_SERVER, TOVRA_TOKEN: env.TOVRA_TOKEN });
  assert.equal(client.getServerVersion().name, "tovra");
  assert.ok(client.getServerCapabilities().tools);

  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((t) => t.name),
    ["list_environments", "environment_status", "environment_pods", "environment_logs", "environment_variables",
     "validate_project"]);
  for (const tool of tools) {
    assert.equal(tool.annotations.readOnlyHint, true, tool.name);
    assert.equal(tool.outputSchema.type, "object", tool.name);
  }

  const listed = await expectResult(client, "list_environments", { scope: "mine" });
  assert.equal(listed.environments[0].name, "demo");
  assert.equal((await expectResult(client, "environment_status", { name: "demo" })).owner, "ana");
  assert.equal((await expectResult(client, "environment_pods", { name: "demo" })).pods[0].name, "api-1");
  const log = await expectResult(client, "environment_logs", { name: "demo", service: "api", tail: 5, grep: "err" });
  assert.equal(log.log, "an err line\n");
  const vars = await expectResult(client, "environment_variables", { name: "demo" });
  assert.equal(vars.variables[0].name, "DATABASE_URL");
  const report = await expectResult(client, "validate_project", { folder: "." });
  assert.ok(report.services.length > 0);

  // An error answer of the platform is an error result, not a broken call.
  const gone = await client.callTool({ name: "environment_status", arguments: { name: "gone" } });
  assert.equal(gone.isError, true);
  assert.ok(gone.content[0].text.length > 0);
  const refused = await client.callTool({ name: "validate_project", arguments: { folder: "../.." } });
  assert.equal(refused.isError, true);

  // A cancelled call is aborted at once: the server answers the next request
  // while the cancelled one's reply is still held back (the test releases it
  // only once the fake server saw the connection closed), and sends nothing
  // for the cancelled one.
  const stop = new AbortController();
  const pending = client.callTool({ name: "environment_status", arguments: { name: "slow" } }, undefined,
                                  { signal: stop.signal });
  await waitSignal(env.MCP_GO_FIFO);
  stop.abort("the user stopped it");
  await assert.rejects(pending);
  await client.ping();
  await expectResult(client, "validate_project", {});
  await writeFile(env.MCP_DONE_FIFO, "done\n");
  await client.close();
}

async function notSignedIn() {
  const client = await connect([], { TOVRA_SERVER: env.TOVRA_SERVER });
  const result = await client.callTool({ name: "environment_status", arguments: { name: "demo" } });
  assert.equal(result.isError, true);
  assert.equal(result.content[0].text, "not signed in: run tovra login");
  await client.close();
}

async function changes() {
  const client = await connect(["--allow-changes"], { TOVRA_SERVER: env.TOVRA_SERVER, TOVRA_TOKEN: env.TOVRA_TOKEN });
  const { tools } = await client.listTools();
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.equal(tools.length, 10);
  for (const name of ["create_environment", "sync_environment", "extend_environment", "delete_environment"]) {
    assert.equal(byName[name].annotations.readOnlyHint, false, name);
    assert.equal(byName[name].annotations.destructiveHint, name === "delete_environment", name);
  }
  const created = await expectResult(client, "create_environment",
                                     { name: "new", ref: "main", ttl: "48h", profiles: ["search"] });
  assert.equal(created.name, "new");
  await expectResult(client, "sync_environment", { name: "new", set: ["api=registry.example.com/api:2"] });
  const extended = await expectResult(client, "extend_environment", { name: "new", by: "48h" });
  assert.match(extended.log, /2026-12-20/);
  assert.deepEqual(await expectResult(client, "delete_environment", { name: "new" }), { name: "new", deleted: true });
  await client.close();
}

try {
  await readOnly();
  await notSignedIn();
  await changes();
  console.log("ok");
} catch (error) {
  console.log(error && error.stack ? error.stack : String(error));
  process.exitCode = 1;
}
