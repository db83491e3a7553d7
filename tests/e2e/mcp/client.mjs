// The MCP client of the end-to-end test: the official TypeScript SDK's
// Client over its StdioClientTransport, as an agent's client starts a
// server, driving "wine pixgrab.exe -mcp". Run by tests/e2e/mcp_test.cpp:
//
//   node client.mjs CLIENT_DIR PIXGRAB_EXE WINDOW_TITLE PICTURE_OUT
//
// CLIENT_DIR holds the installed SDK (build/mcp-client). The window's
// picture is written to PICTURE_OUT; what the client saw is printed as one
// JSON object on standard output for the test to check. Any step that the
// SDK refuses (a result that does not match its schema, a server that does
// not answer) ends the script with a message and exit code 1.
import { once } from 'node:events';
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [clientDir, exe, title, pictureOut] = process.argv.slice(2);
const require = createRequire(`${clientDir}/package.json`);
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { McpError } = require('@modelcontextprotocol/sdk/types.js');

const seen = {};
const transport = new StdioClientTransport({
  command: 'wine',
  args: [exe, '-mcp'],
  // Wine needs the display and its prefix; the SDK passes on only a few
  // variables unless told otherwise.
  env: { ...process.env },
  stderr: 'pipe',
});
let serverLog = '';
transport.stderr.on('data', (chunk) => { serverLog += chunk; });
const client = new Client({ name: 'pixgrab-e2e', version: '1.0.0' }, { capabilities: {} });
try {
  await client.connect(transport);
  seen.server = client.getServerVersion();

  // The SDK checks every result against its schemas, and a screenshot's
  // structuredContent against the tool's output schema.
  const { tools } = await client.listTools();
  seen.tools = tools.map((tool) => tool.name);

  const windows = await client.callTool({ name: 'list_windows', arguments: {} });
  seen.listed = windows.structuredContent.windows.some((w) => w.title === title);

  const shot = await client.callTool({ name: 'screenshot', arguments: { window: title } });
  const [image, text] = shot.content;
  seen.image = { type: image.type, mimeType: image.mimeType };
  writeFileSync(pictureOut, Buffer.from(image.data, 'base64'));
  seen.record = shot.structuredContent;
  seen.text = JSON.parse(text.text);

  const missing = await client.callTool({ name: 'screenshot', arguments: { window: 'pixgrab: no such window' } });
  seen.missing = { isError: missing.isError === true, text: missing.content[0].text, structured: 'structuredContent' in missing };

  try {
    await client.callTool({ name: 'no_such_tool', arguments: {} });
    seen.unknownTool = null;
  } catch (error) {
    seen.unknownTool = error instanceof McpError ? error.code : String(error);
  }

  // Closing the transport closes the server's standard input; a server that
  // ends by itself exits with 0 before the SDK would send it SIGTERM. The
  // child process is the transport's own; it offers no other way to see how
  // it ended.
  const child = transport._process;
  const exited = child.exitCode !== null ? Promise.resolve() : once(child, 'exit');
  await client.close();
  await exited;
  seen.exit = { code: child.exitCode, signal: child.signalCode };
  seen.serverLog = serverLog;
} catch (error) {
  process.stderr.write(`client: ${error?.stack ?? error}\nserver's standard error:\n${serverLog}\n`);
  await client.close().catch(() => {});
  process.exit(1);
}

process.stdout.write(`${JSON.stringify(seen)}\n`);
