// The level_sequence_query tool seen by the official MCP TypeScript SDK: the stand-in editor (with the index
// module) runs a temporary copy of the example project, whose content has LS_Director (a director Blueprint,
// event tracks) and LS_Plain (no director); a forced reindex writes ProjectIndex.db, then the queries read it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { startEditorOnCopy, within } from './editor_process.mjs';

const editorBin = process.env.DRAVIK_STANDIN_EDITOR_BIN;
const project = process.env.DRAVIK_DEMO_PROJECT;

test('level_sequence_query through the MCP SDK against the stand-in editor', { timeout: 240000 }, async () => {
  assert.ok(editorBin, 'DRAVIK_STANDIN_EDITOR_BIN must name the dravik_standin_editor program (ctest sets it)');
  assert.ok(project, 'DRAVIK_DEMO_PROJECT must name the example .uproject (ctest sets it)');

  const session = await startEditorOnCopy(editorBin, project, 'dravik-levelsequence-http-');

  try {
    const client = new Client({ name: 'dravik-levelsequence-http-test', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${session.port}/mcp`));
    await within(30000, client.connect(transport), 'initialize');

    const reindex = await client.callTool({ name: 'dravik_reindex', arguments: { force: true } });
    assert.equal(reindex.isError, false, reindex.content[0].text);
    assert.equal(JSON.parse(reindex.content[0].text).status, 'reindex_started');

    const call = async (action, params) => {
      const result = await client.callTool({ name: 'level_sequence_query', arguments: { action, params } });
      assert.equal(result.isError, false, `${action}: ${result.content[0].text}`);
      return JSON.parse(result.content[0].text);
    };

    const directors = await call('list_directors', {});
    assert.deepEqual(directors, {
      directors: [{ ls_path: '/Game/Cinematics/LS_Director.LS_Director', director_bp_name: 'LS_Director_DirectorBP', function_count: 4, variable_count: 2 }],
      count: 1,
    });

    const callers = await call('find_director_function_callers', { function_name: 'Start' });
    assert.equal(callers.count, 1);
    assert.equal(callers.callers[0].binding_kind, 'master');
    assert.equal(callers.callers[0].resolved, true);

    const events = await call('list_event_bindings', { asset_path: '/Game/Cinematics/LS_Director.LS_Director' });
    assert.equal(events.bindings[0].binding_kind, 'master');
    assert.deepEqual(events.bindings.map((group) => group.binding_name), [null, 'Hero']);
    assert.equal(events.section_count, 3);
    assert.equal(events.resolved_section_count, 2);

    const functions = await call('list_director_functions', { asset_path: '/Game/Cinematics/LS_Director.LS_Director', kind: 'USER' });
    assert.deepEqual(functions.functions.map((f) => [f.name, f.signature]),
      [['SetSpeed', [{ name: 'Speed', type: 'Float (single-precision)' }]], ['Start', []]]);

    const plain = await call('list_bindings', { asset_path: '/Game/Cinematics/LS_Plain.LS_Plain', kind: 'Spawnable' });
    assert.equal(plain.kind_filter, 'spawnable');
    assert.deepEqual(plain.bindings.map((b) => [b.name, b.kind, b.bound_class]), [['Drone', 'spawnable', 'StaticMeshActor']]);

    const all = await call('list_bindings', { asset_path: '/Game/Cinematics/LS_Director.LS_Director' });
    assert.deepEqual(all.bindings.map((b) => [b.name, b.kind, b.custom_binding_pretty]),
      [['Hero', 'possessable', null], ['Drone', 'spawnable', null], ['Crowd', 'replaceable', 'Replaceable Actor']]);

    const bad = await client.callTool({ name: 'level_sequence_query', arguments: { action: 'list_director_functions',
      params: { asset_path: '/Game/Cinematics/LS_Director.LS_Director', kind: "user' OR 1=1 --" } } });
    assert.equal(bad.isError, true);
    assert.match(bad.content[0].text, /^Unknown kind/);

    await client.close();
  } catch (error) {
    console.error(session.log);
    throw error;
  } finally {
    await session.stop();
  }
});
