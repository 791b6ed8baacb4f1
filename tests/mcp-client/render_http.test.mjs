// render_sequence seen by the official MCP TypeScript SDK: the stand-in editor renders LS_Intro of a
// temporary copy of the example project into its Saved/ folder, and the agent polls the async job.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { inflateSync } from 'node:zlib';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { ResultSchema } from '@modelcontextprotocol/sdk/types.js';

import { startEditorOnCopy, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const proxyBin = process.env.DRAVIK_PROXY_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

// Width and height of an 8-bit RGBA PNG whose pixel data inflates to the size they promise.
// A session client of an older revision: the SDK's own client, asking for that revision at initialize.
function clientOfRevision(name, transport, revision) {
  const send = transport.send.bind(transport);
  transport.send = (message, options) => {
    if (message.method === 'initialize') message = { ...message, params: { ...message.params, protocolVersion: revision } };
    return send(message, options);
  };
  return new Client({ name, version: '1.0.0' });
}

function assertSessionTask(task, jobId, status, label) {
  assert.equal(task.taskId, jobId, label);
  assert.equal(task.status, status, `${label}: ${JSON.stringify(task)}`);
  assert.equal(task.ttl, 3600000, `${label}: ${JSON.stringify(task)}`);
  assert.equal(task.pollInterval, 2000, `${label}: ${JSON.stringify(task)}`);
}

// Starts a render long enough that only a cancel ends it, stops it with tasks/cancel sent as the session
// client sends it (no _meta), and waits until the queue takes the next render.
async function renderAndCancelInSession(client, copy, label) {
  const render = (params) => client.callTool({ name: 'sequencer_query', arguments: { action: 'render_sequence', params } });
  // Each try names a folder of its own: the proxy refuses a call repeated with the same arguments.
  let started;
  const queueFree = Date.now() + 60000;
  for (let attempt = 0; ; ++attempt) {
    started = await render({ sequence_path: '/Game/Cinematics/LS_Intro', output_directory: path.join(copy, 'Saved', 'MovieRenders', `Long_${label}_${attempt}`), resolution_x: 16, resolution_y: 16, start_frame: 0, end_frame: 900000, frame_rate: '24/1' });
    if (!started.isError) break;
    assert.match(started.content[0].text, /^Another render is already in progress/, label);
    assert.ok(Date.now() < queueFree, `${label}: an earlier render still holds the queue after a minute`);
    await sleep(100);
  }
  const jobId = JSON.parse(started.content[0].text).async_job_id;
  const busy = await render({ sequence_path: '/Game/Cinematics/LS_Intro', output_directory: path.join(copy, 'Saved', 'MovieRenders', 'Busy'), resolution_x: 16, resolution_y: 16 });
  assert.equal(busy.isError, true, label);
  assert.match(busy.content[0].text, /stop it with tasks\/cancel on that id/, label);

  // The SDK's own helpers check each reply against the task object of the client's revision ("ttl",
  // "pollInterval"): following the render, then stopping it.
  const working = await client.experimental.tasks.getTask(jobId);
  assertSessionTask(working, jobId, 'working', label);
  const cancelled = await client.experimental.tasks.cancelTask(jobId);
  assertSessionTask(cancelled, jobId, 'cancelled', label);
  assert.equal(cancelled.statusMessage, 'Cancelled by client (tasks/cancel)', label);
  const polled = await client.experimental.tasks.getTask(jobId);
  assertSessionTask(polled, jobId, 'cancelled', label);
  // The SDK's schema keeps only the task's own members; the reply itself has no stateless spelling either.
  const raw = await client.request({ method: 'tasks/get', params: { taskId: jobId } }, ResultSchema);
  assert.equal(raw.ttlMs, undefined, `${label}: ${JSON.stringify(raw)}`);
  assert.equal(raw.pollIntervalMs, undefined, `${label}: ${JSON.stringify(raw)}`);
  const freed = Date.now() + 60000;
  for (let attempt = 0; ; ++attempt) {
    const next = await render({ sequence_path: '/Game/Cinematics/LS_Intro', output_directory: path.join(copy, 'Saved', 'MovieRenders', `After_${label}_${attempt}`), resolution_x: 16, resolution_y: 16, start_frame: 0, end_frame: 1 });
    if (!next.isError) return JSON.parse(next.content[0].text).async_job_id;
    assert.match(next.content[0].text, /^Another render is already in progress/, label);
    assert.ok(Date.now() < freed, `${label}: the cancelled render still holds the queue after a minute`);
    await sleep(100);
  }
}

function pngSize(file) {
  const bytes = readFileSync(file);
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], `${file} is a PNG`);
  let width = 0;
  let height = 0;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    if (type === 'IHDR') {
      width = bytes.readUInt32BE(at + 8);
      height = bytes.readUInt32BE(at + 12);
    } else if (type === 'IDAT') {
      data.push(bytes.subarray(at + 8, at + 8 + length));
    }
    at += 12 + length;
  }
  assert.equal(inflateSync(Buffer.concat(data)).length, height * (width * 4 + 1), `${file} pixel data`);
  return [width, height];
}

test('render_sequence through the MCP SDK against the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');
  assert.ok(proxyBin, 'DRAVIK_PROXY_BIN must name the dravik_proxy program (ctest sets it)');

  const session = await startEditorOnCopy(editorBin, project, 'dravik-render-http-');
  const { root, copy, port } = session;

  try {
    const client = new Client({ name: 'dravik-render-http-test', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`));
    await within(30000, client.connect(transport), 'initialize');
    const render = (params) => client.callTool({ name: 'sequencer_query', arguments: { action: 'render_sequence', params } });

    // Outside the project's Saved/ folder: refused, naming the allowed root.
    const outside = await render({ sequence_path: '/Game/Cinematics/LS_Intro', output_directory: root, resolution_x: 64, resolution_y: 64 });
    assert.equal(outside.isError, true);
    assert.match(outside.content[0].text, /Saved/);

    const folder = path.join(copy, 'Saved', 'MovieRenders', 'Intro');
    const started = await render({ sequence_path: '/Game/Cinematics/LS_Intro', output_directory: folder, resolution_x: 320, resolution_y: 180, start_frame: 0, end_frame: 12 });
    assert.equal(started.isError, false, started.content[0].text);
    const reply = JSON.parse(started.content[0].text);
    assert.match(reply.async_job_id, /^job_[0-9a-f-]{36}$/);
    assert.equal(reply.poll_with, 'dravik_get_async_job');
    assert.equal(reply.output_directory, folder);
    assert.equal(reply.settings.format, 'png');
    assert.equal(reply.settings.frame_count, 12);
    assert.equal(reply.settings.file_name_format, '{sequence_name}.{frame_number}');
    assert.equal(reply.settings.resolution_x, 320);
    assert.equal(reply.settings.resolution_y, 180);

    let job;
    const deadline = Date.now() + 60000;
    for (;;) {
      const polled = await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: reply.async_job_id } });
      job = JSON.parse(polled.content[0].text);
      if (!['queued', 'running'].includes(job.status)) break;
      assert.ok(Date.now() < deadline, `the render did not finish within a minute (last: ${job.message})`);
      await sleep(100);
    }
    assert.equal(job.status, 'completed', job.error ?? job.message);
    assert.equal(job.result.success, true);
    assert.equal(job.result.frames_total, 12);
    assert.deepEqual(job.result.settings, reply.settings);

    // The finished render followed with the SDK's task helper, and as a stateless client of the editor's newest
    // revision reads it: that revision's task keeps "ttlMs" and "pollIntervalMs".
    assertSessionTask(await client.experimental.tasks.getTask(reply.async_job_id), reply.async_job_id, 'completed', 'finished');
    const stateless = await (await fetch(`http://127.0.0.1:${port}/mcp`, {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', 'MCP-Protocol-Version': '2026-07-28',
        'Mcp-Method': 'tasks/get', 'Mcp-Name': reply.async_job_id,
      },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tasks/get', params: { taskId: reply.async_job_id, _meta: {
        'io.modelcontextprotocol/protocolVersion': '2026-07-28',
        'io.modelcontextprotocol/clientCapabilities': { extensions: { 'io.modelcontextprotocol/tasks': {} } },
      } } }),
    })).json();
    assert.equal(stateless.result?.status, 'completed', JSON.stringify(stateless));
    assert.equal(stateless.result.ttlMs, 3600000);
    assert.equal(stateless.result.pollIntervalMs, 2000);
    assert.equal(stateless.result.ttl, undefined);
    assert.equal(stateless.result.result.isError, false);

    const files = readdirSync(folder).sort();
    assert.deepEqual(files, Array.from({ length: 12 }, (_, frame) => `LS_Intro.${String(frame).padStart(4, '0')}.png`));
    for (const file of files) assert.deepEqual(pngSize(path.join(folder, file)), [320, 180], file);

    // A frame rate that rounds to 0 would render nothing and still complete: refused like "0/1".
    for (const frame_rate of [0.0004, 0.00005, '0/1']) {
      const zero = await render({ sequence_path: '/Game/Cinematics/LS_Intro', output_directory: folder, resolution_x: 16, resolution_y: 16, start_frame: 0, end_frame: 12, frame_rate });
      assert.equal(zero.isError, true, `frame_rate ${frame_rate}`);
    }
    // A range no sequence needs would hold the render queue for days.
    const endless = await render({ sequence_path: '/Game/Cinematics/LS_Intro', output_directory: folder, resolution_x: 16, resolution_y: 16, start_frame: -2147483648, end_frame: 2147483647 });
    assert.equal(endless.isError, true);
    assert.match(endless.content[0].text, /^The render would write 4294967295 frames; at most 1000000 per render/);

    // A render long enough that only a cancel ends it: a second request meets it whatever the timing.
    const long = await render({ sequence_path: '/Game/Cinematics/LS_Intro', output_directory: path.join(copy, 'Saved', 'MovieRenders', 'Full'), resolution_x: 16, resolution_y: 16, start_frame: 0, end_frame: 900000, frame_rate: '24/1', motion_blur: 90 });
    assert.equal(long.isError, false, long.content[0].text);
    const longId = JSON.parse(long.content[0].text).async_job_id;
    const second = await render({ sequence_path: '/Game/Cinematics/LS_Intro', output_directory: folder, resolution_x: 16, resolution_y: 16 });
    assert.equal(second.isError, true);
    assert.equal(second.content[0].text,
      `Another render is already in progress (async_job_id ${longId}). Poll it with dravik_get_async_job, or stop it with tasks/cancel on that id.`);

    // tasks/cancel (a request of the stateless protocol revision that declares tasks) stops the render itself,
    // so the queue takes the next one.
    const cancel = await fetch(`http://127.0.0.1:${port}/mcp`, {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', 'MCP-Protocol-Version': '2026-07-28',
        'Mcp-Method': 'tasks/cancel', 'Mcp-Name': longId,
      },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tasks/cancel', params: { taskId: longId, _meta: {
        'io.modelcontextprotocol/protocolVersion': '2026-07-28',
        'io.modelcontextprotocol/clientCapabilities': { extensions: { 'io.modelcontextprotocol/tasks': {} } },
      } } }),
    });
    const cancelReply = await cancel.json();
    assert.equal(cancelReply.error, undefined, JSON.stringify(cancelReply));
    assert.equal(typeof cancelReply.result, 'object');
    let next;
    const freed = Date.now() + 60000;
    for (;;) {
      next = await render({ sequence_path: '/Game/Cinematics/LS_Intro', output_directory: path.join(copy, 'Saved', 'MovieRenders', 'Next'), resolution_x: 16, resolution_y: 16, start_frame: 0, end_frame: 2 });
      if (!next.isError) break;
      assert.match(next.content[0].text, /^Another render is already in progress/);
      assert.ok(Date.now() < freed, 'the cancelled render still holds the queue after a minute');
      await sleep(100);
    }
    const cancelled = JSON.parse((await client.callTool({ name: 'dravik_get_async_job', arguments: { job_id: longId } })).content[0].text);
    assert.equal(cancelled.status, 'canceled');
    const written = readdirSync(path.join(copy, 'Saved', 'MovieRenders', 'Full')).length;
    assert.ok(written < 900000, `${written} frames written`);

    // A session client stops the render it started with a plain tasks/cancel: the SDK's client of the latest
    // session revision, one of 2025-03-26, and one relayed by dravik_proxy over stdio.
    await renderAndCancelInSession(client, copy, 'latest');
    const older = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`));
    const olderClient = clientOfRevision('dravik-render-2025-03-26', older, '2025-03-26');
    await within(30000, olderClient.connect(older), 'initialize at 2025-03-26');
    assert.equal(older.protocolVersion, '2025-03-26');
    await renderAndCancelInSession(olderClient, copy, '2025-03-26');
    await olderClient.close();

    {
      const relayed = new StdioClientTransport({
        command: proxyBin,
        args: [],
        cwd: copy,
        env: { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: root, LOCALAPPDATA: path.join(root, 'localappdata'), DRAVIK_TOOLCHAIN_PREFLIGHT: '0' },
        stderr: 'ignore',
      });
      const proxyClient = new Client({ name: 'dravik-render-proxy', version: '1.0.0' });
      try {
        await within(60000, proxyClient.connect(relayed), 'initialize through the proxy');
        const found = Date.now() + 60000;
        while (!(await proxyClient.listTools()).tools.some((tool) => tool.name === 'sequencer_query')) {
          assert.ok(Date.now() < found, 'the proxy never listed the editor\'s tools');
          await sleep(500);
        }
        await renderAndCancelInSession(proxyClient, copy, 'proxy');
      } finally {
        await proxyClient.close();
      }
    }

    await client.close();
  } catch (error) {
    console.error(session.log);
    throw error;
  } finally {
    await session.stop();
  }
});
