// The level_sequence_query tool seen by the official MCP TypeScript SDK: the stand-in editor (with the index
// module) runs a temporary copy of the example project, whose content has LS_Director (a director Blueprint,
// event tracks) and LS_Plain (no director); a forced reindex writes ProjectIndex.db, then the queries read it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { freePort, startEditor, startEditorOnCopy, stopEditor, waitForHealth, within } from './editor_process.mjs';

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

    // Before the first reindex the index is empty, and the answer says how to build it.
    const early = await client.callTool({ name: 'level_sequence_query', arguments: { action: 'list_directors', params: {} } });
    assert.equal(early.isError, true);
    assert.equal(early.content[0].text,
      'The level-sequence index is empty: the project index has not been built yet. Run dravik_reindex to build it, then ask again.');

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

    // A sequence made in this session and never saved is indexed with the others while it lives.
    const made = await client.callTool({ name: 'sequencer_query',
      arguments: { action: 'create_sequence', params: { name: 'LS_Unsaved', path: '/Game/Cinematics', camera_name: 'ShotCam' } } });
    assert.equal(made.isError, false, made.content[0].text);
    const reindexMade = await client.callTool({ name: 'dravik_reindex', arguments: { force: true } });
    assert.equal(reindexMade.isError, false, reindexMade.content[0].text);
    assert.equal((await call('list_bindings', { asset_path: '/Game/Cinematics/LS_Unsaved.LS_Unsaved' })).ls_path,
      '/Game/Cinematics/LS_Unsaved.LS_Unsaved');

    await client.close();

    // LS_Director deleted while the editor is closed, LS_Unsaved lost with it: until the next reindex their rows
    // stay in the index file, but no query answers for them; the incremental reindex (no force) removes them.
    await stopEditor(session.editor, () => session.log);
    rmSync(path.join(session.copy, 'Content', 'Cinematics', 'LS_Director.uasset'));
    const port = await freePort();
    const again = startEditor(editorBin, path.join(session.copy, path.basename(project)), port, session.root);
    try {
      await waitForHealth(port, again.editor);
      const second = new Client({ name: 'dravik-levelsequence-http-test', version: '1.0.0' });
      await within(30000, second.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`))), 'initialize');
      const sequencerInfo = await second.callTool({ name: 'sequencer_query',
        arguments: { action: 'get_info', params: { sequence_path: '/Game/Cinematics/LS_Unsaved' } } });
      assert.equal(sequencerInfo.isError, true, 'the unsaved sequence is gone');
      for (const name of ['LS_Unsaved', 'LS_Director']) {
        const stale = await second.callTool({ name: 'level_sequence_query', arguments: { action: 'list_bindings',
          params: { asset_path: `/Game/Cinematics/${name}.${name}` } } });
        assert.equal(stale.isError, true, stale.content[0].text);
        assert.equal(stale.content[0].text, `Level Sequence '/Game/Cinematics/${name}.${name}' is in the index but no longer exists `
          + '(it is neither loaded nor saved); run dravik_reindex to refresh the index');
      }
      const staleDirectors = await second.callTool({ name: 'level_sequence_query', arguments: { action: 'list_directors', params: {} } });
      assert.deepEqual(JSON.parse(staleDirectors.content[0].text), { directors: [], count: 0 });
      const savedBeforeReindex = await second.callTool({ name: 'level_sequence_query', arguments: { action: 'list_bindings',
        params: { asset_path: '/Game/Cinematics/LS_Plain.LS_Plain' } } });
      assert.equal(savedBeforeReindex.isError, false, savedBeforeReindex.content[0].text);
      const incremental = await second.callTool({ name: 'dravik_reindex', arguments: {} });
      assert.match(JSON.parse(incremental.content[0].text).message, /^Incremental index/);
      const left = await second.callTool({ name: 'level_sequence_query', arguments: { action: 'list_directors', params: {} } });
      assert.deepEqual(JSON.parse(left.content[0].text), { directors: [], count: 0 });
      const gone = await second.callTool({ name: 'level_sequence_query', arguments: { action: 'list_bindings',
        params: { asset_path: '/Game/Cinematics/LS_Director.LS_Director' } } });
      assert.equal(gone.isError, true);
      assert.equal(gone.content[0].text, "No Level Sequence indexed for path '/Game/Cinematics/LS_Director.LS_Director'");
      const kept = await second.callTool({ name: 'level_sequence_query', arguments: { action: 'list_bindings',
        params: { asset_path: '/Game/Cinematics/LS_Plain.LS_Plain' } } });
      assert.equal(kept.isError, false, kept.content[0].text);
      await second.close();
    } catch (error) {
      console.error(again.log());
      throw error;
    } finally {
      await stopEditor(again.editor, again.log);
    }
  } catch (error) {
    console.error(session.log);
    throw error;
  } finally {
    await session.stop();
  }
});
