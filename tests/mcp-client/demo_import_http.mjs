// The import step of scripts/demo, with the official MCP TypeScript SDK: a stand-in editor with --demo-content
// on a copy of the example project; ImportSamples/Crate as a folder, KitPack.zip as a local archive,
// Sounds/beep.wav from a loopback URL and the Demo Library's Leaves01 texture set by its page address, each
// polled as a job.
//
//   node demo_import_http.mjs --editor <dravik_standin_editor> --project <.uproject>
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { startEditorOnCopy } from './editor_process.mjs';
import { pollJob } from './fal_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--project']) throw new Error('usage: demo_import_http.mjs --editor <dravik_standin_editor> --project <.uproject>');

const session = await startEditorOnCopy(args['--editor'], args['--project'], 'dravik-demo-import-', ['--demo-content']);
const beep = readFileSync(path.join(session.copy, 'ImportSamples', 'Sounds', 'beep.wav'));
const files = createServer((request, response) => {
  response.writeHead(request.url === '/beep.wav' ? 200 : 404, { 'Content-Type': 'audio/wav' });
  response.end(request.url === '/beep.wav' ? beep : undefined);
});
await new Promise((resolve) => files.listen(0, '127.0.0.1', resolve));
console.log(`The editor runs on a copy in ${session.copy}; beep.wav is served on 127.0.0.1:${files.address().port}`);
try {
  const client = new Client({ name: 'dravik-demo-import', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`)));
  const steps = [
    ['from_folder', { folder_path: 'ImportSamples/Crate' }],
    ['from_zip', { zip_path: 'ImportSamples/KitPack.zip' }],
    ['from_url', { url: `http://127.0.0.1:${files.address().port}/beep.wav` }],
    ['from_url', { url: 'https://demolib.invalid/asset/Leaves01' }],
  ];
  for (const [action, params] of steps) {
    const result = await client.callTool({ name: 'import_query', arguments: { action, params } });
    const text = result.content?.[0]?.text ?? '';
    if (result.isError) throw new Error(`import_query ${action}: ${text}`);
    console.log(`import_query ${action} ${JSON.stringify(params)}\n  -> ${text}`);
    const job = await pollJob(client, JSON.parse(text).job_id, { onChange: (line) => console.log(`  dravik_get_async_job -> ${line}`) });
    if (job.status !== 'completed') throw new Error(`${action} ended ${job.status}: ${job.error ?? job.message}`);
    console.log(`  result: ${JSON.stringify(job.result)}`);
  }
  await client.close();
} catch (error) {
  error.message += `\n--- editor stderr ---\n${session.log}`;
  throw error;
} finally {
  files.close();
  await session.stop();
}
