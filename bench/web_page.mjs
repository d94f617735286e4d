// Frames per second of the page in headless Chromium, running the free TOS
// (fast disk) for SECONDS after it has loaded: in fast-forward (the page's
// top speed), then at its own pace (it should hold 50.05).
// Usage: node web_page.mjs SITE_DIR NODE_DIR SECONDS
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { join, extname, normalize } from 'node:path';
import { tmpdir } from 'node:os';

const [site, nodeDir, seconds] = process.argv.slice(2);
const { chromium } = createRequire(join(nodeDir, 'node_modules', 'x.js'))('playwright-core');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
  const file = join(site, path === '/' ? 'index.html' : path);
  try {
    const bytes = readFileSync(file);
    response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
    response.end(bytes);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const profile = mkdtempSync(join(tmpdir(), 'tavro-bench-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const page = browser.pages()[0] || await browser.newPage();
const count = () => page.evaluate(() => Module.ccall('WebFrameCount', 'number', [], []));
for (const [query, what] of [['run&fast-disk&warp', 'fast-forward'], ['run&fast-disk', 'paced']]) {
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html?${query}`);
  await page.waitForFunction(() => window.tavroReady === true, null, { timeout: 120000 });
  const first = await count();
  const start = Date.now();
  await page.waitForTimeout(Number(seconds) * 1000);
  const frames = (await count()) - first;
  const rate = frames / ((Date.now() - start) / 1000);
  console.log(`${('page in Chromium, ' + what).padEnd(30)} ${rate.toFixed(0).padStart(8)} frames/s  ` +
              `${(rate / 50.05).toFixed(1).padStart(6)} x real time (drawing included)`);
}
await browser.close();
server.close();
rmSync(profile, { recursive: true, force: true });
