// The official MCP SDK's stdio client, through dravik_proxy, to the stand-in editor: calls the editor
// refuses unread (over its bound of JSON values, or a string it cannot read) are answered with the
// request's own id, as tool errors that say the tool was not run, and the relay goes on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { freePort, startEditor, stopEditor, waitForHealth, within } from './editor_process.mjs';

const proxyBin = process.env.DRAVIK_PROXY_BIN;
const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

test('MCP SDK stdio client through dravik_proxy to the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(proxyBin, 'DRAVIK_PROXY_BIN must name the dravik_proxy program (ctest sets it)');
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const root = mkdtempSync(path.join(tmpdir(), 'dravik-proxy-standin-'));
  const work = path.join(root, 'work');
  mkdirSync(work, { recursive: true });
  const port = await freePort();
  const { editor, env, log: editorLog } = startEditor(editorBin, project, port, root, ['--demo-content']);

  const transport = new StdioClientTransport({
    command: proxyBin,
    args: [],
    env: { ...env, DRAVIK_URL: `http://127.0.0.1:${port}/mcp`, DRAVIK_TOOLCHAIN_PREFLIGHT: '0' },
    cwd: work,
    stderr: 'pipe',
  });
  let proxyLog = '';
  transport.stderr.on('data', (chunk) => { proxyLog += chunk.toString(); });
  const client = new Client({ name: 'dravik-proxy-standin', version: '1.0.0' });

  try {
    await waitForHealth(port, editor);
    await within(60000, client.connect(transport), 'initialize');

    const refusals = [
      {
        name: 'over the bound of JSON values',
        args: { pad: new Array(200001).fill(0) },
        text: /^Tool 'dravik_status' was not run: the Unreal Editor refused the request as too large \(HTTP 413\)/,
      },
      {
        name: 'a string holding U+0000',
        args: { text: 'a\u0000b' },
        text: /^Tool 'dravik_status' was not run: the Unreal Editor refused the request \(HTTP 400\): Invalid JSON/,
      },
    ];
    for (const refusal of refusals) {
      // Without an answer carrying its id the client would wait out its own time limit: a bound
      // well below it says the answer came.
      const result = await within(30000, client.callTool({ name: 'dravik_status', arguments: refusal.args }), refusal.name);
      assert.equal(result.isError, true, `${refusal.name}: ${JSON.stringify(result).slice(0, 400)}`);
      assert.match(result.content[0].text, refusal.text, refusal.name);
    }

    // An ordinary call goes through, with the editor online.
    const status = await within(30000, client.callTool({ name: 'dravik_status', arguments: {} }), 'dravik_status');
    assert.equal(status.isError, false, JSON.stringify(status).slice(0, 400));
    assert.equal(status._meta?.['dev.dravik/editor_status'], 'online');
  } finally {
    await client.close();
    await stopEditor(editor, editorLog);
    rmSync(root, { recursive: true, force: true });
  }
  assert.ok(!/Sanitizer|runtime error:/.test(proxyLog), proxyLog);
});
