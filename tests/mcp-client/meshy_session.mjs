// What the Meshy SDK test and the Meshy demo step share: a loopback Meshy fake (tests/fakes/fake_meshy) named by
// DRAVIK_MESHY_API_URL, the Meshy key beside the fal key in the per-user settings, and the fal session (the
// editor on a copy of the project with generation on, fal on its own fake) around them.
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { startFake, startFalSession } from './fal_session.mjs';

export const MESHY_KEY = 'msy_demo_key';

export async function startMeshySession({ editorBin, fakeBin, meshyBin, project, prefix, settings = [], secrets = [], env = {} }) {
  const meshyRoot = mkdtempSync(path.join(tmpdir(), `${prefix}meshy-`));
  const meshyRecord = path.join(meshyRoot, 'meshy-requests.ndjson');
  let meshy;
  let port;
  try {
    ({ fake: meshy, port } = await startFake(meshyBin, meshyRecord));
  } catch (error) {
    rmSync(meshyRoot, { recursive: true, force: true });
    throw error;
  }
  let session;
  try {
    session = await startFalSession({
      editorBin, fakeBin, project, prefix, settings,
      secrets: [`MeshyApiKey=${MESHY_KEY}`, ...secrets], env: { DRAVIK_MESHY_API_URL: `http://127.0.0.1:${port}`, ...env },
    });
  } catch (error) {
    meshy.kill('SIGTERM');
    rmSync(meshyRoot, { recursive: true, force: true });
    throw error;
  }
  const stopFal = session.stop;
  session.meshy = meshy;
  session.meshyRecord = meshyRecord;
  session.stop = async () => {
    meshy.kill('SIGTERM');
    try {
      await stopFal();
    } finally {
      if (meshy.exitCode === null && meshy.signalCode === null) await once(meshy, 'exit');
      rmSync(meshyRoot, { recursive: true, force: true });
    }
  };
  return session;
}
