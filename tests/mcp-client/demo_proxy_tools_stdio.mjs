// The proxy's own tools in scripts/demo, with the official MCP TypeScript SDK over stdio and no editor running:
// an offline project query on an index built from proxy/offline/schema/, build.run, crash.get_dump on a crash
// dump, profile.analyze on a CSV capture and pak.inspect on a small .pak. Everything is made in the given work
// folder: a project of its own, its Saved/ files and the index.
//
//   node demo_proxy_tools_stdio.mjs --proxy <path to dravik_proxy> --work <empty folder> --repo <repository root>
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

function parseArgs(argv) {
  const options = {};
  for (let index = 0; index < argv.length; index += 2) {
    const [name, value] = [argv[index], argv[index + 1]];
    if (!['--proxy', '--work', '--repo'].includes(name) || value === undefined) {
      throw new Error(`usage: demo_proxy_tools_stdio.mjs --proxy <dravik_proxy> --work <folder> --repo <repository root> (got ${name})`);
    }
    options[name.slice(2)] = value;
  }
  if (!options.proxy || !options.work || !options.repo) throw new Error('give --proxy, --work and --repo');
  return options;
}

function write(file, content) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}

// The project index as the index module writes it, from its schema, with a few of the example project's assets.
function writeProjectIndex(db, schema) {
  const rows = `
INSERT INTO assets (id, package_path, asset_name, asset_class, module_name, description) VALUES
  (1, '/Game/Maps/DemoMap', 'DemoMap', 'World', '', 'The demo level with the floor and the landscape'),
  (2, '/Game/Demo/SM_Crate', 'SM_Crate', 'StaticMesh', '', 'A wooden crate'),
  (3, '/Game/Materials/M_Ground', 'M_Ground', 'Material', '', 'Ground material of the terrain'),
  (4, '/Game/Foliage/FT_Grass', 'FT_Grass', 'FoliageType_InstancedStaticMesh', '', 'Grass scattered on the landscape'),
  (5, '/Game/Cinematics/LS_Intro', 'LS_Intro', 'LevelSequence', '', 'The intro camera move');
INSERT INTO fts_assets (rowid, asset_name, asset_class, description, package_path, module_name)
  SELECT id, asset_name, asset_class, description, package_path, module_name FROM assets;
INSERT INTO dependencies VALUES (1, 2, 'Hard'), (1, 4, 'Hard'), (2, 3, 'Hard');
INSERT INTO tags (asset_id, tag) VALUES (4, 'Nature');`;
  // Python's sqlite3 (Debian's, with FTS5) writes it: Node.js has no SQLite of its own before version 22.
  const script = 'import sqlite3, sys\ndb = sqlite3.connect(sys.argv[1])\ndb.executescript(sys.stdin.read())\ndb.commit()\n';
  const made = spawnSync('python3', ['-c', script, db], { input: `${readFileSync(schema, 'utf8')}\n${rows}`, encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`building ${db} failed: ${made.stderr || made.error}`);
}

// A crash dump as the plug-in writes it at a fatal error, from an editor that has gone.
function writeCrashDump(file) {
  write(file, JSON.stringify({
    crash_origin: 'game',
    top_module: 'UnrealEditor-ProxyDemo.dll',
    error_message: 'Assertion failed: Health >= 0 [File:Source/ProxyDemo/HealthComponent.cpp] [Line: 42]',
    timestamp_iso: new Date().toISOString().replace(/\.\d+Z$/, ''),
    editor_pid: 999999,
    allow_restart_on_crash: true,
    stack_text: 'UnrealEditor-ProxyDemo.dll!UHealthComponent::ApplyDamage() [Source/ProxyDemo/HealthComponent.cpp:42]\n'
      + 'UnrealEditor-Engine.dll!AActor::TakeDamage()\nUnrealEditor-Engine.dll!UWorld::Tick()',
    recent_log: ['LogHealth: Warning: damage 120 on 100 health'],
    project_name: 'ProxyDemo',
    project_modules: ['ProxyDemo'],
    dravik_modules: ['TessaronCore'],
  }, null, 2));
}

// An FCsvProfiler capture of 120 frames at about 60 fps with one 95 ms hitch on the game thread, in physics.
function writeCapture(file) {
  const lines = ['FrameTime,GameThreadTime,RenderThreadTime,GPUTime,Exclusive/GameThread/Physics,Exclusive/GameThread/Slate,Events'];
  for (let frame = 1; frame <= 120; ++frame) {
    lines.push(frame === 64 ? '95,88,9,13,71,2,Load Map' : `${16 + (frame % 3)},${10 + (frame % 4)},8,12,${3 + (frame % 2)},2,`);
  }
  lines.push('[HasHeaderRowAtEnd],1');
  write(file, `${lines.join('\n')}\n`);
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const project = path.join(options.work, 'ProxyDemo');
  const saved = path.join(project, 'Saved');
  write(path.join(project, 'ProxyDemo.uproject'), '{"FileVersion":3}\n');
  const db = path.join(options.work, 'db');
  mkdirSync(db, { recursive: true });
  writeProjectIndex(path.join(db, 'ProjectIndex.db'), path.join(options.repo, 'proxy', 'offline', 'schema', 'ProjectIndex.sql'));
  writeCrashDump(path.join(saved, 'Tessaron', 'Crashes', 'live_crash.json'));
  writeCapture(path.join(saved, 'Profiling', 'pie_demo.csv'));
  // The version 11 container that the proxy's tests make with their container writer (a fuzz seed).
  const pak = path.join(saved, 'Packaged', 'Windows', 'ProxyDemo', 'Content', 'Paks', 'pakchunk0-Windows.pak');
  mkdirSync(path.dirname(pak), { recursive: true });
  copyFileSync(path.join(options.repo, 'fuzz', 'corpus', 'fuzz_pak_index', 'v11.pak'), pak);

  // No instance file in its own LOCALAPPDATA: the proxy finds no editor and answers these itself, for the project
  // that DRAVIK_UPROJECT names as a client's configuration would.
  const transport = new StdioClientTransport({
    command: options.proxy,
    args: [],
    cwd: project,
    env: {
      ...process.env,
      LOCALAPPDATA: path.join(options.work, 'localappdata'),
      DRAVIK_UPROJECT: path.join(project, 'ProxyDemo.uproject'),
      DRAVIK_DB_DIR: db,
      DRAVIK_TOOLCHAIN_PREFLIGHT: '0',
    },
    stderr: 'ignore',
  });
  const client = new Client({ name: 'dravik-demo-proxy-tools', version: '1.0.0' });
  await client.connect(transport);

  const call = async (name, args, expectError = false) => {
    const result = await client.callTool({ name, arguments: args });
    const text = result.content?.[0]?.text ?? '';
    if (Boolean(result.isError) !== expectError) throw new Error(`${name} ${JSON.stringify(args)}: ${text}`);
    console.log(`\n→ ${name} ${JSON.stringify(args)}${expectError ? ' (refused)' : ''}`);
    console.log(text.split('\n').map((line) => `  ${line}`).join('\n'));
  };

  await call('project_query', { action: 'search', params: { query: 'grass' } });
  await call('project_query', { action: 'find_references', params: { asset_path: '/Game/Demo/SM_Crate' } });
  // The proxy builds through the engine's Windows scripts: on this Linux host it says so and starts nothing.
  await call('build.run', {}, true);
  await call('crash.get_dump', { compact: true });
  await call('profile.analyze', { top_n: 3, worst_n: 2 });
  await call('pak.inspect', { mode: 'summary' });
  await client.close();
}

main().catch((error) => {
  console.error(`demo proxy tools failed: ${error.message}`);
  process.exit(1);
});
