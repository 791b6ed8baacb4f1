// blender_query through the official MCP TypeScript SDK while Blender hangs in its start (the fake Blender reports
// its version and then never prints its ready line), and while it hangs when asked for its version: launch answers
// at once with a job, the status lists the window as starting or the version as being probed, the calls that need
// it are refused with a word to retry and leave nothing behind, /health and the tool list answer throughout, and the
// editor still exits promptly on SIGTERM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { withEditorClient, within } from './editor_process.mjs';
import { processRuns, startEditorWithBlender, waitFor } from './blender_session.mjs';
import { fakeBlender } from './blender_scene_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

// A copy of the example project in a temp folder of its own, beside a fake Blender told how to misbehave.
function projectWithFakeBlender(prefix, behaviour) {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  const root = mkdtempSync(path.join(tmpdir(), prefix));
  const copy = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), copy, { recursive: true });
  const fakeDir = path.join(root, 'hanging-blender');
  mkdirSync(fakeDir, { recursive: true });
  const fake = path.join(fakeDir, 'blender.exe');
  copyFileSync(fakeBlender, fake);
  writeFileSync(path.join(fakeDir, 'fake_blender.json'), JSON.stringify(behaviour));
  return { root, copy, fakeDir, fake };
}

test('nothing waits for a Blender that hangs in its start', { timeout: 300000 }, async () => {
  const { root, copy, fakeDir, fake } = projectWithFakeBlender('dravik-blender-start-', { ready: 'silent' });
  const calls = path.join(fakeDir, 'calls.log');
  const bridgeStarts = () => (existsSync(calls) ? readFileSync(calls, 'utf8').split('"--python"').length - 1 : 0);
  const started = await startEditorWithBlender(editorBin, path.join(copy, path.basename(project)), root, '', { DRAVIK_BLENDER: fake });
  // Answers are awaited well short of the 120 s a start may wait for Blender's ready line.
  const soon = 60000;
  await withEditorClient(started, started.port, root, 'dravik-blender-start-test', async (client) => {
    const query = async (action, params = {}) => {
      const result = await within(soon, client.callTool({ name: 'blender_query', arguments: { action, params } }), `blender_query ${action}`);
      return { text: result.content?.[0]?.text ?? '', isError: Boolean(result.isError) };
    };
    const launch = await query('launch');
    assert.equal(launch.isError, false, launch.text);
    const job = JSON.parse(launch.text);
    assert.equal(job.status, 'queued');
    await waitFor(() => bridgeStarts() === 1, soon, 'Blender to be started');

    // While it hangs: the editor's own routes, the tool list, the status and the refusals.
    const health = await within(soon, fetch(`http://127.0.0.1:${started.port}/health`), '/health');
    assert.equal(health.status, 200);
    const tools = await within(soon, client.listTools(), 'tools/list');
    assert.ok(tools.tools.some((tool) => tool.name === 'blender_query'));
    const status = JSON.parse((await query('status')).text);
    assert.deepEqual(status.sessions, [{ kind: 'gui', state: 'starting' }]);
    const scene = await query('get_scene_info');
    assert.equal(scene.isError, true);
    assert.match(scene.text, /^An interactive Blender is starting; retry in a few seconds/);
    const analyze = await query('analyze_mesh', { input: '/Game/Demo/SM_Crate' });
    assert.equal(analyze.isError, true);
    assert.match(analyze.text, /^The headless Blender worker is starting; retry in a few seconds/);
    const polled = JSON.parse((await within(soon, client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: job.job_id } }), 'the job')).content[0].text);
    assert.ok(['queued', 'running'].includes(polled.status), JSON.stringify(polled));
    await waitFor(() => bridgeStarts() === 2, soon, 'the worker to be started');
    assert.equal((await query('get_scene_info')).isError, true);
    // Refusals the agent retries as they say leave nothing behind: no job folder, no exported mesh.
    for (let attempt = 0; attempt < 3; attempt += 1) {
      const send = await query('send_to_blender', { assets: '/Game/Demo/SM_Dense' });
      assert.equal(send.isError, true);
      assert.match(send.text, /^An interactive Blender is starting; retry in a few seconds/);
      assert.match((await query('analyze_mesh', { input: '/Game/Demo/SM_Dense' })).text, /^The headless Blender worker is starting; retry/);
    }
    const jobs = path.join(copy, 'Saved', 'Dravik', 'Blender', 'jobs');
    assert.deepEqual(existsSync(jobs) ? readdirSync(jobs) : [], []);
    assert.equal(bridgeStarts(), 2, 'one window and one worker, however often asked');
    // Leaving the body stops the editor with SIGTERM and expects it gone within 30 s, both starts still hanging.
  });
});

test('nothing waits for a Blender that hangs when asked its version', { timeout: 300000 }, async () => {
  const { root, copy, fakeDir, fake } = projectWithFakeBlender('dravik-blender-probe-', { version_hang: true });
  const pidsFile = path.join(fakeDir, 'version_pids.log');
  const probes = () => (existsSync(pidsFile) ? readFileSync(pidsFile, 'utf8').trim().split('\n').filter(Boolean).map(Number) : []);
  const started = await startEditorWithBlender(editorBin, path.join(copy, path.basename(project)), root, '', { DRAVIK_BLENDER: fake });
  // Well short of the 60 s a version probe may take before it is stopped.
  const soon = 20000;
  const checking = `Still checking the Blender at ${fake} (its version probe runs in the background); retry in a few seconds.`;
  await withEditorClient(started, started.port, root, 'dravik-blender-probe-test', async (client) => {
    const query = async (action, params = {}) => {
      const result = await within(soon, client.callTool({ name: 'blender_query', arguments: { action, params } }), `blender_query ${action}`);
      return { text: result.content?.[0]?.text ?? '', isError: Boolean(result.isError) };
    };
    const status = JSON.parse((await query('status')).text);
    assert.equal(status.found, false);
    assert.equal(status.probing, true);
    assert.equal(status.error, checking);
    await waitFor(() => probes().length === 1, soon, 'Blender to be asked its version');
    assert.ok(processRuns(probes()[0]), 'the probe still runs');

    const health = await within(soon, fetch(`http://127.0.0.1:${started.port}/health`), '/health');
    assert.equal(health.status, 200);
    const tools = await within(soon, client.listTools(), 'tools/list');
    assert.ok(tools.tools.some((tool) => tool.name === 'blender_query'));
    for (const [action, params] of [['set_path', { path: fake }], ['install_addon', {}]]) {
      assert.deepEqual(await query(action, params), { text: checking, isError: true }, action);
    }
    const detect = JSON.parse((await query('detect')).text);
    assert.equal(detect.error, checking);
    // A launch is a job whose start waits for the probe in the background.
    const launch = await query('launch');
    assert.equal(launch.isError, false, launch.text);
    assert.equal(JSON.parse(launch.text).status, 'queued');
    assert.equal((await query('status')).text.startsWith('{"found":false,"probing":true'), true);
    assert.equal(probes().length, 1, 'one probe, however often asked');
    // Leaving the body stops the editor with SIGTERM and expects it gone within 30 s, the probe still hanging.
  });
});
