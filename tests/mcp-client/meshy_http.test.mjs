// The Meshy 3D actions of asset_query seen by the official MCP TypeScript SDK: the stand-in editor runs a copy
// of the example project with the Meshy and fal keys in the per-user settings, Meshy on its loopback fake
// (tests/fakes/fake_meshy) and fal on its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { assetQuery, pollJob } from './fal_session.mjs';
import { MESHY_KEY, startMeshySession } from './meshy_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const fakeBin = process.env.DRAVIK_FAKE_FAL_BIN;
const meshyBin = process.env.DRAVIK_FAKE_MESHY_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

function assertMaterialAndTexture(result) {
  const name = result.asset_name;
  const folder = result.static_mesh_path.slice(0, result.static_mesh_path.lastIndexOf('/'));
  const objectPath = (asset) => `${folder}/${asset}.${asset}`;
  assert.equal(result.static_mesh_path, objectPath(name));
  assert.deepEqual(result.created_assets, [objectPath(`M_${name}_Material0`), objectPath(`T_${name}_BaseColor`)], JSON.stringify(result));
}

test('generate_3d, uv_unwrap_mesh and remesh_mesh through the MCP SDK against the stand-in editor and the Meshy fake', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(fakeBin, 'DRAVIK_FAKE_FAL_BIN must name the fake_fal program (ctest sets it)');
  assert.ok(meshyBin, 'DRAVIK_FAKE_MESHY_BIN must name the fake_meshy program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const session = await startMeshySession({ editorBin, fakeBin, meshyBin, project, prefix: 'dravik-meshy-http-' });
  try {
    const { client } = session;
    // A prompt goes through a Meshy image first, then the image becomes the model.
    const reply = await assetQuery(client, 'generate_3d', { prompt: 'a wooden crate' });
    assert.equal(reply.estimated_credits, 24);
    const generated = await pollJob(client, reply.job_id);
    assert.equal(generated.status, 'completed', JSON.stringify(generated));
    assert.equal(generated.result.mode, 'text-to-3d');
    assert.ok(generated.result.image_task_id, JSON.stringify(generated.result));
    assert.match(generated.result.static_mesh_path, /^\/Game\/Generated\/Meshes\/SM_Meshy_/);
    assert.equal(generated.result.credits_spent, 24);
    // The model's material and texture are listed beside the mesh, never the mesh itself.
    assertMaterialAndTexture(generated.result);

    // The dense demo mesh is over the unwrap's face limit: refused before anything is sent.
    const posted = () => readFileSync(session.meshyRecord, 'utf8').trim().split('\n').map((line) => JSON.parse(line))
      .filter((request) => request.method === 'POST').map((request) => request.path);
    const before = posted();
    await assert.rejects(assetQuery(client, 'uv_unwrap_mesh', { asset_path: '/Game/Demo/SM_Dense' }),
      (error) => /50000/.test(error.message) && /40000/.test(error.message));
    assert.deepEqual(posted(), before, 'the refused unwrap sent nothing');

    const remesh = await assetQuery(client, 'remesh_mesh', { asset_path: '/Game/Demo/SM_Crate' });
    const remeshed = await pollJob(client, remesh.job_id);
    assert.equal(remeshed.status, 'completed', JSON.stringify(remeshed));
    assert.equal(remeshed.result.source, '/Game/Demo/SM_Crate');
    assertMaterialAndTexture(remeshed.result);
    assert.ok(posted().some((requestPath) => requestPath.endsWith('/openapi/v1/remesh')), JSON.stringify(posted()));

    for (const job of [generated, remeshed]) assert.ok(!JSON.stringify(job).includes(MESHY_KEY), 'the key is never returned');
  } catch (error) {
    error.message += `\n--- editor stderr ---\n${session.log}`;
    throw error;
  } finally {
    await session.stop();
  }
});
