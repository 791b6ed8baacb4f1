// What the Blender scene SDK test and the demo's scene step share: blender_query calls with job polling, and the
// plain mcp-for-blender add-on played by the fake Blender on the editor's plain add-on port.
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { askBlender } from './blender_session.mjs';
import { pollJob } from './fal_session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const fakeBlender = path.join(here, '..', 'fakes', 'blender', 'blender.exe');

// blender_query through the client: the parsed result, or an Error carrying the tool's text. A call refused while
// Blender starts is asked again; a queued job is polled to its end and returned as the job. report(action, params,
// text) sees every answer.
export function blenderCaller(client, report = () => {}) {
  return async (action, params = {}, { expectError = false } = {}) => {
    const result = await askBlender(client, action, params);
    const text = result.text;
    report(action, params, text);
    if (result.isError) {
      if (expectError) return text;
      throw new Error(`blender_query ${action}: ${text}`);
    }
    if (expectError) throw new Error(`blender_query ${action} was expected to fail: ${text}`);
    const parsed = JSON.parse(text);
    if (parsed.status === 'queued' && parsed.job_id) {
      return pollJob(client, parsed.job_id, { timeoutMs: 300000 });
    }
    return parsed;
  };
}

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// The fake plain add-on on 127.0.0.1:port, copied into folder (its request log lands beside it); resolves once
// it listens.
export async function startPlainAddon(folder, port) {
  mkdirSync(folder, { recursive: true });
  const copy = path.join(folder, 'blender.exe');
  copyFileSync(fakeBlender, copy);
  if (await portAnswers(port)) throw new Error(`something already listens on 127.0.0.1:${port}`);
  const child = spawn('/usr/bin/python3', [copy, '--fake-plain-addon'],
    { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, DRAVIK_BLENDER_PLAIN_PORT: String(port) } });
  // A loaded machine may take seconds to start Python: wait for the port, not for a number of tries.
  const deadline = Date.now() + 30000;
  while (!(await portAnswers(port))) {
    if (child.exitCode !== null) throw new Error(`the plain add-on fake exited with ${child.exitCode}`);
    if (Date.now() > deadline) throw new Error(`the plain add-on fake did not listen on 127.0.0.1:${port} within 30 s`);
    await new Promise((resolve) => { setTimeout(resolve, 50); });
  }
  return { child, stop: () => { if (child.exitCode === null) child.kill('SIGKILL'); } };
}
