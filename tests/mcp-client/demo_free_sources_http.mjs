// The free-sources step of scripts/demo, with the official MCP TypeScript SDK: a stand-in editor on a copy of the
// example project, ambientCG and Sketchfab on the shared fake-service program. Browses the bundled Quaternius
// catalog, searches ambientCG and downloads a material's maps, searches Sketchfab over two pages and downloads a
// model, each polled as a job.
//
//   node demo_free_sources_http.mjs --editor <dravik_standin_editor> --fake-services <fake_services> --project <.uproject>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { pollJob, startFake, startFalSession } from './fal_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--fake-services'] || !args['--project']) {
  throw new Error('usage: demo_free_sources_http.mjs --editor <dravik_standin_editor> --fake-services <fake_services> --project <.uproject>');
}

// The archives are unpacked by the fake Windows tar.exe.
const fakeWindows = fileURLToPath(new URL('../fakes/windows', import.meta.url));
const windowsTools = { SystemRoot: fakeWindows, PATH: `${fakeWindows}:${process.env.PATH ?? '/usr/bin:/bin'}` };

const servicesRoot = mkdtempSync(path.join(tmpdir(), 'dravik-demo-free-sources-'));
const { fake: services, port } = await startFake(args['--fake-services'], path.join(servicesRoot, 'requests.ndjson'));
const session = await startFalSession({
  editorBin: args['--editor'], fakeBin: args['--fake-services'], project: args['--project'], prefix: 'dravik-demo-free-sources-',
  secrets: ['SketchfabApiToken=sf-demo-token'],
  env: { ...windowsTools, DRAVIK_AMBIENTCG_URL: `http://127.0.0.1:${port}/ambientcg`, DRAVIK_SKETCHFAB_API_URL: `http://127.0.0.1:${port}/sketchfab` },
});
console.log(`The editor runs on a copy in ${session.copy}; ambientCG and Sketchfab are faked on 127.0.0.1:${port}`);
try {
  const run = async (action, params) => {
    const reply = await session.client.callTool({ name: 'import_query', arguments: { action, params } });
    if (reply.isError) throw new Error(`${action}: ${reply.content[0].text}`);
    const job = await pollJob(session.client, JSON.parse(reply.content[0].text).job_id);
    console.log(`import_query ${action} ${JSON.stringify(params)} → ${job.status}`);
    return job;
  };
  const village = await run('search_quaternius', { query: 'village' });
  for (const hit of village.result.results) console.log(`  ${hit.uid}: ${hit.name} (${hit.viewer_url})`);
  const pack = await run('from_quaternius', { pack_uid: 'medieval-village-megakit' });
  console.log(`  ${pack.error}`);

  const rocks = await run('search_ambientcg', { query: 'rock' });
  for (const hit of rocks.result.results) console.log(`  ${hit.uid}: ${hit.name}`);
  const rock = await run('from_ambientcg', { model_uid: 'Rock023' });
  console.log(`  ${JSON.stringify(rock.result ?? rock.error).slice(0, 400)}`);

  const chairs = await run('search_sketchfab', { query: 'chair', limit: 30 });
  console.log(`  ${chairs.result.count} hits over two pages; the first: ${chairs.result.results[0].name} (${chairs.result.results[0].license})`);
  const chair = await run('from_sketchfab', { model_uid: chairs.result.results[0].uid, format: 'glb' });
  console.log(`  ${JSON.stringify(chair.result ?? chair.error).slice(0, 400)}`);
} finally {
  await session.stop();
  services.kill('SIGTERM');
  rmSync(servicesRoot, { recursive: true, force: true });
}
