// The meshterrain_query tool seen by the official MCP TypeScript SDK: the stand-in editor runs a temporary copy
// of the example project (its content M_Ground and the heightmap Heightmaps/Demo129.png) on a free loopback port.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { existsSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { startEditorOnCopy, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

test('meshterrain_query through the MCP SDK against the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const session = await startEditorOnCopy(editorBin, project, 'dravik-meshterrain-http-');
  try {
    const client = new Client({ name: 'dravik-meshterrain-http-test', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`));
    await within(30000, client.connect(transport), 'initialize');

    const raw = (action, params) => client.callTool({ name: 'meshterrain_query', arguments: { action, params } });
    const call = async (action, params) => {
      const result = await raw(action, params);
      assert.equal(result.isError, false, `${action}: ${result.content[0].text}`);
      return JSON.parse(result.content[0].text);
    };

    const created = await call('create_terrain', { name: 'T' });
    assert.equal(created.ok, true);
    assert.equal(created.terrain, 'T');
    assert.equal(created.base_actor, 'T_Base');
    assert.equal(created.note, 'Nanite sections build over subsequent editor ticks; fly the camera to refresh virtual shadows.');

    const noise = { modifier_type: 'noise', params: { intensity: 2, fbm_octaves: 3, bogus: 1 } };
    const first = await call('add_modifier', noise);
    assert.equal(first.modifier, 'T_noise');
    assert.deepEqual(first.applied_params, ['Intensity', 'FBMOctaves']);
    assert.deepEqual(first.unknown_params, ['bogus']);
    assert.equal((await call('add_modifier', noise)).modifier, 'T_noise_2');

    // Empty references cannot unhook a modifier from its terrain or its host.
    const cut = await call('set_modifier_params', { modifier: 'T_noise', params: { affected_mesh_partition: '', attach_parent: '' } });
    assert.deepEqual(cut.applied_params, []);
    assert.equal(cut.unknown_params.length, 2);
    assert.ok((await call('list_modifiers', {})).modifiers.some((modifier) => modifier.host_actor === 'T_noise'));
    // A value that is no number is not written into a numeric parameter as 0.
    const words = await call('set_modifier_params', { modifier: 'T_noise', params: { intensity: 'abc', fbm_octaves: null } });
    assert.deepEqual(words.applied_params, []);
    assert.deepEqual(words.unknown_params, [
      "intensity (value for property 'Intensity' is not a number)", "fbm_octaves (value for property 'FBMOctaves' is not a number)",
    ]);

    // A layer text is applied only when the layer then holds the name it gives: a misspelt member is listed with
    // its reason and the layer keeps its name.
    const layered = await call('set_modifier_params', { modifier: 'T_noise', params: { priority_layer: '(Name="Sculpt")' } });
    assert.deepEqual(layered.applied_params, ['PriorityLayer']);
    const misspelt = await call('set_modifier_params', { modifier: 'T_noise', params: { priority_layer: '(Nmae="Paint")' } });
    assert.deepEqual(misspelt.applied_params, []);
    assert.match(misspelt.unknown_params[0], /^priority_layer \(could not parse value for property 'PriorityLayer': '\(Nmae="Paint"\)' names Nmae, /);
    const layers = (await call('list_modifiers', {})).modifiers.filter((modifier) => modifier.host_actor === 'T_noise');
    assert.deepEqual(layers.map((modifier) => modifier.layer_type), ['Sculpt']);

    const definition = await call('create_definition', {
      save_path: '/Game/MeshTerrain/MPD_T.MPD_T', material: '/Game/Materials/M_Ground.M_Ground',
    });
    assert.equal(definition.definition, '/Game/MeshTerrain/MPD_T.MPD_T');
    assert.equal(definition.based_on, '/MeshPartition/DataAssets/MPD_Default.MPD_Default');
    assert.equal(definition.material, '/Game/Materials/M_Ground.M_Ground');
    assert.equal(definition.saved, true);
    assert.ok(existsSync(path.join(session.copy, 'Content', 'MeshTerrain', 'MPD_T.uasset')));

    await call('set_terrain_definition', { definition: '/Game/MeshTerrain/MPD_T.MPD_T' });
    const listed = await call('list_terrains', {});
    assert.equal(listed.count, 1);
    assert.equal(listed.terrains[0].name, 'T');
    assert.equal(listed.terrains[0].definition, '/Game/MeshTerrain/MPD_T.MPD_T');
    assert.equal(listed.terrains[0].material, '/Game/Materials/M_Ground.M_Ground');
    assert.equal(listed.terrains[0].modifier_count, 3, 'the base layer and the two noise modifiers');

    const imported = await call('import_heightmap_terrain', {
      heightmap_file: 'Heightmaps/Demo129.png', name: 'H', sections_x: 2, sections_y: 2, location: [1000, 0, 0],
    });
    assert.equal(imported.base_actors.length, 4);
    for (const label of imported.base_actors) assert.match(label, /^H_Base_/);
    assert.deepEqual(imported.location, [1000, 0, 0]);

    // A large grid is built off the game thread: the call answers with a job, and the editor keeps answering.
    const big = await call('create_terrain', { name: 'Big', vertex_count_x: 1025, vertex_count_y: 1025 });
    assert.match(big.async_job_id, /^job_[0-9a-f-]{36}$/);
    const status = await client.callTool({ name: 'dravik_status', arguments: {} });
    assert.equal(status.isError, false);
    let job;
    const deadline = Date.now() + 120000;
    for (;;) {
      job = JSON.parse((await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: big.async_job_id } })).content[0].text);
      if (!['queued', 'running'].includes(job.status)) break;
      assert.ok(Date.now() < deadline, `the terrain was not built within two minutes (last: ${job.message})`);
      await sleep(100);
    }
    assert.equal(job.status, 'completed', job.error);
    assert.equal(job.message, 'Created the terrain with a base mesh of 1050625 vertices');
    assert.equal(job.result.terrain, 'Big');
    assert.equal(job.result.base_actor, 'Big_Base');

    // A path that climbs out of the project is refused before anything is read.
    const outside = await raw('import_heightmap_terrain', { heightmap_file: '../../etc/passwd' });
    assert.equal(outside.isError, true);
    assert.match(outside.content[0].text, /must lie inside the project folder/);

    await client.close();
  } catch (error) {
    console.error(session.log);
    throw error;
  } finally {
    await session.stop();
  }
});
