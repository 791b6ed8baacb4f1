// The sequencer_query tool, its prompt and its resource seen by the official MCP TypeScript SDK: the
// stand-in editor runs a temporary copy of the example project (its startup map has Hero and IntroCam,
// its content the level sequence LS_Intro) on a free loopback port.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { spawnEditor, stopEditor, waitForHealth, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

function near(actual, expected, what) {
  assert.equal(actual.length, expected.length, what);
  actual.forEach((value, index) => assert.ok(Math.abs(value - expected[index]) < 1e-9, `${what}[${index}] = ${value}, want ${expected[index]}`));
}

test('sequencer_query through the MCP SDK against the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const root = mkdtempSync(path.join(tmpdir(), 'dravik-sequencer-http-'));
  const copy = path.join(root, 'DemoProject');
  cpSync(path.dirname(project), copy, { recursive: true });
  const { editor, port, log: editorLog } = await spawnEditor(editorBin, path.join(copy, path.basename(project)), root);

  try {
    await waitForHealth(port, editor);
    const client = new Client({ name: 'dravik-sequencer-http-test', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`));
    await within(30000, client.connect(transport), 'initialize');

    const call = async (action, params) => {
      const result = await client.callTool({ name: 'sequencer_query', arguments: { action, params } });
      assert.equal(result.isError, false, `${action}: ${result.content[0].text}`);
      return JSON.parse(result.content[0].text);
    };

    const created = await call('create_sequence', { name: 'Shot_001', path: '/Game/Cinematics', duration: 2.5, camera_name: 'ShotCam' });
    assert.equal(created.path, '/Game/Cinematics/Shot_001.Shot_001');
    assert.equal(created.duration_ticks, 60000);
    assert.equal(created.tick_resolution, '24000/1');
    assert.match(created.camera_binding_guid, /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/);

    const key = await call('add_keyframe', { sequence_path: '/Game/Cinematics/Shot_001', actor_name: 'hero', time: 1.5 });
    assert.equal(key.frame, 36000);
    near(key.location, [250, -100, 0], 'location');
    near(key.rotation, [0, 0, 90], 'rotation');

    const info = await call('get_info', { sequence_path: '/Game/Cinematics/LS_Intro' });
    assert.deepEqual(info.bindings.map((binding) => [binding.name, binding.track_count]), [['Hero', 1], ['IntroCam', 0]]);
    assert.deepEqual(info.master_tracks.map((track) => track.class), ['MovieSceneCameraCutTrack']);

    await call('open_sequence', { sequence_path: '/Game/Cinematics/LS_Intro' });
    assert.equal((await call('set_playback_position', { frame: 48 })).frame, 48);
    const position = await call('get_playback_position', {});
    assert.equal(position.frame, 48);
    assert.equal(position.end_frame, 120000);

    const read = await client.readResource({ uri: 'unreal://sequencer/current' });
    assert.equal(read.contents[0].mimeType, 'application/json');
    const current = JSON.parse(read.contents[0].text);
    assert.equal(current.path, '/Game/Cinematics/LS_Intro.LS_Intro');
    assert.equal(current.current_frame, 48);

    const prompt = await client.getPrompt({ name: 'cinematic_shot_authoring', arguments: { duration_seconds: '2.5' } });
    assert.equal(prompt.messages.length, 1);
    assert.match(prompt.messages[0].content.text, /duration_seconds = 2\.50\n/);

    const render = await client.callTool({ name: 'sequencer_query', arguments: { action: 'render_sequence',
      params: { sequence_path: '/Game/Cinematics/LS_Intro', output_directory: root, resolution_x: 64, resolution_y: 64 } } });
    assert.equal(render.isError, true);
    assert.equal(render.content[0].text, 'render_sequence is not built yet');

    await client.close();
  } catch (error) {
    console.error(editorLog());
    throw error;
  } finally {
    await stopEditor(editor, editorLog);
    rmSync(root, { recursive: true, force: true });
  }
});
