// The user's unsaved work beside generation and import jobs, through the official MCP SDK: the stand-in editor on
// a copy of the example project, Meshy and fal on their fakes, Poly Haven on the fake-service program, a sound on
// a loopback file server. FT_Grass is edited and not saved, its file read-only as under revision control (not
// checked out). Jobs into its folder complete, a second run lands in the first one's slots, a run that cannot
// save one earlier file fails naming it with every earlier file as it was, a folder import names each file it
// could not import, and FT_Grass stays unsaved with its file untouched, also once the file is writable again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import readline from 'node:readline';

import { within } from './editor_process.mjs';
import { pollJob } from './fal_session.mjs';
import { startMeshySession } from './meshy_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const fakeBin = process.env.DRAVIK_FAKE_FAL_BIN;
const meshyBin = process.env.DRAVIK_FAKE_MESHY_BIN;
const servicesBin = process.env.DRAVIK_FAKE_SERVICES_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

async function startPolyHaven() {
  const child = spawn(servicesBin, ['--services', 'polyhaven'], { stdio: ['ignore', 'pipe', 'inherit'] });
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
    stop: async () => {
      if (child.exitCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await within(10000, exited, 'fake_services to exit');
    },
  };
}

// Every file under folder, by its path below it, with a digest of its bytes.
function snapshot(folder) {
  const out = {};
  for (const entry of readdirSync(folder, { recursive: true, withFileTypes: true })) {
    if (entry.isFile()) {
      const file = path.join(entry.parentPath ?? entry.path, entry.name);
      out[path.relative(folder, file)] = createHash('sha256').update(readFileSync(file)).digest('hex');
    }
  }
  return out;
}

test('jobs beside the user\'s unsaved asset save only what they made, and a failed re-run puts every earlier file back', { timeout: 280000 }, async () => {
  for (const [value, what] of [[editorBin, 'DRAVIK_STANDIN_EDITOR_BIN'], [fakeBin, 'DRAVIK_FAKE_FAL_BIN'], [meshyBin, 'DRAVIK_FAKE_MESHY_BIN'],
    [servicesBin, 'DRAVIK_FAKE_SERVICES_BIN'], [project, 'DRAVIK_DEMO_PROJECT']]) {
    assert.ok(value, `${what} must be set (ctest sets it)`);
  }
  const beep = readFileSync(path.join(path.dirname(project), 'ImportSamples', 'Sounds', 'beep.wav'));
  const files = createServer((request, response) => {
    response.writeHead(request.url === '/beep.wav' ? 200 : 404);
    response.end(request.url === '/beep.wav' ? beep : 'not found');
  });
  await new Promise((resolve) => files.listen(0, '127.0.0.1', resolve));
  const polyHaven = await startPolyHaven();
  let session;
  try {
    session = await startMeshySession({
      editorBin, fakeBin, meshyBin, project, prefix: 'dravik-user-work-http-', env: { DRAVIK_POLYHAVEN_API_URL: polyHaven.url },
    });
    const { client, copy } = session;
    const call = async (tool, action, params) => {
      const reply = await client.callTool({ name: tool, arguments: { action, params } });
      assert.equal(reply.isError, false, `${action}: ${reply.content[0].text}`);
      return JSON.parse(reply.content[0].text);
    };
    const run = async (tool, action, params) => pollJob(client, (await call(tool, action, params)).job_id, { timeoutMs: 200000 });
    const content = path.join(copy, 'Content', 'Foliage');
    const grass = path.join(content, 'FT_Grass.uasset');
    chmodSync(grass, 0o444);
    const edited = await call('foliage_query', 'set_foliage_type_params', { foliage_type: '/Game/Foliage/FT_Grass.FT_Grass', density: 77 });
    assert.equal(edited.saved, false, 'a read-only file is not saved');
    const grassBytes = readFileSync(grass);

    const folder = '/Game/Foliage';
    const url = `http://127.0.0.1:${files.address().port}/beep.wav`;
    const routes = [
      // name, tool, action, params, the earlier package made read-only for the third run
      ['a model from a prompt', 'asset_query', 'generate_3d', { prompt: 'a tree', destination: folder, asset_name: 'SM_Tree' }, 'T_SM_Tree_BaseColor'],
      ['a texture set', 'import_query', 'from_polyhaven', { model_uid: 'rocky_ground', destination: folder }, 'rocky_ground_normal_2k'],
      ['an HDRI', 'import_query', 'from_polyhaven', { model_uid: 'sky_noon', destination: folder }, 'sky_noon_1k'],
      ['a sound replacing its own', 'import_query', 'from_url', { url, destination: folder, replace_existing: true }, 'beep'],
    ];
    for (const [name, tool, action, params, locked] of routes) {
      const first = await run(tool, action, params);
      assert.equal(first.status, 'completed', `${name}: ${JSON.stringify(first)}`);
      const before = snapshot(content);
      const again = await run(tool, action, params);
      assert.equal(again.status, 'completed', `${name} again: ${JSON.stringify(again)}`);
      assert.deepEqual(Object.keys(snapshot(content)).sort(), Object.keys(before).sort(), `${name}: the second run lands in the first one's slots`);

      const earlier = snapshot(content);
      const lockedFile = path.join(content, `${locked}.uasset`);
      assert.ok(existsSync(lockedFile), `${name}: ${lockedFile}`);
      chmodSync(lockedFile, 0o444);
      const failed = await run(tool, action, params);
      chmodSync(lockedFile, 0o644);
      assert.equal(failed.status, 'failed', `${name} with ${locked} read-only: ${JSON.stringify(failed)}`);
      assert.ok(failed.error.includes(`${folder}/${locked}: '${lockedFile}' is read-only`), `${name}: ${failed.error}`);
      assert.deepEqual(snapshot(content), earlier, `${name}: every earlier file is as it was`);
    }

    // A folder with one good image and two files that are not what their names say.
    const mixed = path.join(copy, 'Mixed');
    mkdirSync(mixed);
    writeFileSync(path.join(mixed, 'T_Good.png'), readFileSync(path.join(copy, 'ImportSamples', 'Crate', 'Crate_BaseColor.png')));
    writeFileSync(path.join(mixed, 'T_Fake.png'), 'not an image');
    writeFileSync(path.join(mixed, 'M_Fake.glb'), 'not a model');
    const imported = await run('import_query', 'from_folder', { folder_path: 'Mixed', destination: folder });
    assert.equal(imported.status, 'completed', JSON.stringify(imported));
    assert.deepEqual(imported.result.imported_paths, ['/Game/Foliage/Mixed/T_Good.T_Good']);
    assert.equal(imported.result.local_file, path.join(mixed, 'T_Good.png'));
    assert.deepEqual(imported.result.not_imported.map((entry) => path.basename(entry.file)).sort(), ['M_Fake.glb', 'T_Fake.png']);
    for (const entry of imported.result.not_imported) assert.ok(entry.reason.length > 0, JSON.stringify(entry));

    assert.deepEqual(readFileSync(grass), grassBytes, 'the user\'s unsaved asset keeps its file');
    // Writable again (checked out): a later job into the folder still leaves the user's edit unsaved.
    chmodSync(grass, 0o644);
    const later = await run('import_query', 'from_url', { url, destination: folder, replace_existing: true });
    assert.equal(later.status, 'completed', JSON.stringify(later));
    assert.deepEqual(readFileSync(grass), grassBytes, 'no job writes the user\'s edit');
  } catch (error) {
    if (session) error.message += `\n--- editor stderr ---\n${session.log}`;
    throw error;
  } finally {
    if (session) await session.stop();
    await polyHaven.stop();
    files.close();
  }
});
