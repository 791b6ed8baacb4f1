// What the Blender SDK test and the demo's Blender step share: a virtual X display for Blender's window,
// and the stand-in editor on it with Debian's Blender and a minimum version that Blender meets.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { cpSync, existsSync, mkdtempSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { freePort, testRunVariables, within } from './editor_process.mjs';

export const realBlender = '/usr/bin/blender';

function loopbackPortFree(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

// Ports of this run's own for the editor's Blender bridges (8) and the plain add-on (the next one), free when
// chosen and away from the usual 9876 and 9880-9895, so the test passes beside a Blender a user runs. The editor
// and every Blender it starts read them from this environment.
export async function blenderPortEnv() {
  for (let attempt = 0; attempt < 200; attempt += 1) {
    const first = 20000 + 9 * Math.floor(Math.random() * 1333);
    let free = true;
    for (let port = first; port <= first + 8 && free; port += 1) free = await loopbackPortFree(port);
    if (free) {
      return { DRAVIK_BLENDER_BRIDGE_PORTS: `${first}-${first + 7}`, DRAVIK_BLENDER_PLAIN_PORT: String(first + 8) };
    }
  }
  throw new Error('no run of 9 free loopback ports between 20000 and 32000');
}

// The bridge range of a blenderPortEnv() as [first, last].
export function bridgePortRange(env) {
  return env.DRAVIK_BLENDER_BRIDGE_PORTS.split('-').map(Number);
}

// Xvfb on the first free display; resolves with { display, stop }.
export async function startVirtualDisplay() {
  if (!existsSync('/usr/bin/Xvfb')) throw new Error('Blender\'s window needs Xvfb: scripts/install-deps installs the xvfb package');
  const xvfb = spawn('/usr/bin/Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '1280x1024x24'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let number = '';
  xvfb.stdio[3].on('data', (chunk) => { number += chunk; });
  await within(30000, new Promise((resolve, reject) => {
    xvfb.stdio[3].on('data', () => { if (number.includes('\n')) resolve(); });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  }), 'Xvfb to choose a display');
  return {
    display: `:${number.trim()}`,
    stop: async () => {
      if (xvfb.exitCode !== null) return;
      const exited = once(xvfb, 'exit');
      xvfb.kill('SIGTERM');
      await exited;
    },
  };
}

// The stand-in editor on projectFile under root, Blender found through DRAVIK_BLENDER, on the display, with
// Blender ports of its own (blenderPortEnv, unless extraEnv names them); extraEnv reaches the editor and the
// Blender it starts. Resolves with { editor, port, log, env }.
export async function startEditorWithBlender(editorBin, projectFile, root, display, extraEnv = {}) {
  if (!existsSync(realBlender)) throw new Error('this needs Debian\'s blender package: scripts/install-deps installs it');
  const port = await freePort();
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: root,
    LOCALAPPDATA: path.join(root, 'localappdata'),
    DISPLAY: display,
    DRAVIK_BLENDER: realBlender,
    ...(extraEnv.DRAVIK_BLENDER_BRIDGE_PORTS ? {} : await blenderPortEnv()),
    ...extraEnv,
  };
  Object.assign(env, testRunVariables());
  const editor = spawn(editorBin, ['--project', projectFile, '--port', String(port),
    '-ini:Dravik:[/Script/TessaronCore.TessaronSettings]:MinBlenderVersion=3.4'], { env, stdio: ['ignore', 'inherit', 'pipe'] });
  let log = '';
  editor.stderr.on('data', (chunk) => { log += chunk; });
  return { editor, port, log: () => log, env };
}

// The same on a copy of the project's folder in a new temporary root; resolves with { root, copy, started }.
// prepare(copy) runs before the editor starts (per-user settings, say); env reaches the editor and Blender.
export async function startEditorWithBlenderOnCopy(editorBin, projectFile, prefix, display, { env = {}, prepare = () => {} } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), prefix));
  const copy = path.join(root, path.basename(path.dirname(projectFile)));
  cpSync(path.dirname(projectFile), copy, { recursive: true });
  prepare(copy);
  const started = await startEditorWithBlender(editorBin, path.join(copy, path.basename(projectFile)), root, display, env);
  return { root, copy, started };
}

// Whether a process id still runs (signal 0 only asks).
export function processRuns(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Resolves once check() holds, asking every 100 ms; rejects after ms with what.
export async function waitFor(check, ms, what) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${ms / 1000} s`);
    await new Promise((resolve) => { setTimeout(resolve, 100); });
  }
}

// blender_query through the client as an agent uses it: a call refused because Blender is starting (or being
// looked for, or its version still being probed), and a status or detect that says it is still probing, are asked
// again until the answer is known. Resolves with { text, isError } of the first other answer.
export async function askBlender(client, action, params = {}, { deadlineMs = 300000 } = {}) {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    const result = await within(300000, client.callTool({ name: 'blender_query', arguments: { action, params } },
      undefined, { timeout: 300000 }), `blender_query ${action}`);
    const text = result.content?.[0]?.text ?? '';
    const again = result.isError ? /retry in a few seconds/.test(text) : /^\{"found":false,"probing":true|"probing":\[/.test(text);
    if (!again || Date.now() > deadline) return { text, isError: Boolean(result.isError) };
    await new Promise((resolve) => { setTimeout(resolve, 250); });
  }
}
