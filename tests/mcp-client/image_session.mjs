// What the image SDK test and the image demo step share: the Meshy session (editor, fal and Meshy fakes) plus a
// loopback OpenAI Images fake (tests/fakes/openai) named by DRAVIK_OPENAI_API_URL, the OpenAI key beside the
// others in the per-user settings, and the fal image models nano-banana-2 and flux-schnell selected.
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { startFake } from './fal_session.mjs';
import { startMeshySession } from './meshy_session.mjs';

export const OPENAI_KEY = 'sk-demo-openai';

export async function startImageSession({ editorBin, fakeBin, meshyBin, openaiBin, project, prefix }) {
  const openaiRoot = mkdtempSync(path.join(tmpdir(), `${prefix}openai-`));
  const openaiRecord = path.join(openaiRoot, 'openai-requests.ndjson');
  let openai;
  let port;
  try {
    ({ fake: openai, port } = await startFake(openaiBin, openaiRecord));
  } catch (error) {
    rmSync(openaiRoot, { recursive: true, force: true });
    throw error;
  }
  let session;
  try {
    session = await startMeshySession({
      editorBin, fakeBin, meshyBin, project, prefix,
      settings: ['FalImageModelsMask=3'],
      secrets: [`OpenAiApiKey=${OPENAI_KEY}`],
      env: { DRAVIK_OPENAI_API_URL: `http://127.0.0.1:${port}` },
    });
  } catch (error) {
    openai.kill('SIGTERM');
    rmSync(openaiRoot, { recursive: true, force: true });
    throw error;
  }
  const stopOthers = session.stop;
  session.openaiRecord = openaiRecord;
  session.stop = async () => {
    openai.kill('SIGTERM');
    try {
      await stopOthers();
    } finally {
      if (openai.exitCode === null && openai.signalCode === null) await once(openai, 'exit');
      rmSync(openaiRoot, { recursive: true, force: true });
    }
  };
  return session;
}
