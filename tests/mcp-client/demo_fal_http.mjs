// The fal step of scripts/demo, with the official MCP TypeScript SDK: a second stand-in editor on a copy
// of the example project, fal on the loopback fake; cut the background out of /Game/Demo/T_Checker, add a
// soundtrack to Content/Demo/clip.mp4 and make videos from two images on two models, each polled as a job.
//
//   node demo_fal_http.mjs --editor <dravik_standin_editor> --fake-fal <fake_fal> --project <.uproject>
import path from 'node:path';

import { assetQuery, pollJob, startFalSession } from './fal_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--fake-fal'] || !args['--project']) {
  throw new Error('usage: demo_fal_http.mjs --editor <dravik_standin_editor> --fake-fal <fake_fal> --project <.uproject>');
}

const session = await startFalSession({
  editorBin: args['--editor'], fakeBin: args['--fake-fal'], project: args['--project'], prefix: 'dravik-demo-fal-',
  settings: ['FalVideoModelsMask=24', 'VideoGenSessionCreditCap=1000'],
});
console.log(`fal requests go to the fake at ${session.falUrl}; the editor runs on a copy in ${session.copy}`);
try {
  const steps = [
    ['remove_background', { texture_path: '/Game/Demo/T_Checker' }],
    ['generate_video_audio', { video: path.join(session.copy, 'Content', 'Demo', 'clip.mp4'), prompt: 'soft wind, distant birds', duration_seconds: 4 }],
    ['generate_video', { prompt: 'slow dolly in', image_urls: ['https://img.test/a.png', 'https://img.test/b.png'] }],
  ];
  for (const [action, params] of steps) {
    const reply = await assetQuery(session.client, action, params);
    console.log(`asset_query ${action} ${JSON.stringify(params)}\n  -> ${JSON.stringify(reply)}`);
    const job = await pollJob(session.client, reply.job_id, { onChange: (line) => console.log(`  dravik_get_async_job -> ${line}`) });
    if (job.status !== 'completed') throw new Error(`${action} ended ${job.status}: ${job.error ?? job.message}`);
    console.log(`  result: ${JSON.stringify(job.result)}`);
  }
} catch (error) {
  error.message += `\n--- editor stderr ---\n${session.log}`;
  throw error;
} finally {
  await session.stop();
}
