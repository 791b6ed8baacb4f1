// The Blender asset-library step of scripts/demo, with the official MCP TypeScript SDK: a stand-in editor on a
// copy of the example project starts Debian's Blender on a virtual display; the bridge add-on inside it asks
// the loopback service fakes: Poly Haven for "brick", Poly Pizza for a chair it imports with its attribution.
//
//   node demo_blender_assets_http.mjs --editor <dravik_standin_editor> --fake-services <fake_services> --project <.uproject>
import { withEditorClient } from './editor_process.mjs';
import { askBlender, startVirtualDisplay } from './blender_session.mjs';
import { pollJob } from './fal_session.mjs';
import { startEditorWithAssetFakes, startFakeServices } from './blender_assets_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--fake-services'] || !args['--project']) {
  throw new Error('usage: demo_blender_assets_http.mjs --editor <dravik_standin_editor> --fake-services <fake_services> --project <.uproject>');
}

const fakes = await startFakeServices(args['--fake-services']);
const display = await startVirtualDisplay();
try {
  const started = await startEditorWithAssetFakes(args['--editor'], args['--project'], display.display, fakes.urls, 'dravik-demo-blender-assets-');
  console.log(`the service fakes listen on ${fakes.base}; Blender's window goes to ${display.display}`);
  await withEditorClient(started, started.port, started.root, 'dravik-demo-blender-assets', async (client) => {
    const blender = async (action, params = {}) => {
      // A call refused while Blender starts in the background is asked again.
      const result = await askBlender(client, action, params);
      const { text } = result;
      if (result.isError) throw new Error(`blender_query ${action}: ${text}`);
      console.log(`blender_query ${action} ${JSON.stringify(params)}\n  -> ${text}`);
      const parsed = JSON.parse(text);
      if (parsed.status !== 'queued') return parsed;
      const job = await pollJob(client, parsed.job_id, { timeoutMs: 300000 });
      console.log(`  job ${parsed.job_id} -> ${JSON.stringify(job.result ?? job.error)}`);
      if (job.status !== 'completed') throw new Error(`blender_query ${action}: job ${job.status}`);
      return job.result;
    };
    await blender('search_polyhaven_assets', { query: 'brick' });
    await blender('get_polypizza_status');
    await blender('download_polypizza_model', { model_id: 'pp-chair-01', normalize_size: true, target_size: 1 });
    await blender('stop', { which: 'gui' });
  });
} finally {
  await display.stop();
  await fakes.stop();
}
