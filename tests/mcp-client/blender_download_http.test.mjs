// blender.install through the official MCP TypeScript SDK: the stand-in editor downloads a zip holding the fake
// Blender from the loopback download server named by a manifest, checks its digest, unpacks it with the fake
// Windows tar.exe, and the locator then finds it in the per-user cache. Without auto-approval the install waits
// for the user and an agent can withdraw it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { withEditorClient, within } from './editor_process.mjs';
import { autoApprove, downloadEnvironment, makeBlenderZip, startDownloadServer, startEditorOnProjectCopy } from './blender_download_session.mjs';
import { blenderPortEnv } from './blender_session.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;
const fakeDownload = process.env.DRAVIK_FAKE_DOWNLOAD_BIN;
const fakeWindows = process.env.DRAVIK_FAKE_WINDOWS_DIR;
const fakeBlender = process.env.DRAVIK_FAKE_BLENDER;

test('blender_query install downloads, verifies and unpacks the pinned Blender, then a user-confirmed install is withdrawn', { timeout: 300000 }, async () => {
  for (const [name, value] of Object.entries({ editorBin, project, fakeDownload, fakeWindows, fakeBlender })) {
    assert.ok(value, `${name} must be set (ctest sets it)`);
  }
  const work = mkdtempSync(path.join(tmpdir(), 'dravik-blender-download-'));
  const zip = makeBlenderZip(work, fakeBlender);
  const server = await startDownloadServer(fakeDownload, zip);
  const env = { ...downloadEnvironment(work, zip, server.port, fakeWindows), ...(await blenderPortEnv()) };
  try {
    const root = mkdtempSync(path.join(tmpdir(), 'dravik-blender-download-editor-'));
    const localAppData = path.join(root, 'localappdata');
    const started = await startEditorOnProjectCopy(editorBin, project, root, [autoApprove], env);
    await withEditorClient(started, started.port, root, 'dravik-blender-download-test', async (client) => {
      const call = async (action, params = {}) => {
        const result = await within(60000, client.callTool({ name: 'blender_query', arguments: { action, params } }), `blender_query ${action}`);
        assert.equal(result.isError, false, `${action}: ${result.content[0].text}`);
        return JSON.parse(result.content[0].text);
      };
      const install = await call('install');
      assert.equal(install.status, 'downloading');
      assert.equal(install.version, '5.2.2');

      let job;
      const deadline = Date.now() + 120000;
      do {
        await new Promise((resolve) => setTimeout(resolve, 200));
        const reply = await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: install.job_id } });
        job = JSON.parse(reply.content[0].text);
      } while (!['completed', 'failed', 'canceled'].includes(job.status) && Date.now() < deadline);
      assert.equal(job.status, 'completed', JSON.stringify(job));
      const executable = path.join(localAppData, 'Dravik/blender/5.2.2/blender-5.2.2-windows-x64/blender.exe');
      assert.equal(job.result.source, 'cache');
      assert.equal(job.result.executable, executable);
      assert.equal(existsSync(path.join(localAppData, 'Dravik/blender/downloads/blender-5.2.2-windows-x64.zip')), false, 'the archive is gone');

      const status = await call('status', { rescan: true });
      assert.equal(status.blender.version, '5.2.2');
      assert.equal(status.blender.source, 'cache');
      assert.equal((await call('install')).already_installed, true);
    });

    // Without auto-approval the install waits for a click in the editor, and the agent can withdraw it.
    const root2 = mkdtempSync(path.join(tmpdir(), 'dravik-blender-download-editor-'));
    const second = await startEditorOnProjectCopy(editorBin, project, root2, [], env);
    await withEditorClient(second, second.port, root2, 'dravik-blender-download-test', async (client) => {
      const call = async (action, params = {}) => {
        const result = await client.callTool({ name: 'blender_query', arguments: { action, params } });
        assert.equal(result.isError, false, `${action}: ${result.content[0].text}`);
        return JSON.parse(result.content[0].text);
      };
      const waiting = await call('install');
      assert.equal(waiting.status, 'awaiting_user_confirmation');
      const withdrawn = await call('install', { cancel: true });
      assert.deepEqual(withdrawn, { cancelled: true, job_id: waiting.job_id });
      const job = JSON.parse((await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: waiting.job_id } })).content[0].text);
      assert.equal(job.status, 'failed');
      assert.equal(job.error, 'cancelled: blender.install {cancel:true} withdrew the request.');
    });
  } finally {
    server.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
