// The fal actions of asset_query seen by the official MCP TypeScript SDK: the stand-in editor runs a copy
// of the example project with the fal key in the per-user settings, both fal base addresses on the
// loopback fal fake (tests/fakes/fal), and two video models selected.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { FAL_KEY, assetQuery, pollJob, startFalSession } from './fal_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const fakeBin = process.env.DRAVIK_FAKE_FAL_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

test('generate_video and remove_background through the MCP SDK against the stand-in editor and the fal fake', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(fakeBin, 'DRAVIK_FAKE_FAL_BIN must name the fake_fal program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const session = await startFalSession({
    editorBin, fakeBin, project, prefix: 'dravik-fal-http-', settings: ['FalVideoModelsMask=24', 'VideoGenSessionCreditCap=1000'],
  });
  try {
    const { client } = session;
    const reply = await assetQuery(client, 'generate_video', { prompt: 'slow dolly in', image_urls: ['https://img.test/a.png', 'https://img.test/b.png'] });
    assert.equal(reply.estimated_total_cost_cents, 666);
    assert.equal(reply.batch_size, 4);
    const video = await pollJob(client, reply.job_id);
    assert.equal(video.status, 'completed', JSON.stringify(video));
    assert.deepEqual(video.result.per_model.map((entry) => entry.model), ['seedance-2', 'kling-3-pro']);
    assert.equal(video.result.total_cost_cents, 666);

    // The example's texture goes up as its source PNG and comes back as a new texture asset.
    const cut = await assetQuery(client, 'remove_background', { texture_path: '/Game/Demo/T_Checker' });
    assert.equal(cut.estimated_credits, 1);
    const removed = await pollJob(client, cut.job_id);
    assert.equal(removed.status, 'completed', JSON.stringify(removed));
    assert.equal(removed.result.model, 'birefnet');
    assert.equal(removed.result.credits_spent, 1);
    assert.equal(removed.result.asset_path, '/Game/Generated/Images/T_Checker_NoBG');
    assert.deepEqual([removed.result.width, removed.result.height], [64, 64]);
    assert.equal(readFileSync(removed.result.local_image_path).subarray(1, 4).toString(), 'PNG');

    const requests = readFileSync(session.record, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
    const upload = requests.find((request) => request.path?.endsWith('/files/upload') && JSON.stringify(request).includes('source.png'));
    assert.ok(upload, `the texture's PNG was uploaded: ${JSON.stringify(requests.map((request) => request.path))}`);

    for (const job of [video, removed]) assert.ok(!JSON.stringify(job).includes(FAL_KEY), 'the key is never returned');
  } catch (error) {
    error.message += `\n--- editor stderr ---\n${session.log}`;
    throw error;
  } finally {
    await session.stop();
  }
});
