// The VRoid Hub step of scripts/demo, with the official MCP TypeScript SDK: the stand-in editor on a copy of
// the example project, VRoid Hub on the fake-service program. A keyword search pages through the fake's maids
// without a sign-in; with an account file in place the hearts listing and a model download run; the loopback
// callback page answers an unknown state and shows the service's error text escaped.
//
//   node demo_vroid_http.mjs --editor <dravik_standin_editor> --fake-services <fake_services> --project <.uproject>
import path from 'node:path';

import { pollJob } from './fal_session.mjs';
import { startVRoidSession } from './vroid_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--fake-services'] || !args['--project']) {
  throw new Error('usage: demo_vroid_http.mjs --editor <dravik_standin_editor> --fake-services <fake_services> --project <.uproject>');
}

const session = await startVRoidSession({ editorBin: args['--editor'], servicesBin: args['--fake-services'], project: args['--project'], prefix: 'dravik-demo-vroid-' });
console.log(`The editor runs on a copy in ${session.copy}; VRoid Hub is ${session.services.urls.vroidhub}`);
try {
  const job = async (action, params) => {
    const started = await session.importQuery(action, params);
    console.log(`import_query ${action} ${JSON.stringify(params)}\n  -> ${JSON.stringify(started)}`);
    const done = await pollJob(session.client, started.job_id, { onChange: (line) => console.log(`  dravik_get_async_job -> ${line}`) });
    return done;
  };

  const maids = await job('search_vroid', { query: 'maid', limit: 6 });
  if (maids.status !== 'completed') throw new Error(`search_vroid ended ${maids.status}: ${maids.error}`);
  for (const hit of maids.result.results) console.log(`  ${hit.uid}  ${hit.name}  by ${hit.author}  ${hit.license}  ${hit.viewer_url}`);

  const signedOut = await job('list_vroid_models', { scope: 'hearts' });
  console.log(`  error: ${signedOut.error}`);
  session.placeAccount();
  console.log(`placed an account file (the fake's token) at ${session.accountFile}`);
  const hearts = await job('list_vroid_models', { scope: 'hearts' });
  if (hearts.status !== 'completed') throw new Error(`list_vroid_models ended ${hearts.status}: ${hearts.error}`);
  console.log(`  ${hearts.result.count} hearted models: ${hearts.result.results.map((hit) => hit.name).join(', ')}`);

  const model = maids.result.results[0];
  const imported = await job('from_url', { url: model.viewer_url });
  console.log(`  ${imported.status}: ${imported.error ?? ''}`);
  console.log(`  the licensed file: ${path.join(session.copy, 'Intermediate', 'TessaronAssetImport', 'vroidhub', model.uid, `${model.uid}.vrm`)}`);

  for (const query of ['?state=x&code=y', `?error=${encodeURIComponent('<b>')}`]) {
    const page = await session.callback(query);
    const code = /<code[^>]*>([\s\S]*?)<\/code>/.exec(page.body);
    console.log(`GET /web/tessaron-vroid-callback${query}\n  -> ${page.status} ${code ? code[1] : page.body.slice(0, 200)}`);
  }
} catch (error) {
  error.message += `\n--- editor stderr ---\n${session.log}`;
  throw error;
} finally {
  await session.stop();
}
