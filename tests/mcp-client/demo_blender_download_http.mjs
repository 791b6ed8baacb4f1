// The Blender download step of scripts/demo, with the official MCP TypeScript SDK: a stand-in editor on a copy of
// the example project downloads a zip holding the fake Blender from the loopback download server (named by a
// manifest with its digest), unpacks it with the fake Windows tar.exe and finds it in the per-user cache.
//
//   node demo_blender_download_http.mjs --editor <dravik_standin_editor> --fake-download <fake_download> --project <.uproject>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { withEditorClient } from './editor_process.mjs';
import { autoApprove, downloadEnvironment, makeBlenderZip, startDownloadServer, startEditorOnProjectCopy } from './blender_download_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--fake-download'] || !args['--project']) {
  throw new Error('usage: demo_blender_download_http.mjs --editor <dravik_standin_editor> --fake-download <fake_download> --project <.uproject>');
}
const fakes = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fakes');
const work = mkdtempSync(path.join(tmpdir(), 'dravik-demo-blender-download-'));
const zip = makeBlenderZip(work, path.join(fakes, 'blender/blender.exe'));
const server = await startDownloadServer(args['--fake-download'], zip);
const env = downloadEnvironment(work, zip, server.port, path.join(fakes, 'windows'));
try {
  const root = mkdtempSync(path.join(tmpdir(), 'dravik-demo-blender-download-editor-'));
  const started = await startEditorOnProjectCopy(args['--editor'], args['--project'], root, [autoApprove], env);
  await withEditorClient(started, started.port, root, 'dravik-demo-blender-download', async (client) => {
    const call = async (action, params = {}) => {
      const result = await client.callTool({ name: 'blender_query', arguments: { action, params } });
      const reply = JSON.parse(result.content[0].text);
      console.log(`blender_query ${action} ${JSON.stringify(params)}\n  -> ${JSON.stringify(reply)}`);
      if (result.isError) throw new Error(`${action} failed`);
      return reply;
    };
    const install = await call('install');
    let job;
    let last = '';
    do {
      await new Promise((resolve) => setTimeout(resolve, 200));
      job = JSON.parse((await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: install.job_id } })).content[0].text);
      const line = `${job.status}${job.message ? ` (${job.message})` : ''}`;
      if (line !== last) console.log(`  dravik_get_async_job -> ${line}`);
      last = line;
    } while (!['completed', 'failed', 'canceled'].includes(job.status));
    if (job.status !== 'completed') throw new Error(`install ended ${job.status}: ${job.error}`);
    console.log(`  result: ${JSON.stringify(job.result)}`);
    const status = await call('status', { rescan: true });
    if (status.blender?.source !== 'cache') throw new Error('the downloaded Blender was not found in the cache');
    await call('install');
  });
} finally {
  server.stop();
  rmSync(work, { recursive: true, force: true });
}
