// The audio step of scripts/demo, with the official MCP TypeScript SDK: a stand-in editor on a copy of
// the example project, ElevenLabs on the loopback fake; a sound effect, the voice list with its slots and
// the stems of ImportSamples/Sounds/line01.wav, each polled as a job.
//
//   node demo_audio_http.mjs --editor <dravik_standin_editor> --fake-elevenlabs <fake_elevenlabs> --project <.uproject>
import path from 'node:path';

import { startElevenLabsSession } from './elevenlabs_session.mjs';
import { assetQuery, pollJob } from './fal_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--fake-elevenlabs'] || !args['--project']) {
  throw new Error('usage: demo_audio_http.mjs --editor <dravik_standin_editor> --fake-elevenlabs <fake_elevenlabs> --project <.uproject>');
}

const session = await startElevenLabsSession({
  editorBin: args['--editor'], fakeBin: args['--fake-elevenlabs'], project: args['--project'], prefix: 'dravik-demo-audio-', fakeArgs: ['--tier', 'creator'],
});
console.log(`ElevenLabs requests go to the fake; the editor runs on a copy in ${session.copy}`);
try {
  const steps = [
    ['generate_sfx', { prompt: 'glass shatter', duration_seconds: 2.01 }],
    ['list_voices', {}],
    ['separate_music_stems', { source_audio_path: path.join(session.copy, 'ImportSamples', 'Sounds', 'line01.wav'), destination: '/Game/Audio/Line01' }],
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
