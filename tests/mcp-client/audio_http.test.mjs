// The audio actions of asset_query seen by the official MCP TypeScript SDK: the stand-in editor runs a
// copy of the example project with audio generation on and an ElevenLabs key, the API address on the
// loopback ElevenLabs fake.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { stopEditor } from './editor_process.mjs';
import { ELEVENLABS_KEY, startElevenLabsSession } from './elevenlabs_session.mjs';
import { assetQuery, pollJob } from './fal_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const fakeBin = process.env.DRAVIK_FAKE_ELEVENLABS_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

function wavHeader(file) {
  const bytes = readFileSync(file);
  return { riff: bytes.subarray(0, 4).toString(), rate: bytes.readUInt32LE(24), channels: bytes.readUInt16LE(22) };
}

async function withSession(fakeArgs, body) {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(fakeBin, 'DRAVIK_FAKE_ELEVENLABS_BIN must name the fake_elevenlabs program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  const session = await startElevenLabsSession({ editorBin, fakeBin, project, prefix: 'dravik-audio-http-', fakeArgs });
  try {
    await body(session);
  } catch (error) {
    error.message += `\n--- editor stderr ---\n${session.log}`;
    throw error;
  } finally {
    await session.stop();
  }
}

test('generate_sfx, list_voices and separate_music_stems on a creator account', { timeout: 240000 }, async () => {
  await withSession(['--tier', 'creator'], async (session) => {
    const { client } = session;
    const reply = await assetQuery(client, 'generate_sfx', { prompt: 'glass shatter', duration_seconds: 2.01 });
    assert.equal(reply.estimated_credits, 81);
    const sfx = await pollJob(client, reply.job_id);
    assert.equal(sfx.status, 'completed', JSON.stringify(sfx));
    assert.equal(sfx.result.output_format, 'pcm_48000');
    assert.equal(sfx.result.credits_spent, 13);
    assert.deepEqual(wavHeader(sfx.result.local_audio_path), { riff: 'RIFF', rate: 48000, channels: 1 });

    const voices = await pollJob(client, (await assetQuery(client, 'list_voices', {})).job_id);
    assert.equal(voices.status, 'completed', JSON.stringify(voices));
    assert.deepEqual(voices.result.slots, { limit: 30, used: 2, remaining: 28 });
    assert.equal(voices.result.tier, 'creator');

    const line = path.join(session.copy, 'ImportSamples', 'Sounds', 'line01.wav');
    const stems = await pollJob(client, (await assetQuery(client, 'separate_music_stems', { source_audio_path: line, destination: '/Game/Audio/Line01' })).job_id);
    assert.equal(stems.status, 'completed', JSON.stringify(stems));
    assert.deepEqual(stems.result.stems.map((stem) => stem.stem), ['bass', 'drums', 'guitar', 'other', 'piano', 'vocals']);

    const requests = readFileSync(session.record, 'utf8').trim().split('\n').map((entry) => JSON.parse(entry));
    assert.ok(requests.every((request) => !JSON.stringify(request).includes(ELEVENLABS_KEY)), 'the fake records no key');
    for (const job of [sfx, voices, stems]) assert.ok(!JSON.stringify(job).includes(ELEVENLABS_KEY), 'the key is never returned');
  });
});

test('a refused lossless format falls back to MP3 with a warning', { timeout: 240000 }, async () => {
  await withSession(['--tier', 'creator', '--refuse-lossless'], async ({ client }) => {
    const reply = await assetQuery(client, 'generate_sfx', { prompt: 'glass shatter', duration_seconds: 2.01 });
    const sfx = await pollJob(client, reply.job_id);
    assert.equal(sfx.status, 'completed', JSON.stringify(sfx));
    assert.equal(sfx.result.output_format, 'mp3_44100_128');
    assert.deepEqual(sfx.result.warnings, ["output_format 'pcm_48000' not allowed on this tier — fell back to mp3_44100_128."]);
  });
});

test('a repeated sound takes the next free name, and both are in Content/ after the editor stops', { timeout: 240000 }, async () => {
  await withSession(['--tier', 'creator'], async (session) => {
    const { client } = session;
    const assets = [];
    for (let round = 0; round < 2; round += 1) {
      const done = await pollJob(client, (await assetQuery(client, 'generate_sfx', { prompt: 'door knock' })).job_id);
      assert.equal(done.status, 'completed', JSON.stringify(done));
      assets.push(done.result.asset_path);
    }
    assert.deepEqual(assets, ['/Game/Generated/Audio', '/Game/Generated/Audio_1']);
    await stopEditor(session.editor, () => session.log);
    for (const name of ['Audio', 'Audio_1']) {
      const file = path.join(session.copy, 'Content', 'Generated', `${name}.uasset`);
      assert.ok(existsSync(file), `${file} is written before the editor stops`);
    }
  });
});
