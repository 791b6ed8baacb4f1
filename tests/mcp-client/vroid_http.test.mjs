// VRoid Hub through the official MCP SDK: the stand-in editor on a copy of the example project with VRoid Hub
// pointed at the shared fake-service program. The keyword search pages anonymously; with an account file in
// place the hearts listing and a model download carry the token, which no result shows; the loopback callback
// page on the MCP port refuses unknown states and escapes the service's error text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { pollJob } from './fal_session.mjs';
import { startVRoidSession, VROID_FIXTURE_TOKEN } from './vroid_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;
const servicesBin = process.env.DRAVIK_FAKE_SERVICES_BIN;

test('VRoid Hub search, listing, download and callback page through import_query', { timeout: 240000 }, async () => {
  assert.ok(editorBin && project && servicesBin, 'DRAVIK_STANDIN_EDITOR_BIN, DRAVIK_DEMO_PROJECT and DRAVIK_FAKE_SERVICES_BIN must be set (ctest sets them)');
  const session = await startVRoidSession({ editorBin, servicesBin, project, prefix: 'dravik-vroid-http-' });
  try {
    const { client } = session;
    const job = async (action, params) => {
      const started = await session.importQuery(action, params);
      assert.equal(started.status, 'queued');
      return pollJob(client, started.job_id);
    };

    const maids = await job('search_vroid', { query: 'maid' });
    assert.equal(maids.status, 'completed', JSON.stringify(maids));
    assert.equal(maids.result.source, 'vroid');
    // 20 of the fake's 30 maids may be downloaded; pages hold 12, so the search followed one next link.
    assert.equal(maids.result.count, 20);
    assert.ok(maids.result.results.every((hit) => hit.downloadable === 'true'), JSON.stringify(maids.result));
    const vrm1 = maids.result.results.filter((hit) => /^VRoidHub-VRM1 \(.+\)$/.test(hit.license));
    assert.ok(vrm1.length > 0, JSON.stringify(maids.result.results.map((hit) => hit.license)));
    assert.equal(vrm1[0].license, 'VRoidHub-VRM1 (https://vrm.dev/licenses/1.0/)');
    assert.ok(maids.result.results.some((hit) => hit.license === 'VRoidHub-VRM0 (CC_BY)'));
    assert.match(maids.result.results[0].viewer_url, /^https:\/\/hub\.vroid\.com\/en\/models\/\d+$/);

    const hearts = await job('list_vroid_models', { scope: 'hearts' });
    assert.equal(hearts.status, 'failed');
    assert.equal(hearts.error, 'VRoid Hub sign-in required for this scope: not signed in — use Tools > Dravik > VRoid Hub > Sign in.');

    session.placeAccount();
    const signedIn = await job('list_vroid_models', { scope: 'hearts', limit: 3 });
    assert.equal(signedIn.status, 'completed', JSON.stringify(signedIn));
    assert.equal(signedIn.result.count, 3);

    // The fake has no VRM importer behind it: the download lands, then the import step says what is missing.
    const model = maids.result.results[0];
    const imported = await job('from_url', { url: model.viewer_url });
    assert.equal(imported.status, 'failed', JSON.stringify(imported));
    assert.match(imported.error, /^Cannot import \.vrm: /);
    const vrm = path.join(session.copy, 'Intermediate', 'TessaronAssetImport', 'vroidhub', model.uid, `${model.uid}.vrm`);
    assert.equal(readFileSync(vrm).subarray(0, 4).toString(), 'glTF', vrm);

    for (const reply of [maids, hearts, signedIn, imported]) {
      assert.ok(!JSON.stringify(reply).includes(VROID_FIXTURE_TOKEN), 'no result carries the token');
    }
    assert.ok(!session.log.includes(VROID_FIXTURE_TOKEN), 'the token never reaches the editor log');

    const unknown = await session.callback('?state=x&code=y');
    assert.equal(unknown.status, 400);
    assert.match(unknown.type, /^text\/html/);
    assert.ok(unknown.body.includes('unknown state — either the editor restarted between authorize and redirect, or this is a stale tab'), unknown.body);
    const escaped = await session.callback(`?error=${encodeURIComponent('<b>')}`);
    assert.equal(escaped.status, 400);
    assert.ok(escaped.body.includes('VRoid Hub returned error: &lt;b&gt;'), escaped.body);
    assert.ok(!escaped.body.includes('error: <b>'), 'the service text is shown, never run');
  } catch (error) {
    console.error(session.log);
    throw error;
  } finally {
    await session.stop();
  }
});
