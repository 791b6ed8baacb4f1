// What the VRoid Hub SDK test and its demo step share: the fake_services program with the "vroidhub" route set,
// the stand-in editor on a copy of a project with DRAVIK_VROIDHUB_URL pointed at it and the fake's OAuth
// application configured (id in the project settings, secret in the per-user settings), an MCP client, and an
// account file as a finished sign-in leaves it.
import { mkdirSync, mkdtempSync, cpSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { startFakeServices } from './blender_assets_session.mjs';
import { configureProjectCopy, freePort, startEditor, stopEditor, waitForHealth, within } from './editor_process.mjs';

// The fake's OAuth application and its always-valid access token (tests/fakes/services/VRoidHubOAuthRoutes.h).
export const VROID_CLIENT_ID = 'dravik-fake-vroid-application-id-000000000';
export const VROID_CLIENT_SECRET = 'dravik-fake-vroid-application-secret-000000';
export const VROID_FIXTURE_TOKEN = 'vroid-fixture-access-token';

export async function startVRoidSession({ editorBin, servicesBin, project, prefix }) {
  const services = await startFakeServices(servicesBin, ['vroidhub']);
  const root = mkdtempSync(path.join(tmpdir(), prefix));
  const copy = path.join(root, path.basename(path.dirname(project)));
  let editor;
  let log = () => '';
  const session = { root, copy, services, client: null, get log() { return log(); } };
  session.stop = async () => {
    try {
      if (session.client) await session.client.close().catch(() => {});
      if (editor) await stopEditor(editor, log);
    } finally {
      await services.stop();
      rmSync(root, { recursive: true, force: true });
    }
  };
  try {
    cpSync(path.dirname(project), copy, { recursive: true });
    configureProjectCopy(copy, { secrets: [`VRoidHubApplicationSecretOverride=${VROID_CLIENT_SECRET}`] });
    session.port = await freePort();
    const clientId = `-ini:Dravik:[/Script/TessaronCore.TessaronSettings]:VRoidHubApplicationIdOverride=${VROID_CLIENT_ID}`;
    ({ editor, log } = startEditor(editorBin, path.join(copy, path.basename(project)), session.port, root, [clientId],
      { DRAVIK_VROIDHUB_URL: services.urls.vroidhub }));
    await waitForHealth(session.port, editor);
    session.client = new Client({ name: prefix.replace(/-$/, ''), version: '1.0.0' });
    await within(30000, session.client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`))), 'initialize');
  } catch (error) {
    error.message += `\n--- editor stderr ---\n${log()}`;
    await session.stop().catch(() => {});
    throw error;
  }
  session.accountFile = path.join(copy, 'Saved', 'Tessaron', 'VRoidHub', 'account.json');
  // The account file a sign-in leaves, holding the fake's token without an expiry (no refresh is due).
  session.placeAccount = () => {
    mkdirSync(path.dirname(session.accountFile), { recursive: true });
    writeFileSync(session.accountFile, JSON.stringify({ access_token: VROID_FIXTURE_TOKEN, refresh_token: 'vroid-demo-refresh', token_type: 'Bearer',
      created_at: 0, expires_in: 0, expires_at: 0, user_id: '42000', user_name: 'Fake VRoid User' }));
  };
  session.importQuery = async (action, params) => {
    const reply = await session.client.callTool({ name: 'import_query', arguments: { action, params } });
    const text = reply.content?.[0]?.text ?? '';
    if (reply.isError) throw new Error(`import_query ${action}: ${text}`);
    return JSON.parse(text);
  };
  session.callback = async (query) => {
    const response = await fetch(`http://127.0.0.1:${session.port}/web/tessaron-vroid-callback${query}`);
    return { status: response.status, type: response.headers.get('content-type'), body: await response.text() };
  };
  return session;
}
