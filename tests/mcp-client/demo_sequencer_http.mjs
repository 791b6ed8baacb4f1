// The sequencer step of scripts/demo, with the official MCP TypeScript SDK: describe the example's level
// sequence LS_Intro, open it in the Sequencer editor, scrub it and read the current-sequence resource.
// Nothing is saved.
//
//   node demo_sequencer_http.mjs --url http://127.0.0.1:<port>/mcp
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [flag, url] = process.argv.slice(2);
if (flag !== '--url' || !url) throw new Error('usage: demo_sequencer_http.mjs --url <endpoint>');

const client = new Client({ name: 'dravik-demo-sequencer', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));

async function sequencer(action, params) {
  const result = await client.callTool({ name: 'sequencer_query', arguments: { action, params } });
  const text = result.content?.[0]?.text ?? '';
  if (result.isError) throw new Error(`sequencer_query ${action}: ${text}`);
  console.log(`sequencer_query ${action} ${JSON.stringify(params)}\n  -> ${text}`);
  return JSON.parse(text);
}

await sequencer('get_info', { sequence_path: '/Game/Cinematics/LS_Intro' });
await sequencer('open_sequence', { sequence_path: '/Game/Cinematics/LS_Intro', lock_camera_cut: true });
await sequencer('set_playback_position', { frame: 48 });
await sequencer('get_playback_position', {});
const resource = await client.readResource({ uri: 'unreal://sequencer/current' });
console.log(`resources/read unreal://sequencer/current\n  -> ${resource.contents[0].text}`);
await sequencer('close_sequence', {});
await client.close();
