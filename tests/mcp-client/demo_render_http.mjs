// The render step of scripts/demo, with the official MCP TypeScript SDK: render twelve frames of the
// example's level sequence LS_Intro into the project's Saved/MovieRenders/Demo, poll the async job to
// completion and list the frames.
//
//   node demo_render_http.mjs --url http://127.0.0.1:<port>/mcp --project-dir <folder of the .uproject>
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--url'] || !args['--project-dir']) throw new Error('usage: demo_render_http.mjs --url <endpoint> --project-dir <folder>');

const client = new Client({ name: 'dravik-demo-render', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(args['--url'])));

const folder = path.join(args['--project-dir'], 'Saved', 'MovieRenders', 'Demo');
const params = { sequence_path: '/Game/Cinematics/LS_Intro', output_directory: folder, resolution_x: 320, resolution_y: 180, start_frame: 0, end_frame: 12 };
const started = await client.callTool({ name: 'sequencer_query', arguments: { action: 'render_sequence', params } });
const text = started.content?.[0]?.text ?? '';
if (started.isError) throw new Error(`render_sequence: ${text}`);
console.log(`sequencer_query render_sequence ${JSON.stringify(params)}\n  -> ${text}`);
const jobId = JSON.parse(text).async_job_id;

const deadline = Date.now() + 60000;
let job;
let lastLine = '';
for (;;) {
  job = JSON.parse((await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: jobId } })).content[0].text);
  const line = `  dravik_get_async_job -> ${job.status}${job.message ? ` (${job.message})` : ''}`;
  if (line !== lastLine) console.log(line);
  lastLine = line;
  if (!['queued', 'running'].includes(job.status)) break;
  if (Date.now() > deadline) throw new Error('the render did not finish within a minute');
  await sleep(200);
}
if (job.status !== 'completed') throw new Error(`the render ended ${job.status}: ${job.error ?? job.message}`);
console.log(`  result: ${JSON.stringify(job.result)}`);
const files = readdirSync(folder).filter((name) => name.endsWith('.png')).sort();
const first = readFileSync(path.join(folder, files[0]));
console.log(`  ${files.length} frames in ${folder}: ${files[0]} … ${files[files.length - 1]} (${first.readUInt32BE(16)}x${first.readUInt32BE(20)} PNG)`);
await client.close();
