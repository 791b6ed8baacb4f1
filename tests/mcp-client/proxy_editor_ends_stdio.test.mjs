// The official MCP SDK's stdio client, through dravik_proxy, to two stand-in editors of one project
// folder. The routed editor is killed while it runs a script: the call is never sent to the other
// editor, whose project it would change a second time, and the client is told that it may have run.
// The next call goes to the editor that is left, as ordinary routing does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { freePort, startEditor, stopEditor, waitForHealth, within } from './editor_process.mjs';

const proxyBin = process.env.DRAVIK_PROXY_BIN;
const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

async function waitFor(what, check, ms = 60000) {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('a call whose editor is killed mid-call is answered as may-have-run and never runs in the other editor', { timeout: 240000 }, async () => {
  assert.ok(proxyBin, 'DRAVIK_PROXY_BIN must name the dravik_proxy program (ctest sets it)');
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const root = mkdtempSync(path.join(tmpdir(), 'dravik-editor-ends-'));
  const checkout = path.join(root, path.basename(path.dirname(project)));
  cpSync(path.dirname(project), checkout, { recursive: true });
  const projectFile = path.join(checkout, path.basename(project));
  const ranLog = path.join(root, 'ran.log');

  // Both editors share the per-user folder, so that the proxy sees both instance files; the second
  // starts once the first answers, so it is the newer one and the one routed to.
  const editors = [];
  const startOne = async () => {
    const port = await freePort();
    const started = startEditor(editorBin, projectFile, port, root);
    editors.push(started);
    await waitForHealth(port, started.editor);
    return started;
  };
  let client;
  let proxyLog = '';
  try {
    const older = await startOne();
    const newer = await startOne();

    const transport = new StdioClientTransport({
      command: proxyBin,
      args: [],
      env: { ...newer.env, DRAVIK_TOOLCHAIN_PREFLIGHT: '0' },
      cwd: checkout,
      stderr: 'pipe',
    });
    transport.stderr.on('data', (chunk) => { proxyLog += chunk.toString(); });
    client = new Client({ name: 'dravik-editor-ends', version: '1.0.0' });
    await within(60000, client.connect(transport), 'initialize');

    // Ordinary use first: a call reaches the newer editor and comes back.
    const status = await within(30000, client.callTool({ name: 'dravik_status', arguments: { n: 1 } }), 'dravik_status');
    assert.equal(status.isError, false, JSON.stringify(status).slice(0, 400));

    const script = [
      'import os, time',
      `with open(${JSON.stringify(ranLog)}, 'a') as f:`,
      '    f.write(str(os.getpid()) + "\\n")',
      'time.sleep(8)',
      '',
    ].join('\n');
    const call = client.callTool({ name: 'python_query', arguments: { action: 'execute_script', params: { code: script, description: 'Label and wait' } } });
    await waitFor('the script to begin', () => existsSync(ranLog) && readFileSync(ranLog, 'utf8').length > 0);
    const ranIn = readFileSync(ranLog, 'utf8').trim();
    assert.equal(ranIn, String(newer.editor.pid), 'the script runs in the routed, newer editor');
    const exited = once(newer.editor, 'exit');
    newer.editor.kill('SIGKILL');
    await exited;

    const result = await within(60000, call, 'the answer to the interrupted call');
    assert.equal(result.isError, true, JSON.stringify(result).slice(0, 600));
    assert.match(result.content[0].text, new RegExp(`^Tool 'python_query' was sent, but the Unreal Editor \\(pid ${newer.editor.pid}\\) (ended|closed its connection) during the request`));
    assert.match(result.content[0].text, /MAY HAVE RUN/);
    // Run once, in the editor that was killed, and never again in the other one.
    assert.deepEqual(readFileSync(ranLog, 'utf8').trim().split('\n'), [String(newer.editor.pid)]);

    // The call after it goes to the editor that is left.
    const after = await within(30000, client.callTool({ name: 'python_query', arguments: { action: 'execute_script', params: { code: script.replace('time.sleep(8)', 'pass'), description: 'Label' } } }), 'the next call');
    assert.equal(after.isError, false, JSON.stringify(after).slice(0, 600));
    assert.deepEqual(readFileSync(ranLog, 'utf8').trim().split('\n'), [String(newer.editor.pid), String(older.editor.pid)]);
  } catch (error) {
    console.error(proxyLog);
    for (const { log } of editors) console.error(log());
    throw error;
  } finally {
    if (client) await client.close();
    for (const { editor, log } of editors) {
      if (editor.exitCode === null && editor.signalCode === null) await stopEditor(editor, log);
    }
    rmSync(root, { recursive: true, force: true });
  }
  assert.ok(!/Sanitizer|runtime error:/.test(proxyLog), proxyLog);
});
