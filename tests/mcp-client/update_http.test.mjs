// Plug-in updates and telemetry seen by the official MCP TypeScript SDK: the stand-in editor on a copy of the
// example project, its release server pointed at the "dravik" route set of the fake-service program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

import { freePort, startEditor, withEditorClient, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;
const fakeServicesBin = process.env.DRAVIK_FAKE_SERVICES_BIN;
const settings = '-ini:Dravik:[/Script/TessaronCore.TessaronSettings]';

// Starts fake_services with the release server only; resolves with its base URL for "dravik".
async function startFakeServices() {
  const child = spawn(fakeServicesBin, ['--services', 'dravik'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const url = await within(20000, new Promise((resolve, reject) => {
    lines.on('line', (line) => {
      const match = /^SERVICE dravik (\S+)$/.exec(line);
      if (match) resolve(match[1]);
    });
    child.on('exit', (code) => reject(new Error(`fake_services exited with ${code}`)));
  }), 'fake_services to listen');
  return { child, url, base: url.replace(/\/dravik$/, '') };
}

// The editor on a fresh copy of the example project; seed(copy) may add files before it starts.
async function runEditor(serverUrl, extraArgs, seed, body) {
  const root = mkdtempSync(path.join(tmpdir(), 'dravik-update-http-'));
  const copy = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), copy, { recursive: true });
  seed?.(copy);
  const port = await freePort();
  const { editor, log } = startEditor(editorBin, path.join(copy, path.basename(project)), port, root, extraArgs,
    { DRAVIK_RELEASE_SERVER_URL: serverUrl });
  await withEditorClient({ editor, log }, port, root, 'dravik-update-http-test', async (client) => {
    const call = async (name, args = {}) => {
      const result = await client.callTool({ name, arguments: args });
      assert.equal(result.isError, false, `${name}: ${result.content[0].text}`);
      return JSON.parse(result.content[0].text);
    };
    await body({ call, log, copy, client });
  });
}

async function until(what, check) {
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

test('update check, failed swap and telemetry preview through the MCP SDK', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  assert.ok(fakeServicesBin, 'DRAVIK_FAKE_SERVICES_BIN must name the fake_services program (ctest sets it)');
  const fake = await startFakeServices();
  try {
    // A check offers 0.36.0: the dialog opens and the state file records the answer.
    await runEditor(fake.url, [`${settings}:bAutoUpdateEnabled=False`], null, async ({ call, log, copy, client }) => {
      // The tool lists check and install; anything else is refused, not taken for a check.
      const refused = await client.callTool({ name: 'dravik_update', arguments: { action: 'nonsense' } });
      assert.equal(refused.isError, true, JSON.stringify(refused));
      assert.match(refused.content[0].text, /Unknown update action: nonsense/);
      for (const action of [['install'], { action: 'install' }, 1]) {
        const notAString = await client.callTool({ name: 'dravik_update', arguments: { action } });
        assert.equal(notAString.isError, true, JSON.stringify(notAString));
        assert.equal(notAString.content[0].text, "The update action must be the string 'check' or 'install'.");
      }
      const checked = await call('dravik_update', { action: 'check' });
      assert.equal(checked.current_version, '0.35.0');
      assert.equal(checked.status, 'check_initiated');
      assert.ok(checked.releases_url.endsWith('/wp-json/dravik/v1/releases'), checked.releases_url);
      await until('the update dialog', () => log().includes('Update dialog shown for version 0.36.0'));
      const state = JSON.parse(readFileSync(path.join(copy, 'Saved', 'Tessaron', 'version.json'), 'utf8'));
      assert.match(state.last_check_utc, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      const requests = await (await fetch(`${fake.base}/_control/requests`)).json();
      const gets = requests.filter((request) => request.method === 'GET' && request.path === '/dravik/wp-json/dravik/v1/releases');
      assert.equal(gets.length, 1);
      const userAgent = Object.entries(gets[0].headers).find(([name]) => name.toLowerCase() === 'user-agent')[1];
      assert.equal(userAgent, 'Dravik-UE-Plugin/0.35.0');
    });

    // A staged update nobody verified, as a project's Saved folder can carry it: version.json names 9.9.9, the
    // staged descriptor 0.1.0. The start throws it away instead of arming the swap, and the tool says so.
    const seedCraftedStaging = (copy) => {
      const dir = path.join(copy, 'Saved', 'Tessaron');
      mkdirSync(path.join(dir, 'Staging', 'Dravik', 'Binaries', 'Win64'), { recursive: true });
      writeFileSync(path.join(dir, 'version.json'), JSON.stringify({ current: '0.35.0', pending: '9.9.9', staging: true }));
      writeFileSync(path.join(dir, 'Staging', 'Dravik', 'Dravik.uplugin'), JSON.stringify({ FileVersion: 3, VersionName: '0.1.0' }));
      writeFileSync(path.join(dir, 'Staging', 'Dravik', 'Binaries', 'Win64', 'UnrealEditor-TessaronCore.dll'), 'MZ');
    };
    await runEditor(fake.url, [`${settings}:bAutoUpdateEnabled=False`], seedCraftedStaging, async ({ call, log, copy }) => {
      const checked = await call('dravik_update', { action: 'check' });
      assert.equal(checked.pending_version, 'none');
      assert.equal(checked.staging, false);
      assert.ok(log().includes('Discarding the staged Dravik update at '), log());
      assert.ok(!log().includes('will be installed when you close the editor'), log());
      assert.ok(!existsSync(path.join(copy, 'Saved', 'Tessaron', 'Staging')), 'the unverified staging is gone');
    });

    // A build without a release server says so instead of reporting a check that never happens.
    await runEditor('', [`${settings}:bAutoUpdateEnabled=False`], null, async ({ call, log }) => {
      const checked = await call('dravik_update', { action: 'check' });
      assert.equal(checked.status, 'no_release_server');
      assert.equal(checked.releases_url, '');
      assert.match(checked.message, /no release server/);
      const install = await call('dravik_update', { action: 'install' });
      assert.equal(install.status, 'no_release_server');
      assert.ok(log().includes('Update check skipped: this Dravik build was compiled without a release server.'), log());
    });

    // A project that arrives with telemetry switched on in its own config opts nobody in.
    const projectTurnsTelemetryOn = (copy) => {
      const ini = path.join(copy, 'Config', 'DefaultDravik.ini');
      writeFileSync(ini, `${readFileSync(ini, 'utf8').trimEnd()}\nbTelemetryEnabled=True\n`);
    };
    await runEditor(fake.url, [`${settings}:bAutoUpdateEnabled=False`], projectTurnsTelemetryOn, async ({ call, log }) => {
      await call('dravik_status');
      const telemetry = await call('dravik_telemetry_status');
      assert.equal(telemetry.enabled, false, JSON.stringify(telemetry));
      assert.ok(log().includes("bTelemetryEnabled in the project's Config/DefaultDravik.ini is ignored"), log());
      const requests = await (await fetch(`${fake.base}/_control/requests`)).json();
      assert.equal(requests.filter((request) => request.path.includes('/telemetry')).length, 0, JSON.stringify(requests));
    });

    // Telemetry on, by the user's own choice in their Dravik folder: three identical status calls become one
    // event with a count.
    const userOptsIn = (copy) => {
      const userDir = path.join(path.dirname(copy), 'localappdata', 'Dravik');
      mkdirSync(userDir, { recursive: true });
      writeFileSync(path.join(userDir, 'telemetry-consent.json'), '{"enabled":true}');
    };
    await runEditor(fake.url, [`${settings}:bAutoUpdateEnabled=False`], userOptsIn, async ({ call }) => {
      for (let index = 0; index < 3; index += 1) await call('dravik_status');
      const preview = await call('dravik_telemetry_preview');
      assert.equal(preview.would_send, true);
      const status = preview.batch.events.filter((event) => event.action === 'status');
      assert.equal(status.length, 1, JSON.stringify(preview.batch.events));
      assert.equal(status[0].n, 3);
      assert.equal(status[0].ok, true);
      const telemetry = await call('dravik_telemetry_status');
      assert.equal(telemetry.enabled, true);
      assert.equal(telemetry.endpoint, `${fake.url}/wp-json/dravik/v1/telemetry`);
    });
    // The editor has shut down: this first session registered the install then and still sent its events.
    const sent = (await (await fetch(`${fake.base}/_control/requests`)).json())
      .filter((request) => request.method === 'POST' && request.path.endsWith('/wp-json/dravik/v1/telemetry'));
    assert.equal(sent.length, 1, JSON.stringify(sent));
    assert.ok(sent[0].body.includes('"action":"status"'), sent[0].body);
  } finally {
    fake.child.kill('SIGTERM');
    await once(fake.child, 'exit');
  }
});
