// What the Blender asset-library SDK test and its demo step share: the fake_services program with the asset
// services' route sets, the editor on a copy of a project whose per-user settings hold the fakes' keys, and
// every service's base address pointed at the fake through the environment Blender inherits.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';

import { startEditorWithBlenderOnCopy } from './blender_session.mjs';
import { configureProjectCopy } from './editor_process.mjs';

export const ASSET_SERVICES = ['polyhaven', 'polypizza', 'rodin', 'rodin_fal', 'hunyuan_cloud'];
export const POLYPIZZA_KEY = 'pp-test-key';
export const RODIN_KEY = 'rodin-test-key';

// fake_services with the given route sets; resolves with { urls: {name: base address}, base, stop }.
export async function startFakeServices(bin, services = ASSET_SERVICES) {
  const child = spawn(bin, ['--services', services.join(',')], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  const deadline = Date.now() + 20000;
  while ((out.match(/^SERVICE /gm) ?? []).length < services.length) {
    assert.ok(Date.now() < deadline, 'fake_services did not report its services');
    assert.equal(child.exitCode, null, 'fake_services exited early');
    await sleep(50);
  }
  const urls = Object.fromEntries([...out.matchAll(/^SERVICE (\S+) (\S+)$/gm)].map((match) => [match[1], match[2]]));
  return {
    urls,
    base: `http://127.0.0.1:${/PORT (\d+)/.exec(out)[1]}`,
    stop: async () => {
      if (child.exitCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// The editor with Debian's Blender on a copy of project under a new temporary root, talking to the fakes.
export async function startEditorWithAssetFakes(editorBin, project, display, urls, prefix) {
  const prepare = (copy) => {
    configureProjectCopy(copy, { secrets: [`BlenderPolyPizzaApiKey=${POLYPIZZA_KEY}`, `BlenderHyper3DApiKey=${RODIN_KEY}`] });
  };
  const env = {
    DRAVIK_BLENDER_POLYHAVEN_URL: urls.polyhaven,
    DRAVIK_BLENDER_POLYPIZZA_URL: urls.polypizza,
    DRAVIK_BLENDER_RODIN_URL: urls.rodin,
    DRAVIK_BLENDER_FAL_URL: urls.rodin_fal,
    DRAVIK_BLENDER_HUNYUAN_CLOUD_URL: urls.hunyuan_cloud,
  };
  const { root, copy, started } = await startEditorWithBlenderOnCopy(editorBin, project, prefix, display, { env, prepare });
  return { ...started, root, copy };
}
