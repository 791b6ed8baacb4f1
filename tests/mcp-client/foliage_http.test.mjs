// The foliage_query tool seen by the official MCP TypeScript SDK: the stand-in editor runs a temporary copy
// of the example project (its startup map has the 100 m Floor and DemoLandscape with "Grass" painted on its
// lower-X half, its content SM_Rock and FT_Grass) on a free loopback port.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { startEditorOnCopy, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

test('foliage_query through the MCP SDK against the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const session = await startEditorOnCopy(editorBin, project, 'dravik-foliage-http-');
  try {
    const client = new Client({ name: 'dravik-foliage-http-test', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`));
    await within(30000, client.connect(transport), 'initialize');

    const call = async (action, params) => {
      const result = await client.callTool({ name: 'foliage_query', arguments: { action, params } });
      assert.equal(result.isError, false, `${action}: ${result.content[0].text}`);
      return JSON.parse(result.content[0].text);
    };

    const created = await call('create_foliage_type', {
      static_mesh: '/Game/Meshes/SM_Rock.SM_Rock', save_path: '/Game/Foliage/FT_Rock', random_scale: { min: 0.8, max: 1.2 },
    });
    assert.equal(created.foliage_type, '/Game/Foliage/FT_Rock.FT_Rock');
    assert.equal(created.saved, true);
    assert.deepEqual(created.applied_params, ['random_scale']);
    assert.ok(existsSync(path.join(session.copy, 'Content', 'Foliage', 'FT_Rock.uasset')));

    const scattered = await call('scatter_foliage', {
      foliage_type: '/Game/Foliage/FT_Rock.FT_Rock', center: [0, 0, 0], radius: 1000, count: 5000, seed: 7,
    });
    assert.ok(scattered.placed > 0, JSON.stringify(scattered));
    assert.ok(scattered.rejected > 0, 'the square around the circle has corners');
    for (const corner of [scattered.bounds.min, scattered.bounds.max]) {
      assert.ok(Math.abs(corner.x) <= 1000 && Math.abs(corner.y) <= 1000, JSON.stringify(corner));
    }
    // On the floor at Z 0, and on top of the map's 1 m Cube (at Y 200) where it stands in the circle.
    assert.equal(scattered.bounds.min.z, 0);
    assert.equal(scattered.bounds.max.z, 100);

    // An area the sampler refuses is an error with its reason, not "ok, placed 0, rejected 0".
    for (const params of [{ radius: 300000 }, { radius: 10, min_spacing: 0.001 }, { radius: 1e300 }]) {
      const refused = await client.callTool({ name: 'foliage_query', arguments: { action: 'scatter_foliage',
        params: { foliage_type: '/Game/Foliage/FT_Rock.FT_Rock', center: [0, 0, 0], count: 5, ...params } } });
      assert.equal(refused.isError, true, JSON.stringify(params));
      assert.match(refused.content[0].text, /^Poisson sampling refused the scatter area/);
    }

    const counted = await call('get_instance_count', {});
    assert.equal(counted.total_instances, scattered.placed);

    const removed = await call('remove_foliage_in_radius', { center: [0, 0, 0], radius: 1000 });
    assert.equal(removed.removed, scattered.placed);

    const layered = await call('scatter_foliage_on_layer', {
      foliage_type: '/Game/Foliage/FT_Grass.FT_Grass', landscape: 'DemoLandscape', layer_name: 'Grass', seed: 3,
    });
    assert.ok(layered.rejected_by_weight > 0, JSON.stringify(layered));
    assert.ok(layered.placed > 0, JSON.stringify(layered));
    const grass = await call('get_foliage_in_radius', {
      center: [23150, 3150, 0], radius: 10000, foliage_type: '/Game/Foliage/FT_Grass.FT_Grass', limit: 5000,
    });
    assert.equal(grass.total_matched, layered.placed);
    // Vertex 31 of 0..63 is the last painted column: it owns local X up to 31.5, 100 units each from X 20000.
    for (const instance of grass.instances) {
      assert.ok(instance.location.x >= 20000 && instance.location.x <= 23150, JSON.stringify(instance.location));
    }

    await client.close();
  } catch (error) {
    console.error(session.log);
    throw error;
  } finally {
    await session.stop();
  }
});
