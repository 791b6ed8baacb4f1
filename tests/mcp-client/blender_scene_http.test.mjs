// The Blender scene and code actions through the official MCP TypeScript SDK: Debian's Blender with its window
// on a virtual display runs agent code, takes a viewport screenshot, exports, saves and opens inside the project;
// then the plain mcp-for-blender add-on (the fake, on the editor's plain add-on port) runs code under its own names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { withEditorClient } from './editor_process.mjs';
import { processRuns, startEditorWithBlenderOnCopy, startVirtualDisplay } from './blender_session.mjs';
import { blenderCaller, startPlainAddon } from './blender_scene_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

test('execute_blender_code and the scene actions on the bridge, then code on the plain add-on', { timeout: 500000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  const display = await startVirtualDisplay();
  const { root, copy, started } = await startEditorWithBlenderOnCopy(editorBin, project, 'dravik-blender-scene-', display.display);
  let blenderPid = 0;
  let plain = null;
  try {
    await withEditorClient(started, started.port, root, 'dravik-blender-scene-test', async (client) => {
      const call = blenderCaller(client);

      const cube = await call('execute_blender_code', {
        code: "import bpy\nbpy.ops.mesh.primitive_cube_add()\noutputs = {'n': len(bpy.data.objects)}\n",
      });
      assert.equal(cube.status, 'completed', JSON.stringify(cube));
      assert.equal(cube.result.had_python_error, false);
      assert.ok(cube.result.outputs.n >= 1, JSON.stringify(cube.result));
      assert.equal(cube.result.backend, 'dravik_bridge');
      blenderPid = (await call('status')).sessions[0].pid;

      // Code that outlives its timeout in the window: the window stays open with the cube in it, and the
      // session refuses commands until Blender is done.
      const release = path.join(root, 'release-spin');
      const spin = await call('execute_blender_code', {
        code: `import os, time\nwhile not os.path.exists(${JSON.stringify(release)}):\n    time.sleep(0.05)\n`, timeout_s: 2,
      });
      assert.equal(spin.status, 'failed', JSON.stringify(spin));
      assert.match(spin.error, /^timed out waiting for Blender after 2 s; Blender is still busy with that command/);
      assert.ok(processRuns(blenderPid), 'the Blender window was closed');
      assert.deepEqual((await call('status')).sessions.map((s) => s.kind), ['gui']);
      const whileBusy = await call('execute_blender_code', { code: 'x = 1\n' });
      assert.equal(whileBusy.status, 'failed', JSON.stringify(whileBusy));
      assert.match(whileBusy.error, /^Blender is still busy with an earlier command/);
      writeFileSync(release, '');
      let again = null;
      for (let attempt = 0; attempt < 100; attempt += 1) {
        again = await call('execute_blender_code', { code: "import bpy\noutputs = {'n': len(bpy.data.objects)}\n" });
        if (again.status !== 'failed' || !/^Blender is still busy/.test(again.error)) break;
      }
      assert.equal(again.status, 'completed', JSON.stringify(again));
      assert.equal(again.result.outputs.n, cube.result.outputs.n, 'what was in the window is still there');
      assert.equal((await call('status')).sessions[0].pid, blenderPid);

      const failed = await call('execute_blender_code', { code: 'a = 1\nb = zz\n' });
      assert.equal(failed.status, 'completed', JSON.stringify(failed));
      assert.equal(failed.result.had_python_error, true);
      assert.equal(failed.result.error_type, 'NameError');
      assert.equal(failed.result.error_line, 2);

      const scene = await call('get_scene_info');
      assert.equal(scene.backend, 'dravik_bridge');
      assert.ok(scene.objects.some((o) => o.type === 'MESH'), JSON.stringify(scene));

      const shot = await call('get_viewport_screenshot', { max_size: 400 });
      assert.ok(shot.filepath.startsWith(path.join(copy, 'Saved', 'Dravik', 'Blender', 'screenshots', 'blender_viewport_')), shot.filepath);
      assert.equal(readFileSync(shot.filepath).subarray(1, 4).toString(), 'PNG');
      assert.ok(Math.max(shot.width, shot.height) <= 400, JSON.stringify(shot));

      const exported = await call('export_scene', { filepath: 'Saved/Exports/scene.glb' });
      assert.equal(exported.filepath, path.join(copy, 'Saved', 'Exports', 'scene.glb'));
      assert.equal(readFileSync(exported.filepath).subarray(0, 4).toString(), 'glTF');

      const saved = await call('save_blend', { filepath: 'Saved/Blends/scene.blend' });
      assert.ok(existsSync(saved.filepath), saved.filepath);
      const refused = await call('open_blend', { filepath: path.join(root, 'elsewhere.blend') }, { expectError: true });
      assert.match(refused, /not inside the project folder/);
      assert.ok(refused.includes(copy), refused);
      const opened = await call('open_blend', { filepath: saved.filepath });
      assert.ok(opened.objects >= 1, JSON.stringify(opened));

      const node = await call('describe_node_type', { bl_idname: 'ShaderNodeBsdfPrincipled' });
      assert.ok(node.inputs.some((s) => s.name === 'Base Color'));
      const rna = await call('bpy_api_lookup', { query: 'bpy.ops.mesh.primitive_cube_add' });
      assert.ok(rna.properties.some((p) => p.identifier === 'size'));

      assert.ok((await call('stop', { which: 'all' })).stopped.includes('gui'));
      plain = await startPlainAddon(path.join(root, 'plain-addon'), Number(started.env.DRAVIK_BLENDER_PLAIN_PORT));
      const viaPlain = await call('execute_blender_code', { code: 'a = 1\nb = 2\nprint(x)\n', auto_launch: false });
      assert.equal(viaPlain.status, 'completed', JSON.stringify(viaPlain));
      assert.equal(viaPlain.result.error_type, 'NameError');
      assert.equal(viaPlain.result.error_line, 3);
      assert.equal(viaPlain.result.backend, 'mcp-for-blender');
      const requests = readFileSync(path.join(root, 'plain-addon', 'requests.log'), 'utf8');
      assert.match(requests, /"type": "execute_code"/);
    });
  } finally {
    plain?.stop();
    if (blenderPid && processRuns(blenderPid)) process.kill(blenderPid, 'SIGKILL');
    await display.stop();
  }
});
