// import_query through the official MCP SDK against the stand-in editor started with --import-names-from-file (its
// importer names a model's materials and textures after the names inside the file, as the engine's importers do)
// on a copy of the example project. from_folder: models of one folder that share a material and a picture name
// are all imported, a later one's shared assets under the next free names that no other model of the folder is
// named (Rock_2.glb's material never takes Rock_3, the name of Rock_3.glb), and the same folder again lands in the
// same slots. from_url: a link into a folder another link filled with assets of the same names inside the file
// is imported beside them, and each link again lands in its own slots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { startEditorOnCopy, within } from './editor_process.mjs';
import { pollJob } from './fal_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

// The sample crate as a model of an asset pack: materials of the names given and one picture named imageName,
// held in the model's binary chunk.
function packModel(crate, picture, materials, imageName) {
  const jsonLength = crate.readUInt32LE(12);
  const json = JSON.parse(crate.subarray(20, 20 + jsonLength).toString('utf8'));
  const binStart = 20 + jsonLength;
  const bin = crate.subarray(binStart + 8, binStart + 8 + crate.readUInt32LE(binStart));
  const pad = (buffer, fill) => Buffer.concat([buffer, Buffer.alloc((4 - (buffer.length % 4)) % 4, fill)]);
  const geometry = pad(bin, 0);
  json.bufferViews.push({ buffer: 0, byteOffset: geometry.length, byteLength: picture.length });
  json.buffers[0].byteLength = geometry.length + picture.length;
  json.images = [{ name: imageName, bufferView: json.bufferViews.length - 1, mimeType: 'image/png' }];
  json.textures = [{ source: 0 }];
  json.materials = materials.map((name) => ({ name }));
  const text = pad(Buffer.from(JSON.stringify(json), 'utf8'), 0x20);
  const body = pad(Buffer.concat([geometry, picture]), 0);
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(data.length, 0);
    head.writeUInt32LE(type, 4);
    return Buffer.concat([head, data]);
  };
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + body.length, 8);
  return Buffer.concat([header, chunk(0x4e4f534a, text), chunk(0x004e4942, body)]);
}

test('models of a folder that share names inside their files are all imported, through the MCP SDK', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const session = await startEditorOnCopy(editorBin, project, 'dravik-import-names-http-', ['--import-names-from-file']);
  try {
    const samples = path.join(session.copy, 'ImportSamples');
    const crate = readFileSync(path.join(samples, 'Crate', 'Crate.glb'));
    const picture = readFileSync(path.join(samples, 'Crate', 'Crate_BaseColor.png'));
    const byModel = (file) => `the model ${file} of this import made an asset of that name`;
    const folders = [
      {
        name: 'Grove',
        models: { 'Fern.glb': ['Wood', 'Leaf'], 'Oak.glb': ['Bark', 'Wood'] },
        image: 'colormap',
        names: ['Bark', 'Fern', 'Leaf', 'Oak', 'Wood', 'Wood_1', 'colormap', 'colormap_1'],
        renames: [['Wood', 'Wood_1', byModel('Fern.glb')], ['colormap', 'colormap_1', byModel('Fern.glb')]],
      },
      {
        name: 'Rocks',
        models: { 'Rock_1.glb': ['Rock'], 'Rock_2.glb': ['Rock'], 'Rock_3.glb': ['Rock'] },
        image: 'RockTex',
        names: ['Rock', 'Rock_1', 'Rock_2', 'Rock_3', 'Rock_4', 'Rock_5', 'RockTex', 'RockTex_1', 'RockTex_2'],
        renames: [['Rock', 'Rock_4', byModel('Rock_1.glb')], ['Rock', 'Rock_5', byModel('Rock_1.glb')],
          ['RockTex', 'RockTex_1', byModel('Rock_1.glb')], ['RockTex', 'RockTex_2', byModel('Rock_1.glb')]],
      },
    ];
    for (const { name, models, image } of folders) {
      mkdirSync(path.join(samples, name));
      for (const [file, materials] of Object.entries(models)) {
        writeFileSync(path.join(samples, name, file), packModel(crate, picture, materials, image));
      }
    }

    const client = new Client({ name: 'dravik-import-names-http-test', version: '1.0.0' });
    await within(30000, client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`))), 'initialize');
    const call = async (action, params) => {
      const result = await client.callTool({ name: 'import_query', arguments: { action, params } });
      assert.equal(result.isError, false, `${action}: ${result.content[0].text}`);
      return JSON.parse(result.content[0].text);
    };

    for (const { name, names, renames: expected } of folders) {
      const folder = `/Game/Imported/Local/${name}`;
      for (const round of ['first import', 'the same folder again']) {
        const where = `${name}, ${round}`;
        const job = await pollJob(client, (await call('from_folder', { folder_path: `ImportSamples/${name}` })).job_id);
        assert.equal(job.status, 'completed', `${where}: ${JSON.stringify(job)}`);
        assert.deepEqual(job.result.not_imported, [], `${where}: every model is imported`);
        assert.deepEqual([...job.result.imported_paths].sort(), names.map((asset) => `${folder}/${asset}.${asset}`).sort(), where);
        const renames = job.result.renamed_assets.map(({ wanted, given, reason }) => `${wanted} -> ${given}: ${reason}`).sort();
        assert.deepEqual(renames, expected.map(([wanted, given, reason]) => `${folder}/${wanted} -> ${folder}/${given}: ${reason}`).sort(), where);
        const written = readdirSync(path.join(session.copy, 'Content', 'Imported', 'Local', name)).sort();
        assert.deepEqual(written, names.map((asset) => `${asset}.uasset`).sort(), `${where}: each asset in its slot, nothing more`);
      }
    }

    await client.close();
  } catch (error) {
    console.error(session.log);
    throw error;
  } finally {
    await session.stop();
  }
});

test('a link is imported beside another link\'s assets of the names inside its file, through the MCP SDK', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const samples = path.join(path.dirname(project), 'ImportSamples');
  const crate = readFileSync(path.join(samples, 'Crate', 'Crate.glb'));
  const pictures = [
    readFileSync(path.join(samples, 'Crate', 'Crate_BaseColor.png')),
    readFileSync(path.join(samples, 'Library', 'Rock01', 'Rock01_BaseColor.png')),
  ];
  // Each model as the shop serves it now: the material Mat and the picture Tex0, as an exporter names them.
  const served = new Map();
  const files = createServer((request, response) => {
    const body = served.get(request.url);
    response.writeHead(body ? 200 : 404, { 'Content-Type': 'model/gltf-binary' });
    response.end(body ?? 'not found');
  });
  await new Promise((resolve) => files.listen(0, '127.0.0.1', resolve));

  const session = await startEditorOnCopy(editorBin, project, 'dravik-import-names-url-', ['--import-names-from-file']);
  try {
    const client = new Client({ name: 'dravik-import-names-url-test', version: '1.0.0' });
    await within(30000, client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`))), 'initialize');
    const folder = '/Game/Props';
    const onDisk = path.join(session.copy, 'Content', 'Props');
    const packages = () => Object.fromEntries(readdirSync(onDisk).sort().map((file) => [file, readFileSync(path.join(onDisk, file))]));
    const notMade = 'an asset this job did not make already had the name';
    const tableMoved = [['Mat', 'Mat_1'], ['Tex0', 'Tex0_1']];
    const steps = [
      { link: 'Chair', picture: 0, names: ['Chair', 'Mat', 'Tex0'], renames: [] },
      { link: 'Table', picture: 0, names: ['Table', 'Mat_1', 'Tex0_1'], renames: tableMoved },
      { link: 'Chair', picture: 1, names: ['Chair', 'Mat', 'Tex0'], renames: [], changed: ['Tex0'] },
      { link: 'Table', picture: 1, names: ['Table', 'Mat_1', 'Tex0_1'], renames: tableMoved, changed: ['Tex0_1'] },
    ];
    let before = {};
    for (const { link, picture, names, renames, changed = [] } of steps) {
      const where = `${link} with picture ${picture}`;
      served.set(`/shop/${link}.glb`, packModel(crate, pictures[picture], ['Mat'], 'Tex0'));
      const reply = await client.callTool({
        name: 'import_query',
        arguments: { action: 'from_url', params: { url: `http://127.0.0.1:${files.address().port}/shop/${link}.glb`, destination: folder } },
      });
      assert.equal(reply.isError, false, `${where}: ${reply.content[0].text}`);
      const job = await pollJob(client, JSON.parse(reply.content[0].text).job_id);
      assert.equal(job.status, 'completed', `${where}: ${JSON.stringify(job)}`);
      assert.deepEqual([...job.result.imported_paths].sort(), names.map((asset) => `${folder}/${asset}.${asset}`).sort(), where);
      const said = (job.result.renamed_assets ?? []).map(({ wanted, given, reason }) => `${wanted} -> ${given}: ${reason}`).sort();
      assert.deepEqual(said, renames.map(([wanted, given]) => `${folder}/${wanted} -> ${folder}/${given}: ${notMade}`).sort(), where);
      const after = packages();
      for (const [file, bytes] of Object.entries(before)) {
        const asset = file.replace(/\.uasset$/, '');
        if (changed.includes(asset)) {
          assert.notDeepEqual(after[file], bytes, `${where}: ${asset} shows the link's new picture`);
        } else if (!names.includes(asset)) {
          assert.deepEqual(after[file], bytes, `${where}: ${asset} is kept byte for byte`);
        }
      }
      assert.deepEqual(Object.keys(after), [...new Set([...Object.keys(before), ...names.map((asset) => `${asset}.uasset`)])].sort(),
        `${where}: each asset in its slot, nothing more`);
      before = after;
    }

    await client.close();
  } catch (error) {
    console.error(session.log);
    throw error;
  } finally {
    await session.stop();
    files.close();
  }
});
