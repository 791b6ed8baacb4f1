// The update and telemetry step of scripts/demo, with the official MCP TypeScript SDK: the stand-in editor on
// a copy of the project, its release server pointed at the fake-service program. A check finds 0.36.0 and
// opens the update dialog; with telemetry on, three status calls show as one event in the preview.
//
//   node demo_update_http.mjs --editor <dravik_standin_editor> --fake-services <fake_services> --project <.uproject>
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { freePort, startEditor, stopEditor, waitForHealth } from './editor_process.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, index, all) => (index % 2 === 0 ? [...pairs, [value, all[index + 1]]] : pairs), []));
const editorBin = args['--editor'];
const fakeBin = args['--fake-services'];
const project = args['--project'];
if (!editorBin || !fakeBin || !project) throw new Error('usage: demo_update_http.mjs --editor <bin> --fake-services <bin> --project <.uproject>');

const fake = spawn(fakeBin, ['--services', 'dravik'], { stdio: ['ignore', 'pipe', 'inherit'] });
const serverUrl = await new Promise((resolve, reject) => {
  createInterface({ input: fake.stdout }).on('line', (line) => {
    const match = /^SERVICE dravik (\S+)$/.exec(line);
    if (match) resolve(match[1]);
  });
  fake.on('exit', (code) => reject(new Error(`fake_services exited with ${code}`)));
});
console.log(`fake release server at ${serverUrl}`);

const settings = '-ini:Dravik:[/Script/TessaronCore.TessaronSettings]';
const root = mkdtempSync(path.join(tmpdir(), 'dravik-demo-update-'));
const copy = path.join(root, path.basename(path.dirname(project)));
cpSync(path.dirname(project), copy, { recursive: true });
// Telemetry is each user's own choice, kept in their Dravik folder: this demo user opts in.
mkdirSync(path.join(root, 'localappdata', 'Dravik'), { recursive: true });
writeFileSync(path.join(root, 'localappdata', 'Dravik', 'telemetry-consent.json'), '{"enabled":true}');
const port = await freePort();
const { editor, log } = startEditor(editorBin, path.join(copy, path.basename(project)), port, root,
  [`${settings}:bAutoUpdateEnabled=False`], { DRAVIK_RELEASE_SERVER_URL: serverUrl });
try {
  await waitForHealth(port, editor);
  const client = new Client({ name: 'dravik-demo-update', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`)));
  const call = async (name, params = {}) => {
    const result = await client.callTool({ name, arguments: params });
    const text = result.content?.[0]?.text ?? '';
    if (result.isError) throw new Error(`${name}: ${text}`);
    console.log(`${name} ${JSON.stringify(params)}\n  -> ${text}`);
    return JSON.parse(text);
  };

  await call('dravik_update', { action: 'check' });
  const deadline = Date.now() + 30000;
  while (!log().includes('Update dialog shown for version 0.36.0')) {
    if (Date.now() > deadline) throw new Error(`no update dialog:\n${log()}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  console.log('editor log: Update dialog shown for version 0.36.0');
  console.log(`Saved/Tessaron/version.json: ${readFileSync(path.join(copy, 'Saved', 'Tessaron', 'version.json'), 'utf8').trim()}`);

  // Three calls for the preview to count; their answers are the status shown at the demo's start.
  for (let index = 0; index < 3; index += 1) {
    const result = await client.callTool({ name: 'dravik_status', arguments: {} });
    if (result.isError) throw new Error(`dravik_status: ${result.content?.[0]?.text ?? ''}`);
  }
  console.log('dravik_status {} (three times, for the telemetry preview to count)');
  await call('dravik_telemetry_preview');
  await client.close();
} finally {
  await stopEditor(editor, log);
  rmSync(root, { recursive: true, force: true });
  fake.kill('SIGTERM');
  await once(fake, 'exit');
}
