// import_query through the official MCP SDK against the stand-in editor (--demo-content) on a copy of the
// example project: ImportSamples/Crate as a folder under /Game/Imported/Local, ImportSamples/Sounds/beep.wav
// from a loopback URL, the Demo Library's Leaves01 texture set by its page address, and a zip whose entry
// climbs out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { startEditorOnCopy, within } from './editor_process.mjs';
import { pollJob } from './fal_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function png() {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(1, 0);
  header.writeUInt32BE(1, 4);
  header[8] = 8;
  header[9] = 6;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.from([0, 255, 0, 0, 255]))), chunk('IEND', Buffer.alloc(0))]);
}

// A stored zip of the given entries (the directory is all the refusal needs to see).
function zip(entries) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const [name, data] of entries) {
    const nameBytes = Buffer.from(name, 'utf8');
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc32(data), 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    locals.push(local, nameBytes, data);
    const header = Buffer.alloc(46);
    header.writeUInt32LE(0x02014b50, 0);
    header.writeUInt16LE(20, 4);
    header.writeUInt16LE(20, 6);
    header.writeUInt32LE(crc32(data), 16);
    header.writeUInt32LE(data.length, 20);
    header.writeUInt32LE(data.length, 24);
    header.writeUInt16LE(nameBytes.length, 28);
    header.writeUInt32LE(offset, 42);
    central.push(header, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

test('import_query through the MCP SDK against the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const beep = readFileSync(path.join(path.dirname(project), 'ImportSamples', 'Sounds', 'beep.wav'));
  const files = createServer((request, response) => {
    if (request.url === '/beep.wav') {
      response.writeHead(200, { 'Content-Type': 'audio/wav' });
      response.end(beep);
      return;
    }
    response.writeHead(404);
    response.end('not found');
  });
  await new Promise((resolve) => files.listen(0, '127.0.0.1', resolve));
  const filePort = files.address().port;

  const session = await startEditorOnCopy(editorBin, project, 'dravik-import-http-', ['--demo-content']);
  try {
    writeFileSync(path.join(session.copy, 'ImportSamples', 'Evil.zip'), zip([['ok.png', png()], ['../x', Buffer.from('escaped')]]));

    const client = new Client({ name: 'dravik-import-http-test', version: '1.0.0' });
    await within(30000, client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`))), 'initialize');
    const call = async (action, params) => {
      const result = await client.callTool({ name: 'import_query', arguments: { action, params } });
      assert.equal(result.isError, false, `${action}: ${result.content[0].text}`);
      return JSON.parse(result.content[0].text);
    };

    const folder = await pollJob(client, (await call('from_folder', { folder_path: 'ImportSamples/Crate' })).job_id);
    assert.equal(folder.status, 'completed', JSON.stringify(folder));
    assert.equal(folder.result.imported_paths.length, 2);
    for (const imported of folder.result.imported_paths) assert.match(imported, /^\/Game\/Imported\/Local\/Crate\//);
    assert.equal(folder.result.skipped_files, 1);

    const queued = await call('from_url', { url: `http://127.0.0.1:${filePort}/beep.wav` });
    assert.equal(queued.route, 'generic_url');
    const sound = await pollJob(client, queued.job_id);
    assert.equal(sound.status, 'completed', JSON.stringify(sound));
    assert.equal(sound.result.route, 'generic_url_audio');
    assert.equal(sound.result.sample_rate, 22050);

    const leaves = await call('from_url', { url: 'https://demolib.invalid/asset/Leaves01' });
    assert.equal(leaves.route, 'demolib');
    const library = await pollJob(client, leaves.job_id);
    assert.equal(library.status, 'completed', JSON.stringify(library));
    assert.equal(library.result.masked, true);
    assert.equal(library.result.license, 'CC0');
    const instance = '/Game/Imported/DemoLibrary/MI_Leaves01.MI_Leaves01';
    assert.equal(library.result.imported_paths.at(-1), instance);
    const saved = readFileSync(path.join(session.copy, 'Content', 'Imported', 'DemoLibrary', 'MI_Leaves01.uasset'), 'utf8');
    assert.match(saved, /\/Game\/Dravik\/Materials\/M_Dravik_PBR_Masked/);

    const evil = await pollJob(client, (await call('from_zip', { zip_path: 'ImportSamples/Evil.zip' })).job_id);
    assert.equal(evil.status, 'failed');
    assert.match(evil.error, /zip entry '\.\.\/x' refused/);

    await client.close();
  } catch (error) {
    console.error(session.log);
    throw error;
  } finally {
    await session.stop();
    files.close();
  }
});
