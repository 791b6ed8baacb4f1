// dravik_proxy seen by the official MCP TypeScript SDK over stdio: the SDK starts the proxy,
// initializes, pings, lists tools with and without an editor, calls a tool, and receives
// notifications/tools/list_changed when the editor comes and goes. The editor is the loopback fake
// editor program of the proxy's end-to-end tests, found through its instance file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, mkdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError, ToolListChangedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';

import { testRunVariables } from './editor_process.mjs';

const proxyBin = process.env.DRAVIK_PROXY_BIN;
const fakeEditorBin = process.env.DRAVIK_FAKE_EDITOR_BIN;

// Bounded wait for something the proxy or the fake editor is expected to do.
function within(ms, promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function writeFileAtomic(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(`${file}.tmp`, text);
  renameSync(`${file}.tmp`, file);
}

async function startFakeEditor(localAppData, project, uproject) {
  const child = spawn(fakeEditorBin, ['--port', '0', '--print-port', '--project', project, '--uproject', uproject], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const [portLine] = await within(20000, once(lines, 'line'), 'the fake editor to print its port');
  const port = Number(portLine);
  assert.ok(port > 0, `fake editor printed no port: ${portLine}`);
  const instanceFile = path.join(localAppData, 'Dravik', 'instances', `dravik-${child.pid}.json`);
  writeFileAtomic(instanceFile, JSON.stringify({
    pid: child.pid, port, host: '127.0.0.1', project_name: project, uproject_path: uproject,
    started: new Date().toISOString(), version: '0.35.0',
  }, null, 2));
  return {
    port,
    pid: child.pid,
    // Ends the editor's process; its instance file stays behind as after a crash.
    async stop() {
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await within(20000, exited, 'the fake editor to exit');
    },
  };
}

// A request neither the proxy nor the editor serves reaches the client as a JSON-RPC error.
function methodNotFound(method) {
  return (error) => {
    assert.ok(error instanceof McpError, `expected an MCP error, got ${error}`);
    assert.equal(error.code, -32601);
    assert.equal(error.message, `MCP error -32601: Method not found: ${method}`);
    return true;
  };
}

function toolNames(listed) {
  return listed.tools.map((tool) => tool.name);
}

test('MCP SDK stdio client against dravik_proxy', { timeout: 180000 }, async () => {
  assert.ok(proxyBin, 'DRAVIK_PROXY_BIN must name the dravik_proxy program (ctest sets it)');
  assert.ok(fakeEditorBin, 'DRAVIK_FAKE_EDITOR_BIN must name the fake_editor_server program (ctest sets it)');

  const root = mkdtempSync(path.join(tmpdir(), 'dravik-mcp-client-'));
  const localAppData = path.join(root, 'localappdata');
  const home = path.join(root, 'home');
  const work = path.join(root, 'work');
  for (const dir of [localAppData, home, work]) mkdirSync(dir, { recursive: true });

  const env = { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: home, LOCALAPPDATA: localAppData, DRAVIK_TOOLCHAIN_PREFLIGHT: '0' };
  Object.assign(env, testRunVariables());
  const transport = new StdioClientTransport({ command: proxyBin, args: [], env, cwd: work, stderr: 'pipe' });
  let proxyLog = '';
  transport.stderr.on('data', (chunk) => { proxyLog += chunk.toString(); });

  const client = new Client({ name: 'dravik-e2e', version: '1.0.0' });
  const listChanges = [];
  let announce = () => {};
  client.setNotificationHandler(ToolListChangedNotificationSchema, (notification) => {
    listChanges.push(notification);
    announce();
  });
  const nextListChange = (count, what) => within(30000, new Promise((resolve) => {
    announce = () => { if (listChanges.length >= count) resolve(); };
    announce();
  }), what);

  let editor;
  try {
    // No editor: the proxy answers initialize itself and lists its own and the offline tools.
    await within(30000, client.connect(transport), 'initialize');
    assert.equal(client.getServerVersion()?.name, 'dravik-proxy');
    assert.equal(client.getServerCapabilities()?.tools?.listChanged, true);
    assert.ok(client.getInstructions()?.startsWith('Dravik MCP proxy.'));

    const offline = toolNames(await client.listTools());
    assert.deepEqual(offline, [...offline].sort(), 'tools are sorted by name');
    for (const name of ['build.run', 'crash.get_dump', 'pak.inspect', 'profile.analyze', 'source_query']) {
      assert.ok(offline.includes(name), `${name} listed without an editor: ${offline}`);
    }
    assert.ok(!offline.includes('editor_query'));

    // A ping's result is exactly {}: clients check empty results strictly.
    const offlinePong = await client.ping();
    assert.deepEqual(offlinePong, {});
    // The other empty-result requests the SDK makes are served by neither side: a clean JSON-RPC error.
    await assert.rejects(client.setLoggingLevel('info'), methodNotFound('logging/setLevel'));
    await assert.rejects(client.subscribeResource({ uri: 'dravik://guide' }), methodNotFound('resources/subscribe'));
    await assert.rejects(client.unsubscribeResource({ uri: 'dravik://guide' }), methodNotFound('resources/unsubscribe'));

    const refused = await client.callTool({ name: 'dravik_status', arguments: { first: true } });
    assert.equal(refused.isError, true);
    assert.match(refused.content[0].text, /^Dravik MCP is not available \(Unreal Editor not running\)/);

    // The editor comes: the next call finds it and the client is told the tool list changed.
    editor = await startFakeEditor(localAppData, 'Alpha', path.join(root, 'projects', 'Alpha', 'Alpha.uproject'));
    const status = await client.callTool({ name: 'dravik_status', arguments: {} });
    assert.equal(status.isError, false, JSON.stringify(status));
    assert.equal(JSON.parse(status.content[0].text).project, 'Alpha');
    assert.equal(status._meta?.['dev.dravik/editor_status'], 'online');
    assert.equal(status._meta?.['dev.dravik/project_name'], 'Alpha');

    const changesBefore = listChanges.length;
    const online = toolNames(await client.listTools());
    await nextListChange(changesBefore + 1, 'tools/list_changed when the editor came');
    const onlineAgain = toolNames(await client.listTools());
    for (const names of [online, onlineAgain]) {
      assert.ok(names.includes('editor_query') && names.includes('dravik_status') && names.includes('build.run'), `${names}`);
      assert.ok(!names.includes('source_query'), 'offline tools leave the list while the editor runs');
    }

    const onlinePong = await client.ping();
    assert.deepEqual(onlinePong, {});
    await assert.rejects(client.setLoggingLevel('info'), methodNotFound('logging/setLevel'));

    const action = await client.callTool({ name: 'editor_query', arguments: { action: 'tail_log', params: { lines: 5 } } });
    assert.equal(action.isError, false);
    assert.deepEqual(JSON.parse(action.content[0].text).arguments, { action: 'tail_log', params: { lines: 5 } });

    // The editor goes: the client is told again and the editor's tools leave the list.
    const changesOnline = listChanges.length;
    await editor.stop();
    editor = undefined;
    const gone = toolNames(await client.listTools());
    await nextListChange(changesOnline + 1, 'tools/list_changed when the editor went');
    assert.ok(!gone.includes('editor_query'), `${gone}`);
    assert.ok(gone.includes('source_query'));
    for (const change of listChanges) assert.equal(change.method, 'notifications/tools/list_changed');
  } finally {
    await client.close();
    if (editor) await editor.stop();
    rmSync(root, { recursive: true, force: true });
  }
  assert.ok(!/Sanitizer|runtime error:/.test(proxyLog), proxyLog);
  assert.match(proxyLog, /\[dravik-proxy\] Dravik went online -- sending tools\/, resources\/, prompts\/list_changed/);
  assert.match(proxyLog, /\[dravik-proxy\] Dravik went offline -- sending tools\/, resources\/, prompts\/list_changed/);
});
