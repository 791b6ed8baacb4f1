// The stand-in editor's MCP endpoint seen by the official MCP TypeScript SDK over its Streamable HTTP
// client transport: initialize, list and call tools (one call starts a job that is polled to the end),
// list and get a prompt, list and read a resource, ping, and the JSON-RPC errors of calls refused before
// they run. The editor runs the example project with the demo content switched on, on a free loopback port.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';

import { freePort, stopEditor, testRunVariables, waitForHealth, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

// A request-level failure reaches the client as a JSON-RPC error with this code and message.
function rpcError(code, message) {
  return (error) => {
    assert.ok(error instanceof McpError, `expected an MCP error, got ${error}`);
    assert.equal(error.code, code);
    assert.equal(error.message, `MCP error ${code}: ${message}`);
    return true;
  };
}

function textOf(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

test('MCP SDK Streamable HTTP client against the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const root = mkdtempSync(path.join(tmpdir(), 'dravik-editor-http-'));
  const port = await freePort();
  const env = { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: root, LOCALAPPDATA: path.join(root, 'localappdata') };
  Object.assign(env, testRunVariables());
  const editor = spawn(editorBin, ['--project', project, '--port', String(port), '--demo-content'], {
    env,
    stdio: ['ignore', 'inherit', 'pipe'],
  });
  let editorLog = '';
  editor.stderr.on('data', (chunk) => { editorLog += chunk; });

  try {
    const health = await waitForHealth(port, editor);
    assert.equal(health.port, port);
    assert.equal(health.project_name, 'DemoProject');

    const client = new Client({ name: 'dravik-editor-http-test', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`));
    await within(30000, client.connect(transport), 'initialize');
    assert.deepEqual(client.getServerVersion(), { name: 'dravik', version: '0.35.0' });
    assert.match(client.getInstructions() ?? '', /^Dravik MCP server — \d+ structured actions across \d+ namespaces/);

    const { tools } = await client.listTools();
    const names = tools.map((tool) => tool.name);
    for (const expected of ['dravik_status', 'dravik_get_async_job', 'demo_query']) {
      assert.ok(names.includes(expected), `tools/list lacks ${expected}: ${names.join(', ')}`);
    }
    const demo = tools.find((tool) => tool.name === 'demo_query');
    assert.deepEqual(demo.inputSchema.required, ['action']);
    assert.deepEqual(demo.inputSchema.properties.action.enum, ['countdown']);

    const status = await client.callTool({ name: 'dravik_status', arguments: {} });
    assert.equal(status.isError, false);
    const statusJson = JSON.parse(textOf(status));
    assert.equal(statusJson.server_running, true);
    assert.equal(statusJson.server_port, port);

    // A failing call is a tool result with isError, not a protocol error.
    const missing = await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: 'job_nope' } });
    assert.equal(missing.isError, true);
    assert.equal(textOf(missing), 'Job not found: job_nope');

    // Calls refused before any action runs are protocol errors.
    await assert.rejects(client.callTool({ name: 'demo', arguments: {} }),
      rpcError(-32601, 'Unknown tool: demo — tool must start with dravik_ or end with _query; call tools/list to enumerate.'));
    await assert.rejects(client.callTool({ name: 'demo_query', arguments: { params: {} } }),
      rpcError(-32602, 'Missing \'action\' in arguments — for *_query tools, set arguments.action; call dravik_discover("<namespace>") to enumerate.'));
    const unknownAction = await client.callTool({ name: 'demo_query', arguments: { action: 'nope' } });
    assert.equal(unknownAction.isError, true);

    const started = await client.callTool({ name: 'demo_query', arguments: { action: 'countdown', params: { steps: 3, interval_ms: 50 } } });
    assert.equal(started.isError, false);
    const { job_id: jobId } = JSON.parse(textOf(started));
    assert.match(jobId, /^job_[0-9a-f-]{36}$/);
    let job;
    const deadline = Date.now() + 60000;
    do {
      const polled = await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: jobId } });
      job = JSON.parse(textOf(polled));
      if (job.status === 'completed') break;
      assert.ok(['queued', 'running'].includes(job.status), `unexpected job status ${job.status}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    } while (Date.now() < deadline);
    assert.equal(job.status, 'completed');
    assert.equal(job.progress, 1);
    assert.deepEqual(job.result, { counted: 3, project: 'DemoProject' });

    const { prompts } = await client.listPrompts();
    const walkthrough = prompts.find((prompt) => prompt.name === 'demo_walkthrough');
    assert.ok(walkthrough, 'prompts/list lacks demo_walkthrough');
    assert.deepEqual(walkthrough.arguments, [{ name: 'topic', description: 'What to work on', required: true }]);
    const prompt = await client.getPrompt({ name: 'demo_walkthrough', arguments: { topic: 'lighting' } });
    assert.equal(prompt.messages.length, 1);
    assert.equal(prompt.messages[0].role, 'user');
    assert.match(prompt.messages[0].content.text, /lighting/);
    await assert.rejects(client.getPrompt({ name: 'demo_walkthrough', arguments: { topic: '' } }),
      rpcError(-32602, 'Missing required argument: topic'));
    await assert.rejects(client.getPrompt({ name: 'no_such_prompt' }), rpcError(-32602, 'Unknown prompt: no_such_prompt'));

    const { resources } = await client.listResources();
    const summary = resources.find((resource) => resource.uri === 'demo://project/summary');
    assert.ok(summary, 'resources/list lacks demo://project/summary');
    assert.equal(summary.mimeType, 'application/json');
    const read = await client.readResource({ uri: summary.uri });
    assert.equal(read.contents.length, 1);
    assert.equal(read.contents[0].uri, summary.uri);
    assert.equal(JSON.parse(read.contents[0].text).project_name, 'DemoProject');
    await assert.rejects(client.readResource({ uri: 'demo://nothing/here' }), rpcError(-32602, 'Unknown resource URI: demo://nothing/here'));

    // A ping's result is exactly {}: clients check empty results strictly.
    const pong = await client.ping();
    assert.deepEqual(pong, {});
    // The other empty-result requests the SDK makes are not served here: a clean JSON-RPC error each.
    const unknownMethod = (method) => rpcError(-32601, `Unknown method: ${method} — use tools/list to enumerate available tools, then tools/call.`);
    await assert.rejects(client.setLoggingLevel('info'), unknownMethod('logging/setLevel'));
    await assert.rejects(client.subscribeResource({ uri: summary.uri }), unknownMethod('resources/subscribe'));
    await assert.rejects(client.unsubscribeResource({ uri: summary.uri }), unknownMethod('resources/unsubscribe'));

    await client.close();
  } catch (error) {
    console.error(editorLog);
    throw error;
  } finally {
    await stopEditor(editor, () => editorLog);
    rmSync(root, { recursive: true, force: true });
  }
});
