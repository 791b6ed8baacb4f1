// What the audio SDK test and the audio demo step share: the stand-in editor on a copy of a project with
// audio generation on, an ElevenLabs key in the per-user settings, and the API address on a loopback
// ElevenLabs fake (tests/fakes/elevenlabs) that records every request; an MCP client connected to it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { configureProjectCopy, freePort, stopEditor, testRunVariables, waitForHealth, within } from './editor_process.mjs';

export const ELEVENLABS_KEY = 'sk_demo_key';

async function startFake(fakeBin, args) {
  const fake = spawn(fakeBin, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  fake.stdout.on('data', (chunk) => { out += chunk; });
  const deadline = Date.now() + 20000;
  while (!/PORT (\d+)/.test(out)) {
    assert.ok(Date.now() < deadline, 'fake_elevenlabs did not report its port');
    assert.equal(fake.exitCode, null, 'fake_elevenlabs exited early');
    await sleep(50);
  }
  return { fake, port: Number(/PORT (\d+)/.exec(out)[1]) };
}

// fakeArgs: extra fake_elevenlabs arguments (--tier, --refuse-lossless).
export async function startElevenLabsSession({ editorBin, fakeBin, project, prefix, fakeArgs = [] }) {
  const root = mkdtempSync(path.join(tmpdir(), prefix));
  const copy = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), copy, { recursive: true });
  configureProjectCopy(copy, { settings: ['bAudioGenEnabled=True'], secrets: [`ElevenLabsApiKey=${ELEVENLABS_KEY}`] });

  const record = path.join(root, 'elevenlabs-requests.ndjson');
  const { fake, port: fakePort } = await startFake(fakeBin, ['--record', record, ...fakeArgs]);
  const port = await freePort();
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: root, LOCALAPPDATA: path.join(root, 'localappdata'),
    DRAVIK_ELEVENLABS_API_URL: `http://127.0.0.1:${fakePort}`,
  };
  // SystemRoot names the folder whose System32/tar.exe unpacks stem archives (the fake Windows tools here).
  Object.assign(env, testRunVariables(['SystemRoot']));
  const editor = spawn(editorBin, ['--project', path.join(copy, path.basename(project)), '--port', String(port)], {
    env,
    stdio: ['ignore', 'inherit', 'pipe'],
  });
  const session = { root, copy, record, port, editor, fake, log: '', client: null };
  editor.stderr.on('data', (chunk) => { session.log += chunk; });
  session.stop = async () => {
    fake.kill('SIGTERM');
    try {
      if (session.client) await session.client.close();
      await stopEditor(editor, () => session.log);
    } finally {
      if (fake.exitCode === null && fake.signalCode === null) await once(fake, 'exit');
      rmSync(root, { recursive: true, force: true });
    }
  };
  try {
    await waitForHealth(port, editor);
    session.client = new Client({ name: prefix.replace(/-$/, ''), version: '1.0.0' });
    await within(30000, session.client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`))), 'initialize');
  } catch (error) {
    error.message += `\n--- editor stderr ---\n${session.log}`;
    await session.stop().catch(() => {});
    throw error;
  }
  return session;
}
