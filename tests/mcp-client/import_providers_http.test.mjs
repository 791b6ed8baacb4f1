// The import namespace's provider actions through the official MCP SDK against the stand-in editor on a copy
// of the example project: the nineteen actions in order, the Fab account status, sign-out and a placed
// account file, a VRoid Hub listing whose job ends with the provider's text, and two parameter refusals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { startEditorOnCopy, within } from './editor_process.mjs';
import { pollJob } from './fal_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

const order = ['search_sketchfab', 'from_sketchfab', 'search_polyhaven', 'from_polyhaven', 'search_ambientcg', 'from_ambientcg',
  'search_quaternius', 'from_quaternius', 'pack_zip', 'from_folder', 'from_zip', 'from_url', 'fab_login', 'fab_auth_status', 'fab_logout',
  'search_fab', 'from_fab', 'search_vroid', 'list_vroid_models'];

test('import provider actions through the MCP SDK against the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const session = await startEditorOnCopy(editorBin, project, 'dravik-import-providers-http-');
  try {
    const client = new Client({ name: 'dravik-import-providers-http-test', version: '1.0.0' });
    await within(30000, client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`))), 'initialize');
    const raw = (action, params) => client.callTool({ name: 'import_query', arguments: { action, params } });
    const call = async (action, params) => {
      const result = await raw(action, params);
      assert.equal(result.isError, false, `${action}: ${result.content[0].text}`);
      return JSON.parse(result.content[0].text);
    };
    const refused = async (action, params, message) => {
      const result = await raw(action, params);
      assert.equal(result.isError, true, `${action} should be refused: ${result.content[0].text}`);
      assert.match(result.content[0].text, new RegExp(message.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    };

    const discovered = await client.callTool({ name: 'dravik_discover', arguments: { namespace: 'import' } });
    assert.equal(discovered.isError, false, discovered.content[0].text);
    assert.deepEqual(JSON.parse(discovered.content[0].text).actions.map((entry) => entry.name), order);

    const before = await call('fab_auth_status', {});
    assert.equal(before.logged_in, false);
    assert.ok(before.account_file.endsWith(path.join('Saved', 'Tessaron', 'Fab', 'account.json')), before.account_file);
    assert.deepEqual(Object.keys(before), ['logged_in', 'account_file']);

    const accountFile = path.join(session.copy, 'Saved', 'Tessaron', 'Fab', 'account.json');
    mkdirSync(path.dirname(accountFile), { recursive: true });
    writeFileSync(accountFile, JSON.stringify({ access_token: 'AT-secret-value', refresh_token: 'RT-secret-value', account_id: 'acc-7',
      display_name: 'Demo User', access_expires_utc: '2030-01-02T03:04:05.000Z' }));
    const signedIn = await call('fab_auth_status', {});
    assert.deepEqual(signedIn, { logged_in: true, account_file: before.account_file, account_id: 'acc-7', display_name: 'Demo User',
      access_token_expires_utc: '2030-01-02T03:04:05.000Z' });
    const signedInText = JSON.stringify(signedIn);
    assert.ok(!signedInText.includes('secret-value'), 'no token text in the status');

    assert.deepEqual(await call('fab_logout', {}), { logged_out: true });
    assert.equal(existsSync(accountFile), false);
    assert.equal((await call('fab_auth_status', {})).logged_in, false);

    // No OAuth application is configured here, so the listing ends before any request leaves the machine.
    const search = await call('list_vroid_models', { scope: 'hearts' });
    assert.deepEqual(Object.keys(search), ['job_id', 'status', 'poll_hint']);
    assert.equal(search.status, 'queued');
    assert.equal(search.poll_hint, 'Call dravik_get_async_job(job_id) every 1–2s until status=completed.');
    const searchJob = await pollJob(client, search.job_id);
    assert.equal(searchJob.status, 'failed', JSON.stringify(searchJob));
    assert.equal(searchJob.error, 'VRoid Hub OAuth client is not configured — see Docs/VROID_HUB_IMPORT.md.');

    await refused('from_fab', { model_uid: 'x', platform: 'Linux' }, 'platform: use Windows | Mac.');
    await refused('from_polyhaven', { model_uid: 'a', destination: '' }, 'destination: Package path is empty');

    await client.close();
  } catch (error) {
    console.error(session.log);
    throw error;
  } finally {
    await session.stop();
  }
});
