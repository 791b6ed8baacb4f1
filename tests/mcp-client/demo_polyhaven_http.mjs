// The Poly Haven step of scripts/demo, with the official MCP TypeScript SDK: the fake-service program serving
// Poly Haven's API, a stand-in editor on a copy of the example project pointed at it, a search for "rock" and
// the download of plant_01, whose glTF comes back with its Alpha map merged into the leaves' base colour.
//
//   node demo_polyhaven_http.mjs --editor <dravik_standin_editor> --fake-services <fake_services> --project <.uproject>
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { freePort, startEditor, stopEditor, waitForHealth } from './editor_process.mjs';
import { pollJob } from './fal_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--fake-services'] || !args['--project']) {
  throw new Error('usage: demo_polyhaven_http.mjs --editor <dravik_standin_editor> --fake-services <fake_services> --project <.uproject>');
}

const fake = spawn(args['--fake-services'], ['--services', 'polyhaven'], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve, reject) => {
  readline.createInterface({ input: fake.stdout }).on('line', (line) => {
    const match = /^SERVICE polyhaven (\S+)$/.exec(line);
    if (match) resolve(match[1]);
  });
  fake.on('exit', (code) => reject(new Error(`fake_services exited with ${code}`)));
});
const root = mkdtempSync(path.join(tmpdir(), 'dravik-demo-polyhaven-'));
const copy = path.join(root, path.basename(path.dirname(args['--project'])));
cpSync(path.dirname(args['--project']), copy, { recursive: true });
const port = await freePort();
const { editor, log } = startEditor(args['--editor'], path.join(copy, path.basename(args['--project'])), port, root, [], { DRAVIK_POLYHAVEN_API_URL: url });
console.log(`Poly Haven's fake answers at ${url}; the editor runs on a copy in ${copy}`);
try {
  await waitForHealth(port, editor);
  const client = new Client({ name: 'dravik-demo-polyhaven', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`)));
  for (const [action, params] of [['search_polyhaven', { query: 'rock' }], ['from_polyhaven', { model_uid: 'plant_01' }]]) {
    const result = await client.callTool({ name: 'import_query', arguments: { action, params } });
    const text = result.content?.[0]?.text ?? '';
    if (result.isError) throw new Error(`import_query ${action}: ${text}`);
    console.log(`import_query ${action} ${JSON.stringify(params)}\n  -> ${text}`);
    const job = await pollJob(client, JSON.parse(text).job_id, { onChange: (line) => console.log(`  dravik_get_async_job -> ${line}`) });
    console.log(`  result: ${JSON.stringify(job.result ?? job.error)}`);
  }
  const gltf = JSON.parse(readFileSync(path.join(copy, 'Intermediate', 'TessaronAssetImport', 'polyhaven', 'plant_01', 'plant_01_2k.gltf'), 'utf8'));
  console.log(`plant_01_2k.gltf's leaves now use ${gltf.images[0].uri} (${gltf.images[0].mimeType})`);
  await client.close();
} catch (error) {
  error.message += `\n--- editor stderr ---\n${log()}`;
  throw error;
} finally {
  await stopEditor(editor, log);
  fake.kill('SIGTERM');
}
