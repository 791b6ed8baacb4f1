// The asset-library actions of blender_query through the official MCP TypeScript SDK, with Debian's Blender on
// a virtual display and every service's address on the loopback fakes: Poly Haven search gives the fake's
// asset ids, Poly Pizza's model lands in the scene with its attribution, and a Hyper3D Rodin job goes from
// submission through polling to the import.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { withEditorClient } from './editor_process.mjs';
import { askBlender, startVirtualDisplay } from './blender_session.mjs';
import { pollJob } from './fal_session.mjs';
import { startEditorWithAssetFakes, startFakeServices } from './blender_assets_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;
const fakeServicesBin = process.env.DRAVIK_FAKE_SERVICES_BIN;

test('blender_query asset-library actions with a real Blender against the service fakes', { timeout: 400000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  assert.ok(fakeServicesBin, 'DRAVIK_FAKE_SERVICES_BIN must name the fake_services program (ctest sets it)');
  const fakes = await startFakeServices(fakeServicesBin);
  const display = await startVirtualDisplay();
  try {
    const started = await startEditorWithAssetFakes(editorBin, project, display.display, fakes.urls, 'dravik-blender-assets-http-');
    await withEditorClient(started, started.port, started.root, 'dravik-blender-assets-test', async (client) => {
      // A call refused while Blender starts in the background is asked again.
      const call = async (action, params = {}) => {
        const result = await askBlender(client, action, params);
        assert.equal(result.isError, false, `${action}: ${result.text}`);
        return JSON.parse(result.text);
      };
      const job = async (action, params) => {
        const queued = await call(action, params);
        assert.equal(queued.status, 'queued');
        const done = await pollJob(client, queued.job_id, { timeoutMs: 300000 });
        assert.equal(done.status, 'completed', JSON.stringify(done));
        return done.result;
      };

      // What the fake serves for "brick": asked of it directly, then through the editor and Blender.
      const listing = await (await fetch(`${fakes.urls.polyhaven}/assets`)).json();
      const brickIds = Object.entries(listing)
        .filter(([id, info]) => `${id} ${info.name} ${(info.tags ?? []).join(' ')} ${(info.categories ?? []).join(' ')}`.toLowerCase().includes('brick'))
        .map(([id]) => id).sort();
      assert.ok(brickIds.length > 0, 'the Poly Haven fake serves brick assets');
      const found = await call('search_polyhaven_assets', { query: 'brick' });
      assert.equal(found.backend, 'dravik_bridge');
      assert.deepEqual(found.assets.map((asset) => asset.id).sort(), brickIds);

      const status = await call('get_polypizza_status');
      assert.deepEqual([status.enabled, status.key_configured], [true, true]);
      assert.ok(!JSON.stringify(status).includes('pp-test-key'), 'the key is not in the reply');

      const pizza = await job('download_polypizza_model', { model_id: 'pp-chair-01', normalize_size: true, target_size: 2 });
      assert.match(pizza.polypizza_attribution, /Wooden Chair by Quaternius \[CC0\]/);
      assert.ok(Math.abs(Math.max(...pizza.dimensions) - 2) < 1e-3, JSON.stringify(pizza.dimensions));

      const submitted = await call('generate_hyper3d_model_via_text', { text_prompt: 'a wooden cup' });
      let polled;
      for (let attempt = 0; attempt < 5 && !(polled && polled.done); attempt += 1) {
        polled = await call('poll_rodin_job_status', { subscription_key: submitted.subscription_key });
      }
      assert.equal(polled.done, true);
      const imported = await job('import_generated_asset', { name: 'Cup', task_uuid: submitted.task_uuid });
      assert.deepEqual(imported.root_objects, ['Cup']);

      const scene = await call('get_scene_info');
      const names = JSON.stringify(scene);
      assert.ok(names.includes('Cup'), names);
    });
  } finally {
    await display.stop();
    await fakes.stop();
  }
});
