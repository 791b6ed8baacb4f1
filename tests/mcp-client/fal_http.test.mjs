// asset_query generate_video seen by the official MCP TypeScript SDK: the stand-in editor runs a copy of
// the example project with the fal key in the per-user settings, both fal base addresses on the loopback
// fal fake (tests/fakes/fal), and two video models selected.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { appendFileSync, cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { once } from 'node:events';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { freePort, stopEditor, waitForHealth, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const fakeBin = process.env.DRAVIK_FAKE_FAL_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

async function startFake(record) {
  const fake = spawn(fakeBin, ['--record', record], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  fake.stdout.on('data', (chunk) => { out += chunk; });
  const deadline = Date.now() + 20000;
  while (!/PORT (\d+)/.test(out)) {
    assert.ok(Date.now() < deadline, 'fake_fal did not report its port');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return { fake, port: Number(/PORT (\d+)/.exec(out)[1]) };
}

test('generate_video through the MCP SDK against the stand-in editor and the fal fake', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(fakeBin, 'DRAVIK_FAKE_FAL_BIN must name the fake_fal program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const root = mkdtempSync(path.join(tmpdir(), 'dravik-fal-http-'));
  const copy = path.join(root, 'DemoProject');
  cpSync(path.dirname(project), copy, { recursive: true });
  appendFileSync(path.join(copy, 'Config', 'DefaultDravik.ini'),
    '\nbAssetGenEnabled=True\nbVideoGenEnabled=True\nFalVideoModelsMask=24\nVideoGenSessionCreditCap=1000\n');
  const userConfig = path.join(copy, 'Saved', 'Config', 'LinuxEditor');
  mkdirSync(userConfig, { recursive: true });
  writeFileSync(path.join(userConfig, 'EditorPerProjectUserSettings.ini'),
    '[/Script/TessaronCore.TessaronSettingsUserSecrets]\nFalApiKey=fal-demo-key\n');

  const { fake, port: falPort } = await startFake(path.join(root, 'fal-requests.ndjson'));
  const falUrl = `http://127.0.0.1:${falPort}`;
  const port = await freePort();
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: root, LOCALAPPDATA: path.join(root, 'localappdata'),
    DRAVIK_FAL_QUEUE_URL: falUrl, DRAVIK_FAL_REST_URL: falUrl,
  };
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
    if (process.env[name]) env[name] = process.env[name];
  }
  const editor = spawn(editorBin, ['--project', path.join(copy, path.basename(project)), '--port', String(port)], {
    env,
    stdio: ['ignore', 'inherit', 'pipe'],
  });
  let editorLog = '';
  editor.stderr.on('data', (chunk) => { editorLog += chunk; });

  try {
    await waitForHealth(port, editor);
    const client = new Client({ name: 'dravik-fal-http-test', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`));
    await within(30000, client.connect(transport), 'initialize');

    const queued = await client.callTool({
      name: 'asset_query',
      arguments: { action: 'generate_video', params: { prompt: 'slow dolly in', image_urls: ['https://img.test/a.png', 'https://img.test/b.png'] } },
    });
    assert.equal(queued.isError, false, queued.content[0].text);
    const reply = JSON.parse(queued.content[0].text);
    assert.equal(reply.estimated_total_cost_cents, 666);
    assert.equal(reply.batch_size, 4);

    let job;
    const deadline = Date.now() + 120000;
    do {
      await new Promise((resolve) => setTimeout(resolve, 500));
      const polled = await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: reply.job_id } });
      assert.equal(polled.isError, false, polled.content[0].text);
      job = JSON.parse(polled.content[0].text);
    } while (!['completed', 'failed'].includes(job.status) && Date.now() < deadline);
    assert.equal(job.status, 'completed', JSON.stringify(job));
    assert.deepEqual(job.result.per_model.map((entry) => entry.model), ['seedance-2', 'kling-3-pro']);
    assert.equal(job.result.total_cost_cents, 666);
    assert.ok(!JSON.stringify(job).includes('fal-demo-key'), 'the key is never returned');
    await client.close();
  } catch (error) {
    error.message += `\n--- editor stderr ---\n${editorLog}`;
    throw error;
  } finally {
    fake.kill('SIGTERM');
    try {
      await stopEditor(editor, () => editorLog);
    } finally {
      if (fake.exitCode === null && fake.signalCode === null) await once(fake, 'exit');
      rmSync(root, { recursive: true, force: true });
    }
  }
});
