// The play-in-editor step of scripts/demo, with the official MCP TypeScript SDK: start PIE on the
// example's stand-in play level, jump three times with the space bar, click the HUD's StartButton through
// Slate, type into the focused text box, inject IA_Jump by its short name, show what the game saw, stop PIE.
//
//   node demo_pie_http.mjs --url http://127.0.0.1:<port>/mcp
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [flag, url] = process.argv.slice(2);
if (flag !== '--url' || !url) throw new Error('usage: demo_pie_http.mjs --url <endpoint>');

const client = new Client({ name: 'dravik-demo-pie', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));

async function call(tool, action, params, { expectError = false } = {}) {
  const result = await client.callTool({ name: tool, arguments: { action, params } });
  const text = result.content?.[0]?.text ?? '';
  if (Boolean(result.isError) !== expectError) throw new Error(`${tool} ${action}: ${text}`);
  console.log(`${tool} ${action} ${JSON.stringify(params)}\n  -> ${text}`);
  return expectError ? text : JSON.parse(text);
}

await call('pie_query', 'press_key', { key: 'space' }, { expectError: true });
await call('editor_query', 'start_pie', {});
await call('pie_query', 'press_key', { key: 'space', repeats: 3 });
await call('pie_query', 'widget_click', { x: 200, y: 130 });
await call('pie_query', 'click', { x: 200, y: 130 });
await call('pie_query', 'type_text', { text: 'Ada', delay_ms: 0 });
await call('pie_query', 'inject_input_action', { input_action: 'IA_Jump', value: true });
const state = await call('standin_query', 'pie_state', {});
console.log(`jumps ${state.jumps}, clicks ${JSON.stringify(state.clicks)}, typed "${state.typed}", pawn ${state.pawn}`);
await call('editor_query', 'stop_pie', {});
await client.close();
