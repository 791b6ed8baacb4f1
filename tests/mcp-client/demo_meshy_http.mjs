// The Meshy step of scripts/demo, with the official MCP TypeScript SDK: a second stand-in editor on a copy of
// the example project, Meshy and fal on their loopback fakes; a model from a prompt, the refused UV unwrap of the
// dense demo mesh, and a remesh of the demo crate, each polled as a job.
//
//   node demo_meshy_http.mjs --editor <dravik_standin_editor> --fake-fal <fake_fal> --fake-meshy <fake_meshy> --project <.uproject>
import { assetQuery, pollJob } from './fal_session.mjs';
import { startMeshySession } from './meshy_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--fake-fal'] || !args['--fake-meshy'] || !args['--project']) {
  throw new Error('usage: demo_meshy_http.mjs --editor <dravik_standin_editor> --fake-fal <fake_fal> --fake-meshy <fake_meshy> --project <.uproject>');
}

const session = await startMeshySession({
  editorBin: args['--editor'], fakeBin: args['--fake-fal'], meshyBin: args['--fake-meshy'], project: args['--project'], prefix: 'dravik-demo-meshy-',
});
console.log(`Meshy and fal requests go to their fakes; the editor runs on a copy in ${session.copy}`);
try {
  const run = async (action, params) => {
    const reply = await assetQuery(session.client, action, params);
    console.log(`asset_query ${action} ${JSON.stringify(params)}\n  -> ${JSON.stringify(reply)}`);
    const job = await pollJob(session.client, reply.job_id, { onChange: (line) => console.log(`  dravik_get_async_job -> ${line}`) });
    if (job.status !== 'completed') throw new Error(`${action} ended ${job.status}: ${job.error ?? job.message}`);
    console.log(`  result: ${JSON.stringify(job.result)}`);
  };
  await run('generate_3d', { prompt: 'a wooden crate' });
  try {
    await assetQuery(session.client, 'uv_unwrap_mesh', { asset_path: '/Game/Demo/SM_Dense' });
    throw new Error('uv_unwrap_mesh on /Game/Demo/SM_Dense was not refused');
  } catch (error) {
    if (!/triangles/.test(error.message)) throw error;
    console.log(`asset_query uv_unwrap_mesh {"asset_path":"/Game/Demo/SM_Dense"}\n  -> refused: ${error.message}`);
  }
  await run('remesh_mesh', { asset_path: '/Game/Demo/SM_Crate' });
} catch (error) {
  error.message += `\n--- editor stderr ---\n${session.log}`;
  throw error;
} finally {
  await session.stop();
}
