// The level-sequence step of scripts/demo, with the official MCP TypeScript SDK: a forced reindex writes the
// project index, then the level_sequence queries read the example's LS_Director and LS_Plain from it.
//
//   node demo_levelsequence_http.mjs --url http://127.0.0.1:<port>/mcp
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [flag, url] = process.argv.slice(2);
if (flag !== '--url' || !url) throw new Error('usage: demo_levelsequence_http.mjs --url <endpoint>');

const client = new Client({ name: 'dravik-demo-levelsequence', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));

async function show(name, args) {
  const result = await client.callTool({ name, arguments: args });
  const text = result.content?.[0]?.text ?? '';
  if (result.isError) throw new Error(`${name} ${JSON.stringify(args)}: ${text}`);
  console.log(`${name} ${JSON.stringify(args)}\n  -> ${text}`);
}

const query = (action, params) => show('level_sequence_query', { action, params });

await show('dravik_reindex', { force: true });
await query('list_directors', {});
await query('list_director_functions', { asset_path: '/Game/Cinematics/LS_Director.LS_Director' });
await query('find_director_function_callers', { function_name: 'Start' });
await query('list_event_bindings', { asset_path: '/Game/Cinematics/LS_Director.LS_Director' });
await query('list_bindings', { asset_path: '/Game/Cinematics/LS_Plain.LS_Plain', kind: 'Spawnable' });
await client.close();
