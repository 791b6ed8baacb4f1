// What the SDK tests that start the stand-in editor share: a deadline on a promise, a free loopback port,
// waiting for the editor's /health, stopping it, configuring a copy of a project and running it there.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { createServer } from 'node:net';
import { spawn } from 'node:child_process';
import { appendFileSync, cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

export function within(ms, promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// The lowest port the system hands out by itself (to outgoing connections and to listeners on port 0).
function firstEphemeralPort() {
  try {
    const low = Number(readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]);
    if (Number.isInteger(low) && low > 0) return low;
  } catch {
    // not Linux: the IANA range
  }
  return 49152;
}

async function listensOn(port) {
  const server = createServer();
  const listening = await new Promise((resolve) => {
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => resolve(true));
  });
  if (!listening) return 0;
  const bound = server.address().port;
  server.close();
  await once(server, 'close');
  return bound;
}

// A free loopback port for an editor that starts later. It is taken below the ephemeral range: a port the
// system chose would be handed out again, while the editor loads, to some other test's connection or listener,
// and the editor would then wait out its bind retries and move to another port. Above 32000: the Blender
// tests take their bridge ports from 20000 to 32000.
export async function freePort() {
  const low = 32000;
  const high = Math.min(firstEphemeralPort(), 65536) - 1;
  for (let attempt = 0; high - low > 100 && attempt < 200; attempt++) {
    const port = await listensOn(low + Math.floor(Math.random() * (high - low + 1)));
    if (port) return port;
  }
  return listensOn(0);
}

export async function waitForHealth(port, child) {
  const deadline = Date.now() + 90000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`the editor exited early with ${child.exitCode}`);
    try {
      const response = await fetch(`http://127.0.0.1:${port}/health`);
      if (response.ok) return response.json();
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('the editor never answered /health');
}

// SIGTERM, then a clean exit within 30 s; log() gives the editor's output for the message.
export async function stopEditor(editor, log) {
  if (editor.exitCode !== null) return;
  const exited = once(editor, 'exit');
  editor.kill('SIGTERM');
  const [code, signal] = await within(30000, exited, 'the editor to exit');
  assert.equal(signal, null, `the editor died of ${signal}`);
  assert.equal(code, 0, `the editor exited with ${code}:\n${log()}`);
}

// Settings lines are appended to the copy's DefaultDravik.ini (left untouched when there are none); secret lines
// become its per-user secrets file, where keys and client secrets live so they never enter the project settings.
export function configureProjectCopy(copy, { settings = [], secrets = [] }) {
  const lines = (list) => list.map((line) => `${line}\n`).join('');
  if (settings.length) appendFileSync(path.join(copy, 'Config', 'DefaultDravik.ini'), `\n${lines(settings)}`);
  const userConfig = path.join(copy, 'Saved', 'Config', 'LinuxEditor');
  mkdirSync(userConfig, { recursive: true });
  writeFileSync(path.join(userConfig, 'EditorPerProjectUserSettings.ini'), `[/Script/TessaronCore.TessaronSettingsUserSecrets]\n${lines(secrets)}`);
}

// Starts the stand-in editor on a temporary copy of the project folder, on a free port, with a home of
// its own; resolves once /health answers. stop() ends the editor and removes the copy.
export async function startEditorOnCopy(editorBin, project, prefix, extraArgs = []) {
  const root = mkdtempSync(path.join(tmpdir(), prefix));
  const copy = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), copy, { recursive: true });
  const port = await freePort();
  const { editor, log } = startEditor(editorBin, path.join(copy, path.basename(project)), port, root, extraArgs);
  const session = { root, copy, port, editor, get log() { return log(); } };
  session.stop = async () => {
    try {
      await stopEditor(editor, log);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  };
  try {
    await waitForHealth(port, editor);
  } catch (error) {
    await session.stop().catch(() => {});
    throw error;
  }
  return session;
}

// What a program a test starts with a clean environment still takes from the test run: the sanitizer options, the
// folder where every test process notes the actions it ran (for the entry action_coverage), and the names given.
export function testRunVariables(extraNames = []) {
  const passed = {};
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS', 'DRAVIK_ACTION_CALLS_DIR', ...extraNames]) {
    if (process.env[name]) passed[name] = process.env[name];
  }
  return passed;
}

// Starts the stand-in editor on a project file (extra command-line switches after the usual ones) with a clean environment under root (home, per-user folder)
// plus extraEnv, and the test run's variables passed on; log() gives its stderr so far.
export function startEditor(editorBin, projectFile, port, root, extraArgs = [], extraEnv = {}) {
  const env = { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: root, LOCALAPPDATA: path.join(root, 'localappdata'), ...extraEnv, ...testRunVariables() };
  const editor = spawn(editorBin, ['--project', projectFile, '--port', String(port), ...extraArgs], { env, stdio: ['ignore', 'inherit', 'pipe'] });
  let log = '';
  editor.stderr.on('data', (chunk) => { log += chunk; });
  return { editor, env, log: () => log };
}

// startEditor on a free port; port and env come back with the editor.
export async function spawnEditor(editorBin, uproject, root) {
  const port = await freePort();
  return { port, ...startEditor(editorBin, uproject, port, root) };
}

// Runs body(client) on a connected SDK client; on failure prints the editor's log; always stops the editor
// and removes root.
export async function withEditorClient({ editor, log }, port, root, clientName, body) {
  try {
    await waitForHealth(port, editor);
    const client = new Client({ name: clientName, version: '1.0.0' });
    await within(30000, client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`))), 'initialize');
    await body(client);
    await client.close();
  } catch (error) {
    console.error(log());
    throw error;
  } finally {
    await stopEditor(editor, log);
    rmSync(root, { recursive: true, force: true });
  }
}
