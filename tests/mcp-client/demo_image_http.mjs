// The image and character step of scripts/demo, with the official MCP TypeScript SDK: a stand-in editor on a copy
// of the example project, fal, Meshy and OpenAI on their loopback fakes; three fal images, a VFX texture hung on
// the demo Niagara system, an edit of the demo photo, an animated character and the rigid rig of the demo crate.
//
//   node demo_image_http.mjs --editor <dravik_standin_editor> --fake-fal <fake_fal> --fake-meshy <fake_meshy> --fake-openai <fake_openai> --project <.uproject>
import { assetQuery, pollJob } from './fal_session.mjs';
import { startImageSession } from './image_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--fake-fal'] || !args['--fake-meshy'] || !args['--fake-openai'] || !args['--project']) {
  throw new Error('usage: demo_image_http.mjs --editor <dravik_standin_editor> --fake-fal <fake_fal> --fake-meshy <fake_meshy> --fake-openai <fake_openai> --project <.uproject>');
}

const session = await startImageSession({
  editorBin: args['--editor'], fakeBin: args['--fake-fal'], meshyBin: args['--fake-meshy'], openaiBin: args['--fake-openai'],
  project: args['--project'], prefix: 'dravik-demo-image-',
});
console.log(`fal, Meshy and OpenAI requests go to their fakes; the editor runs on a copy in ${session.copy}`);
try {
  const run = async (action, params) => {
    const reply = await assetQuery(session.client, action, params);
    console.log(`asset_query ${action} ${JSON.stringify(params)}\n  -> ${JSON.stringify(reply)}`);
    const job = await pollJob(session.client, reply.job_id, { onChange: (line) => console.log(`  dravik_get_async_job -> ${line}`) });
    if (job.status !== 'completed') throw new Error(`${action} ended ${job.status}: ${job.error ?? job.message}`);
    console.log(`  result: ${JSON.stringify(job.result)}`);
  };
  await run('generate_images', { prompt: 'a lighthouse at dusk', backend: 'fal', count: 3 });
  await run('generate_vfx_texture', { prompt: 'soft round spark, white on black', backend: 'fal',
    niagara_system: '/Game/Demo/NS_Sparks', emitter: 'Sparks', renderer_index: 0 });
  await run('edit_image', { prompt: 'make it night', source_image: 'Content/Demo/photo.png', backend: 'openai' });
  await run('generate_animated_3d', { prompt: 'a friendly robot, humanoid, T-pose' });
  const rig = await assetQuery(session.client, 'rig_mesh', { asset_path: '/Game/Demo/SM_Crate', method: 'native' });
  console.log(`asset_query rig_mesh {"asset_path":"/Game/Demo/SM_Crate","method":"native"}\n  -> ${JSON.stringify(rig)}`);
} catch (error) {
  error.message += `\n--- editor stderr ---\n${session.log}`;
  throw error;
} finally {
  await session.stop();
}
