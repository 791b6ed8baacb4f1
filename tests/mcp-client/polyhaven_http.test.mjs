// import_query's Poly Haven actions through the official MCP SDK: the stand-in editor on a copy of the example
// project with DRAVIK_POLYHAVEN_API_URL at the fake-service program. A search comes back in the service's
// score order, a model download leaves a glTF whose cut-out image is the merged Alpha copy, a slug that would
// climb out of the staging folder is refused before any request, and the Quaternius catalogue answers offline.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { cpSync, existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

import { freePort, startEditor, withEditorClient, within } from './editor_process.mjs';
import { pollJob } from './fal_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;
const fakeServicesBin = process.env.DRAVIK_FAKE_SERVICES_BIN;

// Starts fake_services with the Poly Haven routes, recording requests as NDJSON; resolves with its base URL.
async function startFakePolyHaven(record) {
  const child = spawn(fakeServicesBin, ['--services', 'polyhaven', '--record', record], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const url = await within(20000, new Promise((resolve, reject) => {
    lines.on('line', (line) => {
      const match = /^SERVICE polyhaven (\S+)$/.exec(line);
      if (match) resolve(match[1]);
    });
    child.on('exit', (code) => reject(new Error(`fake_services exited with ${code}`)));
  }), 'fake_services to listen');
  return {
    url,
    requests: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []),
    stop: async () => {
      if (child.exitCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await within(10000, exited, 'fake_services to exit');
    },
  };
}

test('Poly Haven through import_query against the fake service', async () => {
  const root = mkdtempSync(path.join(tmpdir(), 'dravik-polyhaven-'));
  const copy = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), copy, { recursive: true });
  const fake = await startFakePolyHaven(path.join(root, 'requests.ndjson'));
  try {
    const port = await freePort();
    const started = startEditor(editorBin, path.join(copy, path.basename(project)), port, root, [], { DRAVIK_POLYHAVEN_API_URL: fake.url });
    await withEditorClient(started, port, root, 'polyhaven-test', async (client) => {
      const call = async (action, params) => {
        const reply = await client.callTool({ name: 'import_query', arguments: { action, params } });
        return { isError: reply.isError, body: JSON.parse(reply.content[0].text) };
      };

      const search = await call('search_polyhaven', { query: 'rock' });
      assert.ok(!search.isError, JSON.stringify(search.body));
      const searched = await pollJob(client, search.body.job_id);
      assert.equal(searched.status, 'completed', JSON.stringify(searched));
      assert.deepEqual(searched.result.results.map((hit) => hit.uid), ['rock_01', 'rock_moss', 'boulder_02']);
      assert.equal(searched.result.results[0].viewer_url, 'https://polyhaven.com/a/rock_01');

      const download = await call('from_polyhaven', { model_uid: 'plant_01' });
      assert.ok(!download.isError, JSON.stringify(download.body));
      const downloaded = await pollJob(client, download.body.job_id);
      assert.equal(downloaded.status, 'completed', JSON.stringify(downloaded));
      assert.ok(downloaded.result.imported_paths.some((asset) => asset.startsWith('/Game/Imported/PolyHaven/')), JSON.stringify(downloaded.result));
      const staging = path.join(copy, 'Intermediate', 'TessaronAssetImport', 'polyhaven', 'plant_01');
      const gltf = JSON.parse(readFileSync(path.join(staging, 'plant_01_2k.gltf'), 'utf8'));
      assert.equal(gltf.images[0].uri, 'textures/plant_01_diff_alpha_2k.png');
      assert.equal(gltf.images[0].mimeType, 'image/png');
      assert.ok(existsSync(path.join(staging, 'textures', 'plant_01_diff_alpha_2k.png')));

      const asked = fake.requests().length;
      const refused = await call('from_polyhaven', { model_uid: '../x' });
      const text = refused.isError ? JSON.stringify(refused.body) : JSON.stringify(await pollJob(client, refused.body.job_id));
      assert.match(text, /\[A-Za-z0-9_-\]\+/);
      assert.equal(fake.requests().length, asked, 'the refused slug reached the service');
      assert.ok(!existsSync(path.join(copy, 'Intermediate', 'TessaronAssetImport', 'x')));

      const village = await call('search_quaternius', { query: 'village' });
      assert.ok(!village.isError, JSON.stringify(village.body));
      const villages = await pollJob(client, village.body.job_id);
      assert.equal(villages.status, 'completed', JSON.stringify(villages));
      assert.ok(villages.result.results.some((hit) => hit.uid === 'medieval-village-megakit'), JSON.stringify(villages.result));
    });
  } finally {
    await fake.stop();
  }
});
