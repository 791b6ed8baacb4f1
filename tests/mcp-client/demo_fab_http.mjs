// The Fab step of scripts/demo, with the official MCP TypeScript SDK: the fake-service program serving Epic's
// account, web, launcher and catalog services, Fab's web API and the distribution point; a stand-in editor on a
// copy of the example project pointed at them; the sign-in, search_fab "props", a resolve-only from_fab and
// the install of the props pack through the BuildPatchServices stand-in.
//
//   node demo_fab_http.mjs --editor <dravik_standin_editor> --fake-services <fake_services> --project <.uproject>
import { readdirSync, rmSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { stopEditor, waitForHealth } from './editor_process.mjs';
import { pollJob } from './fal_session.mjs';
import { callImport, signInToFab, startFabSession } from './fab_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--fake-services'] || !args['--project']) {
  throw new Error('usage: demo_fab_http.mjs --editor <dravik_standin_editor> --fake-services <fake_services> --project <.uproject>');
}

const session = await startFabSession({ editorBin: args['--editor'], fakeServicesBin: args['--fake-services'], project: args['--project'], prefix: 'dravik-demo-fab-' });
const { editor, log } = session.started;
console.log(`Epic's and Fab's fakes answer at ${session.fake.urls.fab.replace(/\/fab$/, '')}; the editor runs on a copy in ${session.copy}`);
const onChange = (line) => console.log(`  dravik_get_async_job -> ${line}`);
try {
  await waitForHealth(session.port, editor);
  const client = new Client({ name: 'dravik-demo-fab', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`)));
  // Each call is printed as it is made, before the job it starts is polled.
  const { job } = await signInToFab(client, {
    onChange,
    onLoginPage: (body) => console.log(`import_query fab_login {}\n  -> login_url ${body.login_url}`),
    onCodeSent: (body) => console.log(`import_query fab_login {authorization_code}\n  -> ${JSON.stringify(body)}`),
  });
  console.log(`  result: ${JSON.stringify(job.result ?? job.error)}`);
  const propsId = 'a1b2c3d4-0000-4000-8000-00000000f001';
  for (const [action, params] of [['search_fab', { query: 'props' }], ['from_fab', { model_uid: propsId, resolve_only: true }], ['from_fab', { model_uid: propsId }]]) {
    const started = await callImport(client, action, params);
    if (started.isError) throw new Error(`import_query ${action}: ${JSON.stringify(started.body)}`);
    console.log(`import_query ${action} ${JSON.stringify(params)}\n  -> ${JSON.stringify(started.body)}`);
    const done = await pollJob(client, started.body.job_id, { onChange });
    console.log(`  result: ${JSON.stringify(done.result ?? done.error)}`);
  }
  const install = path.join(session.copy, 'Intermediate', 'TessaronAssetImport', 'fab', propsId, 'install', 'Content', 'Props');
  console.log(`installed build: ${readdirSync(install).join(', ')} under ${install}`);
  await client.close();
} catch (error) {
  error.message += `\n--- editor stderr ---\n${log()}`;
  throw error;
} finally {
  await stopEditor(editor, log);
  await session.fake.stop();
  rmSync(session.root, { recursive: true, force: true });
}
