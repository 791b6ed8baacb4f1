// Shared by the Fab SDK test and its demo step: the fake-service program with Epic's and Fab's services and the
// distribution point, a stand-in editor on a copy of the example project pointed at them with the fake's Epic
// client configured, and the sign-in through import_query fab_login with a code from the fake's code page.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { cpSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

import { configureProjectCopy, freePort, startEditor, within } from './editor_process.mjs';
import { pollJob } from './fal_session.mjs';

// The one Epic client the fake account service knows, and the settings and secrets lines that configure it.
export const EPIC_CLIENT_ID = '0123456789abcdef0123456789abcdef';
const EPIC_CLIENT_SECRET = 'fedcba9876543210fedcba9876543210';
export const EPIC_CLIENT_CONFIG = {
  settings: [`FabEpicClientIdOverride=${EPIC_CLIENT_ID}`],
  secrets: [`FabEpicClientSecretOverride=${EPIC_CLIENT_SECRET}`],
};
const FAB_SERVICES = ['epicaccount', 'epicweb', 'fab', 'epiclauncher', 'epiccatalog', 'fabcdn'];

async function startFakeFab(fakeServicesBin) {
  const child = spawn(fakeServicesBin, ['--services', FAB_SERVICES.join(',')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const urls = {};
  await within(20000, new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const match = /^SERVICE (\S+) (\S+)$/.exec(line);
      if (match) urls[match[1]] = match[2];
      if (FAB_SERVICES.every((name) => urls[name])) resolve();
    });
    child.on('exit', (code) => reject(new Error(`fake_services exited with ${code}`)));
  }), 'fake_services to listen');
  return {
    urls,
    stop: async () => {
      if (child.exitCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await within(10000, exited, 'fake_services to exit');
    },
  };
}

export async function startFabSession({ editorBin, fakeServicesBin, project, prefix }) {
  const root = mkdtempSync(path.join(tmpdir(), prefix));
  const copy = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), copy, { recursive: true });
  configureProjectCopy(copy, EPIC_CLIENT_CONFIG);
  const fake = await startFakeFab(fakeServicesBin);
  const port = await freePort();
  const started = startEditor(editorBin, path.join(copy, path.basename(project)), port, root, [], {
    DRAVIK_EPIC_ACCOUNT_URL: fake.urls.epicaccount,
    DRAVIK_EPIC_WEB_URL: fake.urls.epicweb,
    DRAVIK_FAB_URL: fake.urls.fab,
    DRAVIK_EPIC_LAUNCHER_URL: fake.urls.epiclauncher,
    DRAVIK_EPIC_CATALOG_URL: fake.urls.epiccatalog,
  });
  return { root, copy, port, started, fake };
}

export async function callImport(client, action, params) {
  const reply = await client.callTool({ name: 'import_query', arguments: { action, params } });
  return { isError: reply.isError, body: JSON.parse(reply.content[0].text) };
}

// fab_login without a code gives the login page, whose redirectUrl is the code page a signed-in browser shows;
// its authorizationCode completes the sign-in. Returns the login URL and the completed job.
export async function signInToFab(client, options = {}) {
  const page = await callImport(client, 'fab_login', {});
  if (page.isError) throw new Error(`fab_login: ${JSON.stringify(page.body)}`);
  options.onLoginPage?.(page.body);
  const redirect = new URL(page.body.login_url).searchParams.get('redirectUrl');
  const codePage = await (await fetch(redirect)).json();
  const login = await callImport(client, 'fab_login', { authorization_code: codePage.authorizationCode });
  if (login.isError) throw new Error(`fab_login with a code: ${JSON.stringify(login.body)}`);
  options.onCodeSent?.(login.body);
  const job = await pollJob(client, login.body.job_id, options);
  return { loginUrl: page.body.login_url, job };
}
