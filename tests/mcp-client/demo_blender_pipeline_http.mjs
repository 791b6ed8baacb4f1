// The Blender pipeline step of scripts/demo, with the official MCP TypeScript SDK: on a copy of the example
// project, Debian's headless Blender analyses /Game/Demo/SM_Crate (exported by the editor to glTF) and
// decimates SourceArt/Rock.obj in a job whose result is imported under /Game/Blender.
//
//   node demo_blender_pipeline_http.mjs --editor <dravik_standin_editor> --project <.uproject>
import { cpSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { withEditorClient } from './editor_process.mjs';
import { askBlender, startEditorWithBlender } from './blender_session.mjs';
import { pollJob } from './fal_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--project']) throw new Error('usage: demo_blender_pipeline_http.mjs --editor <dravik_standin_editor> --project <.uproject>');

const root = mkdtempSync(path.join(tmpdir(), 'dravik-demo-blender-pipeline-'));
const copy = path.join(root, path.basename(path.dirname(args['--project'])));
cpSync(path.dirname(args['--project']), copy, { recursive: true });
const started = await startEditorWithBlender(args['--editor'], path.join(copy, path.basename(args['--project'])), root, '');
console.log(`the editor runs on a copy in ${copy}`);
await withEditorClient(started, started.port, root, 'dravik-demo-blender-pipeline', async (client) => {
  const blender = async (action, params = {}) => {
    // A call refused while the worker starts in the background is asked again.
    const result = await askBlender(client, action, params);
    const { text } = result;
    if (result.isError) throw new Error(`blender_query ${action}: ${text}`);
    console.log(`blender_query ${action} ${JSON.stringify(params)}\n  -> ${text}`);
    return JSON.parse(text);
  };
  await blender('analyze_mesh', { input: '/Game/Demo/SM_Crate' });
  const queued = await blender('decimate', { input: path.join(copy, 'SourceArt', 'Rock.obj'), ratio: 0.5, format: 'obj', destination: '/Game/Blender' });
  const job = await pollJob(client, queued.job_id, { timeoutMs: 300000, onChange: (line) => console.log(`  dravik_get_async_job -> ${line}`) });
  if (job.status !== 'completed') throw new Error(`decimate: ${JSON.stringify(job)}`);
  console.log(`  decimated ${job.result.before.triangles} -> ${job.result.after.triangles} triangles, imported ${job.result.imported.meshes.asset_paths.join(', ')}`);
  await blender('stop', { which: 'worker' });
});
