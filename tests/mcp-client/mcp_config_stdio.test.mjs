// The project's .mcp.json as MCP clients use it: the stand-in editor writes it at start on a temporary
// copy of the example project, naming the build's dravik_proxy; the official MCP SDK's stdio transport
// starts exactly that entry in the project folder and reaches the editor through it. A second start
// writes nothing, and a file the user already has (CR LF, another server) gets "dravik" spliced in with
// every other byte kept; when .mcp.json is a link to a private shared file, the shared file gets it and
// stays private, and the link stays a link.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, cpSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { spawnEditor, stopEditor, waitForHealth, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const proxyBin = process.env.DRAVIK_PROXY_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

function freshConfig(command) {
  return `{\n  "mcpServers": {\n    "dravik": {\n      "command": "${command}",\n      "args": []\n    }\n  }\n}\n`;
}

// Size, time and identity of every file below the project's client folders and .mcp.json.
function snapshot(dir) {
  const out = {};
  const walk = (relative) => {
    const full = path.join(dir, relative);
    if (!existsSync(full)) return;
    const stat = statSync(full);
    out[relative] = [stat.ino, stat.mtimeMs, stat.size];
    if (stat.isDirectory()) for (const name of readdirSync(full)) walk(path.join(relative, name));
  };
  for (const top of ['.mcp.json', '.claude', '.agents']) walk(top);
  return out;
}

async function withEditor(copy, root, body) {
  const { editor, port, env, log } = await spawnEditor(editorBin, path.join(copy, path.basename(project)), root);
  try {
    await waitForHealth(port, editor);
    await body({ env, log });
  } finally {
    await stopEditor(editor, log);
  }
  return log();
}

function copyProject(root) {
  const copy = path.join(root, 'DemoProject');
  const skip = new Set(['.mcp.json', '.claude', '.agents', 'Saved', 'Intermediate']);
  cpSync(path.dirname(project), copy, { recursive: true, filter: (source) => !skip.has(path.basename(source)) });
  return copy;
}

test('.mcp.json written at editor start starts the build\'s proxy', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(proxyBin, 'DRAVIK_PROXY_BIN must name the dravik_proxy program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const root = mkdtempSync(path.join(tmpdir(), 'dravik-mcp-config-'));
  try {
    const copy = copyProject(root);
    const pluginProxy = path.join(path.dirname(editorBin), 'Plugins', 'Dravik', 'Binaries', 'dravik_proxy');

    await withEditor(copy, root, async ({ env }) => {
      const text = readFileSync(path.join(copy, '.mcp.json'), 'utf8');
      assert.equal(text, freshConfig(pluginProxy));
      assert.ok(readFileSync(pluginProxy).equals(readFileSync(proxyBin)), 'the entry does not name a copy of the build\'s dravik_proxy');
      for (const sink of ['.claude', '.agents']) {
        assert.deepEqual(readdirSync(path.join(copy, sink, 'skills')).sort(), ['dravik-editor-tools', 'dravik-sequencer']);
      }

      const entry = JSON.parse(text).mcpServers.dravik;
      const transport = new StdioClientTransport({
        command: entry.command,
        args: entry.args,
        cwd: copy,
        env: { ...env, DRAVIK_TOOLCHAIN_PREFLIGHT: '0' },
        stderr: 'pipe',
      });
      const client = new Client({ name: 'dravik-mcp-config-test', version: '1.0.0' });
      await within(60000, client.connect(transport), 'initialize through the proxy');
      try {
        assert.match(client.getInstructions() ?? '', /BUNDLED SKILLS: installed \(project, 2 skill\(s\) detected\)/);
        const deadline = Date.now() + 60000;
        let names = [];
        while (Date.now() < deadline) {
          names = (await client.listTools()).tools.map((tool) => tool.name);
          if (names.includes('dravik_status') && names.includes('sequencer_query')) break;
          await new Promise((resolve) => setTimeout(resolve, 500));
        }
        assert.ok(names.includes('dravik_status') && names.includes('sequencer_query'), `the proxy listed ${names.join(', ')}`);
      } finally {
        await client.close();
      }
    });

    const before = snapshot(copy);
    const secondLog = await withEditor(copy, root, async () => {});
    assert.deepEqual(snapshot(copy), before, 'a second start wrote to .mcp.json or the skill folders');
    assert.match(secondLog, /Dravik \.mcp\.json: AlreadyPresent — already configured/);
    assert.match(secondLog, /Dravik skills: UpToDate — installed 0, updated 0, up to date 4/);

    const userFile = '{\r\n  "mcpServers": {\r\n    "other": {\r\n      "command": "node",\r\n      "args": ["server.js"]\r\n    }\r\n  },\r\n  "note": "kept as written \\u00e9"\r\n}\r\n';
    writeFileSync(path.join(copy, '.mcp.json'), userFile);
    await withEditor(copy, root, async () => {});
    const block = `\r\n    "dravik": {\r\n      "command": "${pluginProxy}",\r\n      "args": []\r\n    },`;
    const at = userFile.indexOf('"mcpServers": {') + '"mcpServers": {'.length;
    assert.equal(readFileSync(path.join(copy, '.mcp.json'), 'utf8'), userFile.slice(0, at) + block + userFile.slice(at));

    const shared = path.join(root, 'shared');
    mkdirSync(shared);
    writeFileSync(path.join(shared, 'mcp.json'), userFile);
    chmodSync(path.join(shared, 'mcp.json'), 0o600);
    rmSync(path.join(copy, '.mcp.json'));
    symlinkSync('../shared/mcp.json', path.join(copy, '.mcp.json'));
    await withEditor(copy, root, async () => {});
    assert.ok(lstatSync(path.join(copy, '.mcp.json')).isSymbolicLink(), '.mcp.json is no longer a link');
    assert.equal(readlinkSync(path.join(copy, '.mcp.json')), '../shared/mcp.json');
    assert.equal(readFileSync(path.join(shared, 'mcp.json'), 'utf8'), userFile.slice(0, at) + block + userFile.slice(at));
    assert.equal(statSync(path.join(shared, 'mcp.json')).mode & 0o777, 0o600);
    assert.deepEqual(readdirSync(shared), ['mcp.json'], 'a temporary file was left beside the shared file');
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
