// The Fab provider through the official MCP SDK: the stand-in editor on a copy of the example project with
// Epic's and Fab's services faked by the fake-service program. After fab_login, search_fab lists owned items
// with the artifact picked for the running engine, a resolve-only from_fab reports the build manifest's sizes,
// and a full from_fab installs the build through the BuildPatchServices stand-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';

import { withEditorClient } from './editor_process.mjs';
import { pollJob } from './fal_session.mjs';
import { callImport, signInToFab, startFabSession } from './fab_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;
const fakeServicesBin = process.env.DRAVIK_FAKE_SERVICES_BIN;
const PROPS_ASSET_ID = 'a1b2c3d4-0000-4000-8000-00000000f001';

test('search_fab and from_fab against the fake Epic and Fab services', async () => {
  const session = await startFabSession({ editorBin, fakeServicesBin, project, prefix: 'dravik-fab-' });
  try {
    await withEditorClient(session.started, session.port, session.root, 'fab-test', async (client) => {
      const { job: login } = await signInToFab(client);
      assert.equal(login.status, 'completed', JSON.stringify(login));

      const search = await callImport(client, 'search_fab', { query: 'props' });
      assert.ok(!search.isError, JSON.stringify(search.body));
      const searched = await pollJob(client, search.body.job_id);
      assert.equal(searched.status, 'completed', JSON.stringify(searched));
      const hits = searched.result.results;
      assert.deepEqual(hits.map((hit) => hit.uid), [PROPS_ASSET_ID, 'd4e5f6a7-0000-4000-8000-00000000f004']);
      assert.equal(hits[0].artifact_id, 'props-art-58');
      assert.equal(hits[0].name, 'Stylized Props Pack');
      assert.ok(hits.every((hit) => typeof hit.artifact_id === 'string' && hit.artifact_id.length > 0), JSON.stringify(hits));

      const resolve = await callImport(client, 'from_fab', { model_uid: PROPS_ASSET_ID, resolve_only: true });
      assert.ok(!resolve.isError, JSON.stringify(resolve.body));
      const resolved = await pollJob(client, resolve.body.job_id);
      assert.equal(resolved.status, 'completed', JSON.stringify(resolved));
      assert.equal(resolved.result.download_size, 1832, JSON.stringify(resolved.result));
      assert.equal(resolved.result.num_files, 4, JSON.stringify(resolved.result));
      assert.ok(!existsSync(path.join(session.copy, 'Intermediate', 'TessaronAssetImport', 'fab', PROPS_ASSET_ID)), 'resolve-only made a folder');

      const install = await callImport(client, 'from_fab', { model_uid: PROPS_ASSET_ID });
      assert.ok(!install.isError, JSON.stringify(install.body));
      const installed = await pollJob(client, install.body.job_id);
      assert.equal(installed.status, 'completed', JSON.stringify(installed));
      const installFolder = path.join(session.copy, 'Intermediate', 'TessaronAssetImport', 'fab', PROPS_ASSET_ID, 'install');
      assert.ok(existsSync(path.join(installFolder, 'Content', 'Props', 'SM_Chair.uasset')), JSON.stringify(installed.result));
      assert.ok(existsSync(path.join(installFolder, 'Docs', 'README.txt')));
      // The installed content is copied into the project under its authored /Game paths.
      assert.deepEqual([...installed.result.imported_paths].sort(), ['/Game/Maps/PropsDemo', '/Game/Props/SM_Chair', '/Game/Props/SM_Table']);
      assert.ok(existsSync(path.join(session.copy, 'Content', 'Props', 'SM_Chair.uasset')), JSON.stringify(installed.result));

      const bad = await callImport(client, 'from_fab', { model_uid: '../../etc' });
      const badText = bad.isError ? JSON.stringify(bad.body) : JSON.stringify(await pollJob(client, bad.body.job_id));
      assert.match(badText, /not a Fab id/);
    });
  } finally {
    await session.fake.stop();
  }
});
