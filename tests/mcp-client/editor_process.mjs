// What the SDK tests that start the stand-in editor share: a deadline on a promise, a free loopback port,
// waiting for the editor's /health, and stopping it.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { createServer } from 'node:net';
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export function within(ms, promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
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

// Starts dravik_standin_editor (DRAVIK_STANDIN_EDITOR_BIN) on a temporary copy of the example project
// (DRAVIK_DEMO_PROJECT) on a free loopback port, with a home and user folder of its own, and waits for
// /health. log() gives the editor's output; remove() deletes the copy once the editor has stopped.
export async function startEditorOnProjectCopy(prefix) {
  const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
  const project = process.env.DRAVIK_DEMO_PROJECT;
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const root = mkdtempSync(path.join(tmpdir(), prefix));
  const copy = path.join(root, 'DemoProject');
  cpSync(path.dirname(project), copy, { recursive: true });
  const port = await freePort();
  const env = { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: root, LOCALAPPDATA: path.join(root, 'localappdata') };
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
    if (process.env[name]) env[name] = process.env[name];
  }
  const editor = spawn(editorBin, ['--project', path.join(copy, path.basename(project)), '--port', String(port)], {
    env,
    stdio: ['ignore', 'inherit', 'pipe'],
  });
  let output = '';
  editor.stderr.on('data', (chunk) => { output += chunk; });
  const log = () => output;
  const remove = () => rmSync(root, { recursive: true, force: true });
  try {
    await waitForHealth(port, editor);
  } catch (error) {
    await stopEditor(editor, log).catch(() => {});
    remove();
    throw new Error(`${error.message}\n${output}`);
  }
  return { editor, port, log, remove };
}
