// Quaternius, ambientCG and Sketchfab through the official MCP SDK: the stand-in editor on a copy of the example
// project with ambientCG and Sketchfab pointed at the shared fake-service program. search_quaternius needs no
// network at all (the plug-in's catalog); the other searches and downloads run as jobs against the fakes, and
// ids that would leave the work folder are refused before any request.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { pollJob, startFake, startFalSession } from './fal_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;
const servicesBin = process.env.DRAVIK_FAKE_SERVICES_BIN;
// The archives are unpacked by the fake Windows tar.exe.
const fakeWindows = fileURLToPath(new URL('../fakes/windows', import.meta.url));
const windowsTools = { SystemRoot: fakeWindows, PATH: `${fakeWindows}:${process.env.PATH ?? '/usr/bin:/bin'}` };

test('quaternius, ambientCG and sketchfab through import_query', { timeout: 240000 }, async () => {
  assert.ok(editorBin && project && servicesBin, 'DRAVIK_STANDIN_EDITOR_BIN, DRAVIK_DEMO_PROJECT and DRAVIK_FAKE_SERVICES_BIN must be set (ctest sets them)');
  const servicesRoot = mkdtempSync(path.join(tmpdir(), 'dravik-free-sources-services-'));
  const record = path.join(servicesRoot, 'requests.ndjson');
  const { fake: services, port } = await startFake(servicesBin, record);
  let session;
  try {
    session = await startFalSession({
      editorBin, fakeBin: servicesBin, project, prefix: 'dravik-free-sources-http-',
      secrets: ['SketchfabApiToken=sf-demo-token'],
      env: { ...windowsTools, DRAVIK_AMBIENTCG_URL: `http://127.0.0.1:${port}/ambientcg`, DRAVIK_SKETCHFAB_API_URL: `http://127.0.0.1:${port}/sketchfab` },
    });
    const client = session.client;
    const raw = (action, params) => client.callTool({ name: 'import_query', arguments: { action, params } });
    const job = async (action, params) => {
      const reply = await raw(action, params);
      assert.equal(reply.isError, false, `${action}: ${reply.content[0].text}`);
      const started = JSON.parse(reply.content[0].text);
      assert.equal(started.status, 'queued');
      return pollJob(client, started.job_id);
    };
    const requests = () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []);

    const village = await job('search_quaternius', { query: 'village' });
    assert.equal(village.status, 'completed', JSON.stringify(village));
    assert.equal(village.result.source, 'quaternius');
    assert.ok(village.result.results.some((hit) => hit.uid === 'medieval-village-megakit'), JSON.stringify(village.result));
    assert.ok(village.result.results.every((hit) => hit.license === 'CC0' && hit.author === 'Quaternius'));
    const pack = await job('from_quaternius', { pack_uid: 'medieval-village-megakit' });
    assert.equal(pack.status, 'failed');
    assert.match(pack.error, /^Quaternius has no direct REST download for 'Medieval Village MegaKit'\. Visit https:\/\/quaternius\.com\/packs\//);
    assert.equal(requests().length, 0, 'Quaternius asks no service');

    const chairs = await job('search_sketchfab', { query: 'chair', limit: 30 });
    assert.equal(chairs.status, 'completed', JSON.stringify(chairs));
    assert.equal(chairs.result.count, 30);
    const pages = requests().filter((r) => r.path === '/sketchfab/v3/search');
    assert.equal(pages.length, 2);
    assert.equal(pages[1].query.cursor, '24');

    const model = await job('from_sketchfab', { model_uid: chairs.result.results[0].uid, format: 'glb' });
    assert.equal(model.status, 'completed', JSON.stringify(model));
    const glb = path.join(session.copy, 'Intermediate', 'TessaronAssetImport', 'sketchfab', chairs.result.results[0].uid, 'model.glb');
    assert.ok(readFileSync(glb).subarray(0, 4).toString() === 'glTF', glb);

    const rocks = await job('search_ambientcg', { query: 'rock', asset_type: 'materials' });
    assert.equal(rocks.status, 'completed', JSON.stringify(rocks));
    assert.deepEqual(rocks.result.results.map((hit) => hit.uid), ['Rock023', 'Rock051']);
    const singular = await job('search_ambientcg', { query: 'rock', asset_type: 'material' });
    assert.equal(singular.error, "Unsupported asset_type 'material'. Use materials | hdris.");

    const before = requests().length;
    for (const [action, uid, pattern] of [['from_sketchfab', '../x', /32 hexadecimal digits/], ['from_ambientcg', '../x', /\[A-Za-z0-9_-\]\+/]]) {
      const refused = await job(action, { model_uid: uid });
      assert.equal(refused.status, 'failed');
      assert.match(refused.error, pattern);
    }
    assert.equal(requests().length, before, 'a refused id sends no request');
    assert.equal(existsSync(path.join(session.copy, 'Intermediate', 'TessaronAssetImport', 'x')), false);
  } catch (error) {
    if (session) console.error(session.log);
    throw error;
  } finally {
    if (session) await session.stop();
    services.kill('SIGTERM');
    rmSync(servicesRoot, { recursive: true, force: true });
  }
});
