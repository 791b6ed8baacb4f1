// The import providers step of scripts/demo, with the official MCP TypeScript SDK: a stand-in editor on a copy
// of the example project; the import namespace's nineteen actions, the Fab account status before and after an
// account file is placed and after sign-out, a VRoid Hub listing job that stops for want of an OAuth
// application, and two refusals the actions answer before any provider is asked. No online library is reached.
//
//   node demo_import_providers_http.mjs --editor <dravik_standin_editor> --project <.uproject>
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { startEditorOnCopy } from './editor_process.mjs';
import { pollJob } from './fal_session.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 ? pairs : [...pairs, [value, all[index + 1]]]), []));
if (!args['--editor'] || !args['--project']) throw new Error('usage: demo_import_providers_http.mjs --editor <dravik_standin_editor> --project <.uproject>');

const session = await startEditorOnCopy(args['--editor'], args['--project'], 'dravik-demo-import-providers-');
console.log(`The editor runs on a copy in ${session.copy}`);
try {
  const client = new Client({ name: 'dravik-demo-import-providers', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`)));
  const call = async (action, params, { expectError = false } = {}) => {
    const result = await client.callTool({ name: 'import_query', arguments: { action, params } });
    const text = result.content?.[0]?.text ?? '';
    console.log(`import_query ${action} ${JSON.stringify(params)}\n  -> ${result.isError ? 'error: ' : ''}${text}`);
    if (Boolean(result.isError) !== expectError) throw new Error(`import_query ${action}: ${text}`);
    return expectError ? text : JSON.parse(text);
  };

  const discovered = await client.callTool({ name: 'dravik_discover', arguments: { namespace: 'import' } });
  console.log(`dravik_discover {"namespace":"import"}\n  -> ${JSON.parse(discovered.content[0].text).actions.map((entry) => entry.name).join(', ')}`);

  await call('fab_auth_status', {});
  const accountFile = path.join(session.copy, 'Saved', 'Tessaron', 'Fab', 'account.json');
  mkdirSync(path.dirname(accountFile), { recursive: true });
  writeFileSync(accountFile, JSON.stringify({ access_token: 'demo-access', refresh_token: 'demo-refresh', account_id: 'demo-account',
    display_name: 'Demo User', access_expires_utc: '2030-01-02T03:04:05.000Z' }));
  console.log(`placed an account file with a refresh token at ${accountFile}`);
  await call('fab_auth_status', {});
  await call('fab_logout', {});
  await call('fab_auth_status', {});

  const search = await call('list_vroid_models', { scope: 'hearts' });
  const job = await pollJob(client, search.job_id, { onChange: (line) => console.log(`  dravik_get_async_job -> ${line}`) });
  if (job.status !== 'failed') throw new Error(`list_vroid_models ended ${job.status}`);
  console.log(`  error: ${job.error}`);

  await call('from_fab', { model_uid: 'x', platform: 'Linux' }, { expectError: true });
  await call('from_polyhaven', { model_uid: 'a', destination: '' }, { expectError: true });
  await client.close();
} catch (error) {
  error.message += `\n--- editor stderr ---\n${session.log}`;
  throw error;
} finally {
  await session.stop();
}
