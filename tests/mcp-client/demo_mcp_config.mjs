// Demo step: what the editor set up for MCP clients at start — the project's .mcp.json and the agent
// skills — and a client started exactly as that entry says, in the project folder, as Claude Code or
// Cursor would.
//   node demo_mcp_config.mjs --project-dir <folder of the .uproject>
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  const [flag, projectDir] = process.argv.slice(2);
  if (flag !== '--project-dir' || !projectDir) throw new Error('usage: demo_mcp_config.mjs --project-dir <project folder>');

  const configPath = path.join(projectDir, '.mcp.json');
  const text = readFileSync(configPath, 'utf8');
  console.log(`${configPath}:\n${text}`);
  for (const sink of ['.claude/skills', '.agents/skills']) {
    console.log(`${sink}: ${readdirSync(path.join(projectDir, sink)).sort().join(', ')}`);
  }

  const entry = JSON.parse(text).mcpServers.dravik;
  console.log(`\n→ starting "${entry.command}" in ${projectDir}, as the entry says`);
  const transport = new StdioClientTransport({
    command: entry.command,
    args: entry.args ?? [],
    cwd: projectDir,
    env: { ...process.env, DRAVIK_TOOLCHAIN_PREFLIGHT: process.env.DRAVIK_TOOLCHAIN_PREFLIGHT ?? '0' },
    stderr: 'ignore',
  });
  const client = new Client({ name: 'dravik-demo-mcp-config', version: '1.0.0' });
  await client.connect(transport);
  const skillsLine = (client.getInstructions() ?? '').split('\n').find((line) => line.startsWith('BUNDLED SKILLS')) ?? '(no skills line)';
  console.log(`  instructions: ${skillsLine}`);

  const deadline = Date.now() + 60000;
  let tools = [];
  while (Date.now() < deadline) {
    tools = (await client.listTools()).tools;
    if (tools.some((tool) => tool.name === 'dravik_status')) break;
    await sleep(1000);
  }
  console.log(`  tools/list: ${tools.length} tools (${tools.map((tool) => tool.name).slice(0, 8).join(', ')}, …)`);
  await client.close();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
