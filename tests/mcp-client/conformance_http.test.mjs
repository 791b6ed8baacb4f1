// The official MCP conformance suite's server scenarios that this server answers without any tool of its
// own (initialize, ping) run against the stand-in editor's /mcp, as a client of the session-based
// protocol sees it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createRequire } from 'node:module';
import path from 'node:path';

import { startEditorOnCopy, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;
const require = createRequire(import.meta.url);
const conformanceCli = path.join(path.dirname(require.resolve('@modelcontextprotocol/conformance/package.json')), 'dist', 'index.js');

// Runs one scenario; resolves with its exit code and everything it printed.
async function runScenario(url, scenario) {
  const child = spawn(process.execPath, [conformanceCli, 'server', '--url', url, '--scenario', scenario], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  const [code] = await within(120000, once(child, 'exit'), `the ${scenario} scenario`);
  return { code, output };
}

test('MCP conformance server scenarios against the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  const session = await startEditorOnCopy(editorBin, project, 'dravik-conformance-');
  try {
    const url = `http://127.0.0.1:${session.port}/mcp`;
    for (const scenario of ['server-initialize', 'ping']) {
      const { code, output } = await runScenario(url, scenario);
      assert.equal(code, 0, `${scenario} failed:\n${output}`);
      assert.doesNotMatch(output, /FAILURE|Failed: [1-9]/, `${scenario} reported a failure:\n${output}`);
    }
  } finally {
    await session.stop();
  }
});
