// The Python step of scripts/demo, with the official MCP TypeScript SDK: run a script that prints and then
// raises (the error report comes back as a result, not a failure), then call the example project's
// persisted toolset tool word_count, which start-up registered without any register call.
//
//   node demo_python_http.mjs --url http://127.0.0.1:<port>/mcp
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [flag, url] = process.argv.slice(2);
if (flag !== '--url' || !url) throw new Error('usage: demo_python_http.mjs --url <endpoint>');

const client = new Client({ name: 'dravik-demo-python', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));

async function query(tool, action, params) {
  const result = await client.callTool({ name: tool, arguments: { action, params } });
  const text = result.content?.[0]?.text ?? '';
  if (result.isError) throw new Error(`${tool} ${action}: ${text}`);
  console.log(`${tool} ${action} ${JSON.stringify(params)}\n  -> ${text}`);
  return JSON.parse(text);
}

await query('python_query', 'execute_script', { code: "print(6*7)\nraise ValueError('bad input')\n", description: 'Answer check' });

// The loader runs about a second after start-up; give it a few.
const deadline = Date.now() + 15000;
for (;;) {
  try {
    await query('toolset_query', 'word_count', { text: 'to be or not to be' });
    break;
  } catch (error) {
    if (Date.now() > deadline) throw error;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}
await client.close();
