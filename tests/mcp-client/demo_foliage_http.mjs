// The foliage step of scripts/demo, with the official MCP TypeScript SDK: list the example's foliage types,
// preview and scatter FT_Grass on DemoLandscape's painted half, count and look at the instances, then remove
// them again. The level is not saved.
//
//   node demo_foliage_http.mjs --url http://127.0.0.1:<port>/mcp
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [flag, url] = process.argv.slice(2);
if (flag !== '--url' || !url) throw new Error('usage: demo_foliage_http.mjs --url <endpoint>');

const client = new Client({ name: 'dravik-demo-foliage', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));

async function foliage(action, params, show = (text) => text) {
  const result = await client.callTool({ name: 'foliage_query', arguments: { action, params } });
  const text = result.content?.[0]?.text ?? '';
  if (result.isError) throw new Error(`foliage_query ${action}: ${text}`);
  console.log(`foliage_query ${action} ${JSON.stringify(params)}\n  -> ${show(text)}`);
  return JSON.parse(text);
}

const grass = '/Game/Foliage/FT_Grass.FT_Grass';
await foliage('list_foliage_types', { path_filter: '/Game/Foliage' });
const layer = { foliage_type: grass, landscape: 'DemoLandscape', layer_name: 'Grass', seed: 3 };
await foliage('scatter_foliage_on_layer', { ...layer, dry_run: true });
await foliage('scatter_foliage_on_layer', layer);
await foliage('get_instance_count', {});
await foliage('get_foliage_in_radius', { center: [20000, 0, 0], radius: 500, limit: 3 });
await foliage('remove_foliage_in_radius', { center: [23150, 3150, 0], radius: 10000, foliage_type: grass });
await client.close();
