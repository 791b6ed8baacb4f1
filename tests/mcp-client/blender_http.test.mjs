// blender_query through the official MCP TypeScript SDK: the stand-in editor finds Debian's Blender through
// DRAVIK_BLENDER, starts it with its window on a virtual display, lists it and stops it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { withEditorClient, within } from './editor_process.mjs';
import { bridgePortRange, processRuns, startEditorWithBlender, startVirtualDisplay } from './blender_session.mjs';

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
      const call = async (action, params = {}) => {
        const result = await within(300000, client.callTool({ name: 'blender_query', arguments: { action, params } },
          undefined, { timeout: 300000 }), `blender_query ${action}`);
        assert.equal(result.isError, false, `${action}: ${result.content[0].text}`);
        return JSON.parse(result.content[0].text);
      };

      const status = await call('status');
      assert.equal(status.found, true);
      assert.equal(status.blender.version, '3.4.1');
      assert.equal(status.blender.source, 'env');
      assert.equal(status.blender.meets_minimum, true);
      assert.deepEqual(status.sessions, []);

      const launched = await call('launch');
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
      assert.equal(listed.sessions[0].port, launched.port);
      assert.equal(listed.sessions[0].upstream_protocol_version, 1);

      const stopped = await call('stop', { which: 'GUI' });
      assert.deepEqual(stopped.stopped, ['gui']);
      assert.equal(processRuns(blenderPid), false, 'that Blender has exited');
      assert.deepEqual((await call('status')).sessions, []);
    });
  } finally {
    if (blenderPid && processRuns(blenderPid)) process.kill(blenderPid, 'SIGKILL');
    await display.stop();
  }
});
