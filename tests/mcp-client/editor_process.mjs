// What the SDK tests that start the stand-in editor share: a deadline on a promise, a free loopback port,
// starting the editor, waiting for its /health, and stopping it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:net';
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

// Starts the editor on a .uproject on a free port, with HOME and LOCALAPPDATA inside root (so skills,
// instance files and user settings stay private to the test). log() gives its standard error so far.
export async function spawnEditor(editorBin, uproject, root) {
  const port = await freePort();
  const env = { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: root, LOCALAPPDATA: path.join(root, 'localappdata') };
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
    if (process.env[name]) env[name] = process.env[name];
  }
  const editor = spawn(editorBin, ['--project', uproject, '--port', String(port)], { env, stdio: ['ignore', 'inherit', 'pipe'] });
  let log = '';
  editor.stderr.on('data', (chunk) => { log += chunk; });
  return { editor, port, env, log: () => log };
}
