// What the fal SDK test and the fal demo step share: the stand-in editor on a copy of a project with the
// generation switches on, the fal key in the per-user settings, and both fal base addresses on a loopback
// fal fake (tests/fakes/fal) that records every request; an MCP client connected to it; polling a job.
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

export const FAL_KEY = 'fal-demo-key';

export async function startFake(fakeBin, record) {
  // stdin stays open: a fake may stop when it closes.
  const fake = spawn(fakeBin, ['--record', record], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  fake.stdout.on('data', (chunk) => { out += chunk; });
  const deadline = Date.now() + 20000;
  while (!/PORT (\d+)/.test(out)) {
    assert.ok(Date.now() < deadline, `${path.basename(fakeBin)} did not report its port`);
    assert.equal(fake.exitCode, null, `${path.basename(fakeBin)} exited early`);
    await sleep(50);
  }
  return { fake, port: Number(/PORT (\d+)/.exec(out)[1]) };
}

// settings: extra lines for the project's DefaultDravik.ini; secrets: extra per-user secret lines; env: extra
// variables for the editor; prepare(copy, root): a last change to the configured copy before the editor starts.
export async function startFalSession({ editorBin, fakeBin, project, prefix, settings = [], secrets = [], env: extraEnv = {}, prepare = () => {} }) {
  const root = mkdtempSync(path.join(tmpdir(), prefix));
  const copy = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), copy, { recursive: true });
  configureProjectCopy(copy, { settings: ['bAssetGenEnabled=True', 'bVideoGenEnabled=True', ...settings], secrets: [`FalApiKey=${FAL_KEY}`, ...secrets] });
  prepare(copy, root);

  const record = path.join(root, 'fal-requests.ndjson');
  const { fake, port: falPort } = await startFake(fakeBin, record);
  const falUrl = `http://127.0.0.1:${falPort}`;
  const port = await freePort();
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: root, LOCALAPPDATA: path.join(root, 'localappdata'),
    DRAVIK_FAL_QUEUE_URL: falUrl, DRAVIK_FAL_REST_URL: falUrl, ...extraEnv,
  };
  Object.assign(env, testRunVariables());
  const editor = spawn(editorBin, ['--project', path.join(copy, path.basename(project)), '--port', String(port)], {
    env,
    stdio: ['ignore', 'inherit', 'pipe'],
  });
  const session = { root, copy, record, falUrl, port, editor, fake, log: '', client: null };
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

// Calls asset_query; the parsed reply, or an error with the tool's text.
export async function assetQuery(client, action, params) {
  const reply = await client.callTool({ name: 'asset_query', arguments: { action, params } });
  const text = reply.content?.[0]?.text ?? '';
  if (reply.isError) throw new Error(`asset_query ${action}: ${text}`);
  return JSON.parse(text);
}

// Polls dravik_get_async_job until the job ends; onChange sees each new status line.
export async function pollJob(client, jobId, { timeoutMs = 120000, onChange = () => {} } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last = '';
  for (;;) {
    const polled = await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: jobId } });
    if (polled.isError) throw new Error(`dravik_get_async_job: ${polled.content[0].text}`);
    const job = JSON.parse(polled.content[0].text);
    const line = `${job.status}${job.message ? ` (${job.message})` : ''}`;
    if (line !== last) onChange(line);
    last = line;
    if (['completed', 'failed', 'cancelled'].includes(job.status)) return job;
    if (Date.now() > deadline) throw new Error(`job ${jobId} did not finish: ${JSON.stringify(job)}`);
    await sleep(250);
  }
}
