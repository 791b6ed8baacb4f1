// blender.launch after the editor restarts, through the official MCP TypeScript SDK with Debian's Blender on a
// virtual display: the window the first editor launched stays open when that editor exits; the second editor's
// launch uses it (its port, said to be already running, the agent's cube still in it) and starts no second Blender;
// a stop quits it, as before the restart, and the next launch starts a new window that a call reaches.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { stopEditor, waitForHealth, withEditorClient, within } from './editor_process.mjs';
import { blenderPortEnv, bridgePortRange, processRuns, startEditorWithBlender, startVirtualDisplay, waitFor } from './blender_session.mjs';
import { blenderCaller } from './blender_scene_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

// The first editor's session: its folder (project copy, per-user folder with the bridge token) is kept for the next.
async function withFirstEditor(started, body) {
  try {
    await waitForHealth(started.port, started.editor);
    const client = new Client({ name: 'dravik-blender-restart-first', version: '1.0.0' });
    await within(30000, client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${started.port}/mcp`))), 'initialize');
    await body(client);
    await client.close();
  } catch (error) {
    console.error(started.log());
    throw error;
  } finally {
    await stopEditor(started.editor, started.log);
  }
}

function portListens(port) {
  return new Promise((resolve) => {
    const socket = createConnection({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// The bridge ports something listens on: one per Blender with the bridge.
async function listenedBridgePorts(env) {
  const [first, last] = bridgePortRange(env);
  const listened = [];
  for (let port = first; port <= last; port += 1) {
    if (await portListens(port)) listened.push(port);
  }
  return listened;
}

const objectCount = "import bpy\noutputs = {'n': len(bpy.data.objects), 'names': sorted(o.name for o in bpy.data.objects)}\n";

test('a launch after an editor restart uses the window left open, with a real Blender', { timeout: 500000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  const display = await startVirtualDisplay();
  const root = mkdtempSync(path.join(tmpdir(), 'dravik-blender-restart-'));
  const copy = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), copy, { recursive: true });
  const projectFile = path.join(copy, path.basename(project));
  // Both editors use the same Blender ports, as one machine's editor does after a restart.
  const ports = await blenderPortEnv();
  // Every Blender a launch reported, closed at the end whatever happened.
  const blenders = new Set();
  let windowPid = 0;
  try {
    let window = null;
    let before = null;
    const first = await startEditorWithBlender(editorBin, projectFile, root, display.display, ports);
    await withFirstEditor(first, async (client) => {
      const call = blenderCaller(client);
      const launched = await call('launch');
      assert.equal(launched.status, 'completed', JSON.stringify(launched));
      assert.equal(launched.result.kind, 'gui');
      window = launched.result;
      windowPid = window.pid;
      blenders.add(windowPid);
      const cube = await call('execute_blender_code', { code: "import bpy\nbpy.ops.mesh.primitive_cube_add()\nbpy.context.object.name = 'AgentCube'\n" });
      assert.equal(cube.status, 'completed', JSON.stringify(cube));
      before = await call('execute_blender_code', { code: objectCount });
      assert.ok(before.result.outputs.names.includes('AgentCube'), JSON.stringify(before.result));
    });
    assert.ok(processRuns(windowPid), 'the window was closed with the editor');

    const second = await startEditorWithBlender(editorBin, projectFile, root, display.display, ports);
    await withEditorClient(second, second.port, root, 'dravik-blender-restart-second', async (client) => {
      const call = blenderCaller(client);
      const again = await call('launch');
      if (again.result?.pid) blenders.add(again.result.pid);
      assert.equal(again.status, 'completed', JSON.stringify(again));
      assert.equal(again.result.kind, 'external', JSON.stringify(again.result));
      assert.equal(again.result.port, window.port);
      assert.equal(again.result.already_running, true);
      assert.match(again.result.note, new RegExp(`already running on port ${window.port}`));
      assert.deepEqual(await listenedBridgePorts(ports), [window.port], 'a second Blender was started');
      const after = await call('execute_blender_code', { code: objectCount });
      assert.equal(after.status, 'completed', JSON.stringify(after));
      assert.deepEqual(after.result.outputs, before.result.outputs, 'the agent\'s scene is not the one it finds');

      // This project's window is still this project's: the stop quits it, and the next launch starts a new window
      // that a call reaches.
      const stopped = await call('stop', { which: 'all' });
      assert.deepEqual(stopped.stopped, ['gui']);
      await waitFor(() => !processRuns(windowPid), 60000, 'the window to quit on the stop');
      await waitFor(async () => (await listenedBridgePorts(ports)).length === 0, 60000, 'the window\'s port to be free');
      const fresh = await call('launch');
      if (fresh.result?.pid) blenders.add(fresh.result.pid);
      assert.equal(fresh.status, 'completed', JSON.stringify(fresh));
      assert.equal(fresh.result.kind, 'gui', JSON.stringify(fresh.result));
      assert.equal(fresh.result.already_running, undefined);
      const newPid = fresh.result.pid;
      assert.notEqual(newPid, windowPid);
      const reached = await call('execute_blender_code', { code: objectCount });
      assert.equal(reached.status, 'completed', JSON.stringify(reached));
      assert.equal(reached.result.outputs.names.includes('AgentCube'), false, JSON.stringify(reached.result));
      assert.deepEqual((await call('stop', { which: 'all' })).stopped, ['gui']);
      await waitFor(() => !processRuns(newPid), 60000, 'the new window to exit');
    });
  } finally {
    for (const pid of blenders) {
      if (processRuns(pid)) process.kill(pid, 'SIGKILL');
    }
    await display.stop();
  }
});
