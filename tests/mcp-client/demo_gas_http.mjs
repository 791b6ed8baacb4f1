// The attribute-binding step of scripts/demo, with the official MCP TypeScript SDK: start PIE on the
// example's stand-in play level, show the HUD's bound HealthBar and HealthText, take 25 health off through
// IA_Damage, show them again, stop PIE; then call the combograph namespace, which its bridge keeps reserved.
//
//   node demo_gas_http.mjs --url http://127.0.0.1:<port>/mcp
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [flag, url] = process.argv.slice(2);
if (flag !== '--url' || !url) throw new Error('usage: demo_gas_http.mjs --url <endpoint>');

const client = new Client({ name: 'dravik-demo-gas', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));

async function call(tool, action, params, { expectError = false } = {}) {
  const result = await client.callTool({ name: tool, arguments: { action, params } });
  const text = result.content?.[0]?.text ?? '';
  if (Boolean(result.isError) !== expectError) throw new Error(`${tool} ${action}: ${text}`);
  console.log(`${tool} ${action} ${JSON.stringify(params)}\n  -> ${text}`);
  return expectError ? text : JSON.parse(text);
}

await call('editor_query', 'start_pie', {});
let state = await call('standin_query', 'pie_state', {});
console.log(`hud before: ${JSON.stringify(state.hud)}`);
await call('pie_query', 'inject_input_action', { input_action: 'IA_Damage', value: 25 });
state = await call('standin_query', 'pie_state', {});
console.log(`hud after IA_Damage 25: ${JSON.stringify(state.hud)}`);
if (state.hud.HealthBar !== 0.75 || state.hud.HealthText !== '75 / 100') throw new Error('the HUD did not follow Health');
await call('editor_query', 'stop_pie', {});
await client.close();
