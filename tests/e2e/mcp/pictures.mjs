// What the pictures of the MCP server are, seen through the official
// TypeScript SDK's client (as tests/e2e/mcp/client.mjs connects): the
// default call on a photo-like window, and a call that asks for everything
// (a BMP of the whole screen, no limits), whose answer the SDK's client
// must still take, followed by one more call of the same session. Run by
// tests/e2e/mcp_test.cpp:
//
//   node pictures.mjs CLIENT_DIR PIXGRAB_EXE PHOTO_WINDOW_TITLE
//
// What the client saw is printed as one JSON object on standard output; a
// step the SDK refuses ends the script with exit code 1.
import { createRequire } from 'node:module';

const [clientDir, exe, title] = process.argv.slice(2);
const require = createRequire(`${clientDir}/package.json`);
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const seen = {};
const transport = new StdioClientTransport({ command: 'wine', args: [exe, '-mcp'], env: { ...process.env }, stderr: 'pipe' });
let serverLog = '';
transport.stderr.on('data', (chunk) => { serverLog += chunk; });
const client = new Client({ name: 'pixgrab-e2e-pictures', version: '1.0.0' }, { capabilities: {} });
const picture = (result) => ({
  mimeType: result.content[0].mimeType,
  bytes: Buffer.from(result.content[0].data, 'base64').length,
  record: result.structuredContent,
});
try {
  await client.connect(transport);
  seen.photo = picture(await client.callTool({ name: 'screenshot', arguments: { window: title } }));
  seen.everything = picture(await client.callTool({
    name: 'screenshot', arguments: { format: 'bmp', max_size: 0, max_bytes: 0 },
  }));
  const monitors = await client.callTool({ name: 'list_monitors', arguments: {} });
  seen.after = monitors.structuredContent.monitors.length;
  await client.close();
} catch (error) {
  process.stderr.write(`client: ${error?.stack ?? error}\nserver's standard error:\n${serverLog}\n`);
  await client.close().catch(() => {});
  process.exit(1);
}
process.stdout.write(`${JSON.stringify(seen)}\n`);
