// Signing in to Epic for Fab through the official MCP SDK: the stand-in editor on a copy of the example project
// with the Epic account service and web site pointed at the shared fake-service program. fab_login without a code
// hands out the login page with the code page fully percent-encoded inside; the code page's authorizationCode
// then completes a fab_login job with the fake's account, once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { EPIC_CLIENT_CONFIG, EPIC_CLIENT_ID as CLIENT_ID } from './fab_session.mjs';
import { pollJob, startFake, startFalSession } from './fal_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;
const servicesBin = process.env.DRAVIK_FAKE_SERVICES_BIN;

const ACCOUNT_ID = '4f1c0ffee0000000000000000000cafe';

test('fab_login through import_query against the fake Epic services', { timeout: 240000 }, async () => {
  assert.ok(editorBin && project && servicesBin, 'DRAVIK_STANDIN_EDITOR_BIN, DRAVIK_DEMO_PROJECT and DRAVIK_FAKE_SERVICES_BIN must be set (ctest sets them)');
  const servicesRoot = mkdtempSync(path.join(tmpdir(), 'dravik-fab-signin-services-'));
  const record = path.join(servicesRoot, 'requests.ndjson');
  const { fake: services, port } = await startFake(servicesBin, record);
  const base = `http://127.0.0.1:${port}`;
  let session;
  try {
    session = await startFalSession({
      editorBin, fakeBin: servicesBin, project, prefix: 'dravik-fab-signin-http-',
      ...EPIC_CLIENT_CONFIG,
      env: {
        DRAVIK_EPIC_ACCOUNT_URL: `${base}/epicaccount`, DRAVIK_EPIC_WEB_URL: `${base}/epicweb`, DRAVIK_FAB_URL: `${base}/fab`,
        DRAVIK_EPIC_LAUNCHER_URL: `${base}/epiclauncher`, DRAVIK_EPIC_CATALOG_URL: `${base}/epiccatalog`,
      },
    });
    const client = session.client;
    const raw = (action, params) => client.callTool({ name: 'import_query', arguments: { action, params } });
    const call = async (action, params) => {
      const reply = await raw(action, params);
      assert.equal(reply.isError, false, `${action}: ${reply.content[0].text}`);
      return JSON.parse(reply.content[0].text);
    };
    const requests = () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []);

    const start = await call('fab_login', {});
    assert.equal(start.logged_in, false);
    const loginPrefix = `${base}/epicweb/id/login?redirectUrl=`;
    assert.ok(start.login_url.startsWith(loginPrefix), start.login_url);
    const encoded = start.login_url.slice(loginPrefix.length);
    assert.match(encoded, /^[A-Za-z0-9%._~-]+$/, 'every reserved character of the code page URL is percent-encoded');
    const codePage = decodeURIComponent(encoded);
    assert.equal(codePage, `${base}/epicweb/id/api/redirect?clientId=${CLIENT_ID}&responseType=code`);

    // What the user does in the browser: the login page, then the JSON page with the code.
    assert.equal((await fetch(start.login_url)).status, 200);
    const landed = await (await fetch(codePage)).json();
    assert.equal(typeof landed.authorizationCode, 'string');

    const exchange = await call('fab_login', { authorization_code: landed.authorizationCode });
    assert.equal(exchange.status, 'queued');
    const job = await pollJob(client, exchange.job_id);
    assert.equal(job.status, 'completed', JSON.stringify(job));
    assert.deepEqual(job.result, { logged_in: true, account_id: ACCOUNT_ID, display_name: 'Fake Fabber' });

    const status = await call('fab_auth_status', {});
    assert.equal(status.logged_in, true);
    assert.equal(status.account_id, ACCOUNT_ID);
    assert.ok(!JSON.stringify(status).includes('eg1~'), 'no token in the status');
    assert.equal((await call('fab_login', {})).logged_in, true);

    const tokenRequests = requests().filter((r) => r.path === '/epicaccount/account/api/oauth/token');
    assert.equal(tokenRequests.length, 1);
    assert.equal(tokenRequests[0].body, `grant_type=authorization_code&code=${landed.authorizationCode}&token_type=eg1`);

    // A code is good for one sign-in only.
    const again = await pollJob(client, (await call('fab_login', { authorization_code: landed.authorizationCode })).job_id);
    assert.equal(again.status, 'failed');
    assert.match(again.error, /^HTTP POST 400: .*authorization_code_not_found/);
    assert.equal((await call('fab_auth_status', {})).account_id, ACCOUNT_ID, 'a failed sign-in keeps the stored one');
  } catch (error) {
    if (session) console.error(session.log);
    throw error;
  } finally {
    services.kill('SIGTERM');
    if (session) await session.stop();
    rmSync(servicesRoot, { recursive: true, force: true });
  }
});
