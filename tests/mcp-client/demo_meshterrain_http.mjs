// The mesh-terrain step of scripts/demo, with the official MCP TypeScript SDK: a flat terrain with two noise
// modifiers, one of them tuned and reordered, a terrain imported from the example's heightmap, and the list of
// terrains. Nothing is saved.
//
//   node demo_meshterrain_http.mjs --url http://127.0.0.1:<port>/mcp
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [flag, url] = process.argv.slice(2);
if (flag !== '--url' || !url) throw new Error('usage: demo_meshterrain_http.mjs --url <endpoint>');

const client = new Client({ name: 'dravik-demo-meshterrain', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));

async function meshterrain(action, params) {
  const result = await client.callTool({ name: 'meshterrain_query', arguments: { action, params } });
  const text = result.content?.[0]?.text ?? '';
  if (result.isError) throw new Error(`meshterrain_query ${action}: ${text}`);
  console.log(`meshterrain_query ${action} ${JSON.stringify(params)}\n  -> ${text}`);
  return JSON.parse(text);
}

await meshterrain('create_terrain', { name: 'DemoTerrain', size_x: 3200, size_y: 3200, vertex_count_x: 33, vertex_count_y: 33 });
await meshterrain('add_modifier', { terrain: 'DemoTerrain', modifier_type: 'noise', params: { intensity: 2, fbm_octaves: 3, bogus: 1 } });
await meshterrain('add_modifier', { terrain: 'DemoTerrain', modifier_type: 'noise', priority: 1 });
await meshterrain('set_modifier_params', { terrain: 'DemoTerrain', modifier: 'DemoTerrain_noise_2', params: { intensity: 0.5 } });
await meshterrain('set_modifier_priority', { terrain: 'DemoTerrain', modifier: 'DemoTerrain_noise', priority: 2 });
await meshterrain('list_modifiers', { terrain: 'DemoTerrain' });
await meshterrain('import_heightmap_terrain', {
  heightmap_file: 'Heightmaps/Demo129.png', name: 'DemoHills', sections_x: 2, sections_y: 2, size_x: 12800, size_y: 12800, location: [20000, 0, 0],
});
await meshterrain('list_terrains', {});
await client.close();
