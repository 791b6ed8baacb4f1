// The image and character actions of asset_query seen by the official MCP TypeScript SDK: the stand-in editor
// runs a copy of the example project with the fal, Meshy and OpenAI keys in the per-user settings and each
// service on its loopback fake.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { assetQuery, FAL_KEY, pollJob } from './fal_session.mjs';
import { MESHY_KEY } from './meshy_session.mjs';
import { OPENAI_KEY, startImageSession } from './image_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const fakeBin = process.env.DRAVIK_FAKE_FAL_BIN;
const meshyBin = process.env.DRAVIK_FAKE_MESHY_BIN;
const openaiBin = process.env.DRAVIK_FAKE_OPENAI_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

test('generate_images, generate_animated_3d and rig_mesh through the MCP SDK against the stand-in editor and the fakes', { timeout: 240000 }, async () => {
  for (const [value, what] of [[editorBin, 'DRAVIK_STANDIN_EDITOR_BIN'], [fakeBin, 'DRAVIK_FAKE_FAL_BIN'], [meshyBin, 'DRAVIK_FAKE_MESHY_BIN'],
    [openaiBin, 'DRAVIK_FAKE_OPENAI_BIN'], [project, 'DRAVIK_DEMO_PROJECT']]) {
    assert.ok(value, `${what} must be set (ctest sets it)`);
  }
  const session = await startImageSession({ editorBin, fakeBin, meshyBin, openaiBin, project, prefix: 'dravik-image-http-' });
  try {
    const { client } = session;
    // Three images round-robin over nano-banana-2 and flux-schnell: 15 + 1 + 15 cents.
    const images = await assetQuery(client, 'generate_images', { prompt: 'a lighthouse at dusk', backend: 'fal', count: 3 });
    assert.equal(images.estimated_credits, 31);
    const batch = await pollJob(client, images.job_id);
    assert.equal(batch.status, 'completed', JSON.stringify(batch));
    assert.equal(batch.result.imported, 3);
    assert.deepEqual(batch.result.items.map((item) => item.asset_path), [
      '/Game/Generated/Images/T_GenImg_00_nano_banana_2',
      '/Game/Generated/Images/T_GenImg_01_flux_schnell',
      '/Game/Generated/Images/T_GenImg_02_nano_banana_2',
    ]);
    // A second batch into the same folder keeps the first one's images and takes the next free name.
    const repeat = await assetQuery(client, 'generate_images', { prompt: 'a lighthouse at dawn', backend: 'fal', count: 1 });
    const again = await pollJob(client, repeat.job_id);
    assert.equal(again.status, 'completed', JSON.stringify(again));
    assert.equal(again.result.imported, 1, JSON.stringify(again.result));
    assert.deepEqual(again.result.items.map((item) => item.asset_path), ['/Game/Generated/Images/T_GenImg_00_nano_banana_2_1']);

    const character = await assetQuery(client, 'generate_animated_3d', { prompt: 'a friendly robot, humanoid, T-pose' });
    assert.equal(character.estimated_credits, 32);
    const rigged = await pollJob(client, character.job_id);
    assert.equal(rigged.status, 'completed', JSON.stringify(rigged));
    assert.match(rigged.result.skeletal_mesh_path, /^\/Game\/Generated\/Characters\/Meshy_/);
    assert.ok(rigged.result.skeleton_path, JSON.stringify(rigged.result));
    assert.equal(rigged.result.basic_animation_paths.length, 2);
    assert.ok(rigged.result.basic_animation_paths.some((clip) => /_walking/.test(clip)), JSON.stringify(rigged.result));
    assert.ok(rigged.result.basic_animation_paths.some((clip) => /_running/.test(clip)), JSON.stringify(rigged.result));
    assert.equal(rigged.result.credits_spent, 32);
    const meshyPaths = readFileSync(session.meshyRecord, 'utf8').trim().split('\n').map((line) => JSON.parse(line))
      .filter((request) => request.method === 'POST').map((request) => request.path);
    assert.deepEqual(meshyPaths, ['/openapi/v1/text-to-image', '/openapi/v1/image-to-3d', '/openapi/v1/rigging', '/openapi/v1/animations']);

    const rig = await assetQuery(client, 'rig_mesh', { asset_path: '/Game/Demo/SM_Crate', method: 'native' });
    assert.equal(rig.method, 'native');
    assert.equal(rig.root_bone_name, 'root');
    assert.match(rig.skeletal_mesh_path, /^\/Game\/Generated\/Characters\/SK_Crate/);
    assert.ok(rig.skeleton_path, JSON.stringify(rig));

    for (const job of [batch, rigged, rig]) {
      const text = JSON.stringify(job);
      for (const key of [FAL_KEY, MESHY_KEY, OPENAI_KEY]) assert.ok(!text.includes(key), 'no key is ever returned');
    }
  } catch (error) {
    error.message += `\n--- editor stderr ---\n${session.log}`;
    throw error;
  } finally {
    await session.stop();
  }
});
