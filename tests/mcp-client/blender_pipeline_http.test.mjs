// The Blender pipeline through the official MCP TypeScript SDK: the stand-in editor exports the demo crate
// for Debian's headless Blender to analyse, and decimates the demo rock in a job that imports the result.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { withEditorClient } from './editor_process.mjs';
import { askBlender, processRuns, startEditorWithBlender, waitFor } from './blender_session.mjs';
import { pollJob } from './fal_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

function objTriangles(file) {
  return readFileSync(file, 'utf8').split('\n').filter((line) => line.startsWith('f '))
    .reduce((count, line) => count + line.trim().split(/\s+/).length - 3, 0);
}

test('analyze_mesh counts the crate and decimate halves the rock, in a real headless Blender', { timeout: 400000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  const root = mkdtempSync(path.join(tmpdir(), 'dravik-blender-pipeline-'));
  const copy = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), copy, { recursive: true });
  // The headless worker needs no display.
  const started = await startEditorWithBlender(editorBin, path.join(copy, path.basename(project)), root, '');
  let workerPid = 0;
  try {
    await withEditorClient(started, started.port, root, 'dravik-blender-pipeline-test', async (client) => {
      // A call refused while the worker starts in the background is asked again.
      const call = async (action, params = {}) => {
        const result = await askBlender(client, action, params);
        assert.equal(result.isError, false, `${action}: ${result.text}`);
        return JSON.parse(result.text);
      };

      const analyzed = await call('analyze_mesh', { input: '/Game/Demo/SM_Crate' });
      assert.equal(analyzed.triangles, 12);
      const jobs = path.join(copy, 'Saved', 'Dravik', 'Blender', 'jobs');
      assert.ok(analyzed.job_dir.startsWith(path.join(jobs, 'analyze_mesh_')), analyzed.job_dir);
      assert.ok(existsSync(path.join(analyzed.job_dir, 'in', 'SM_Crate.glb')), 'the editor wrote the crate for Blender');
      assert.deepEqual(analyzed.inputs, [path.join(analyzed.job_dir, 'in', 'SM_Crate.glb')]);
      // Asked until the worker was up: only the call that ran made a folder.
      assert.deepEqual(readdirSync(jobs), [path.basename(analyzed.job_dir)]);
      const sessions = (await call('status')).sessions;
      assert.equal(sessions.length, 1);
      assert.equal(sessions[0].kind, 'worker');
      workerPid = sessions[0].pid;

      const queued = await call('decimate', {
        input: path.join(copy, 'SourceArt', 'Rock.obj'), ratio: 0.5, format: 'obj', destination: '/Game/Blender',
      });
      assert.equal(queued.status, 'queued');
      assert.equal(queued.will_import, true);
      const job = await pollJob(client, queued.job_id, { timeoutMs: 300000 });
      assert.equal(job.status, 'completed', JSON.stringify(job));
      const triangles = objTriangles(job.result.output);
      assert.ok(triangles >= 150 && triangles <= 170, `${triangles} triangles`);
      const assets = job.result.imported.meshes.asset_paths;
      assert.equal(assets.length, 1);
      assert.ok(assets[0].startsWith('/Game/Blender/'), assets[0]);
      assert.equal(job.result.imported.meshes.files[0].assets[0].triangles, triangles);

      assert.deepEqual((await call('stop', { which: 'worker' })).stopped, ['worker']);
      await waitFor(() => !processRuns(workerPid), 60000, 'the worker to exit');
    });
  } finally {
    if (workerPid && processRuns(workerPid)) process.kill(workerPid, 'SIGKILL');
  }
});
