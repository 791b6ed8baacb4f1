// blender_query through the official MCP TypeScript SDK: the stand-in editor finds Debian's Blender through
// DRAVIK_BLENDER, starts it with its window on a virtual display (a job, while the status lists it as starting),
// lists it and stops it; then an agent sends a mesh with no Blender up, retrying as the refusal says, looks at the
// scene and pulls the mesh back into the project.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdtempSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { withEditorClient } from './editor_process.mjs';
import { askBlender, bridgePortRange, processRuns, startEditorWithBlender, startVirtualDisplay, waitFor } from './blender_session.mjs';
import { blenderCaller } from './blender_scene_session.mjs';
import { pollJob } from './fal_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

test('blender_query status, launch, status and stop with a real Blender', { timeout: 400000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  const display = await startVirtualDisplay();
  const root = mkdtempSync(path.join(tmpdir(), 'dravik-blender-http-'));
  const copy = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), copy, { recursive: true });
  const started = await startEditorWithBlender(editorBin, path.join(copy, path.basename(project)), root, display.display);
  let blenderPid = 0;
  try {
    await withEditorClient(started, started.port, root, 'dravik-blender-http-test', async (client) => {
      const call = blenderCaller(client);
      const status = await call('status');
      assert.equal(status.found, true);
      assert.equal(status.blender.version, '3.4.1');
      assert.equal(status.blender.source, 'env');
      assert.equal(status.blender.meets_minimum, true);
      assert.deepEqual(status.sessions, []);

      // The launch answers at once with a job that ends with the session once the window is up; the status lists
      // it as starting meanwhile.
      const queued = await askBlender(client, 'launch');
      assert.equal(queued.isError, false, queued.text);
      const job = JSON.parse(queued.text);
      assert.equal(job.status, 'queued');
      const starting = (await call('status')).sessions;
      assert.ok(starting.length === 1 && starting[0].kind === 'gui', JSON.stringify(starting));
      const done = await pollJob(client, job.job_id, { timeoutMs: 300000 });
      assert.equal(done.status, 'completed', JSON.stringify(done));
      const launched = done.result;
      assert.equal(launched.kind, 'gui');
      assert.equal(launched.backend, 'dravik_bridge');
      const [firstPort, lastPort] = bridgePortRange(started.env);
      assert.ok(launched.port >= firstPort && launched.port <= lastPort, `port ${launched.port} in ${firstPort}-${lastPort}`);
      assert.equal(launched.blender_version, '3.4.1');
      assert.equal(launched.executable, '/usr/bin/blender');
      blenderPid = launched.pid;
      assert.ok(processRuns(blenderPid), 'Blender runs');

      const listed = await call('status');
      assert.equal(listed.sessions.length, 1);
      assert.equal(listed.sessions[0].kind, 'gui');
      assert.equal(listed.sessions[0].state, 'ready');
      assert.equal(listed.sessions[0].port, launched.port);
      assert.equal(listed.sessions[0].upstream_protocol_version, 1);

      // The stop answers at once; Blender quits in the background.
      const stopped = await call('stop', { which: 'GUI' });
      assert.deepEqual(stopped.stopped, ['gui']);
      await waitFor(() => !processRuns(blenderPid), 60000, 'that Blender to exit');
      assert.deepEqual((await call('status')).sessions, []);

      // No Blender up: the send starts a window and is refused until it is up, and the agent asks again as the
      // refusal says. Only the call that ran leaves its job folder and export behind.
      const jobs = path.join(copy, 'Saved', 'Dravik', 'Blender', 'jobs');
      const sendFolders = () => (existsSync(jobs) ? readdirSync(jobs).filter((name) => name.startsWith('send_')) : []);
      const dense = { assets: '/Game/Demo/SM_Dense' };
      const refused = await askBlender(client, 'send_to_blender', dense, { deadlineMs: 0 });
      assert.equal(refused.isError, true, refused.text);
      assert.match(refused.text, /^An interactive Blender is starting; retry in a few seconds/);
      assert.deepEqual(sendFolders(), [], 'the refused send left a job folder');
      const sent = await call('send_to_blender', dense);
      const objects = sent.imported[0].objects;
      assert.ok(objects.length >= 1, JSON.stringify(sent));
      const folders = sendFolders();
      assert.equal(folders.length, 1, folders.join(', '));
      assert.deepEqual(readdirSync(path.join(jobs, folders[0], 'in')), ['SM_Dense.glb']);
      const window = (await call('status')).sessions;
      assert.deepEqual(window.map((s) => `${s.kind} ${s.state}`), ['gui ready']);
      blenderPid = window[0].pid;
      const object = await call('get_object_info', { object_name: objects[0] });
      assert.equal(object.type, 'MESH', JSON.stringify(object));
      assert.ok(object.mesh.polygons > 0, JSON.stringify(object));
      const pulled = await call('pull_from_blender', { destination: '/Game/Pulled', object_names: [objects[0]], format: 'glb' });
      assert.equal(pulled.imported.asset_paths.length, 1, JSON.stringify(pulled));
      assert.ok(pulled.imported.asset_paths[0].startsWith('/Game/Pulled/'), JSON.stringify(pulled));
      assert.deepEqual((await call('stop', { which: 'gui' })).stopped, ['gui']);
      await waitFor(() => !processRuns(blenderPid), 60000, 'the second Blender to exit');
    });
  } finally {
    if (blenderPid && processRuns(blenderPid)) process.kill(blenderPid, 'SIGKILL');
    await display.stop();
  }
});
