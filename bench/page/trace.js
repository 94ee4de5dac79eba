// Where a Library frame's time goes: records a Chrome trace over a run of
// keystrokes (or sort changes) and sums the renderer's work per event name.
// Usage: node bench/page/trace.js [keystroke|sort] [rounds]
import { makeFiles } from '../../testing/fixtures.js';
import { launchBrowser, openPage, startPreview } from '../../page/tests/browser/support.js';

const mode = process.argv[2] ?? 'keystroke';
const ROUNDS = Number(process.argv[3]) || 20;

const TOP = new Set([
  'EventDispatch',
  'FunctionCall',
  'FireAnimationFrame',
  'UpdateLayoutTree',
  'Layout',
  'PrePaint',
  'Paint',
  'Layerize',
  'Commit',
  'HitTest',
  'ParseHTML',
  'Decode Image',
  'ImageDecodeTask',
  'RasterTask',
  'ScheduleStyleRecalculation',
  'UpdateLayer',
  'IntersectionObserverController::computeIntersections',
  'ContentVisibilityAutoStateChange',
  'RunMicrotasks',
  'V8.GCScavenger',
  'MajorGC',
  'MinorGC',
  'ResourceSendRequest',
  'ResourceReceiveResponse',
  'ResourceFinish',
  'PaintImage',
  'ThreadControllerImpl::RunTask',
  'BeginMainThreadFrame',
  'ProxyMain::BeginMainFrame',
  'LocalFrameView::RunPostLifecycleSteps',
]);

const preview = await startPreview();
const browser = await launchBrowser();
try {
  const page = await openPage(browser.context, { get_files: makeFiles(500) });
  await page.goto(`${preview.baseUrl}/library`);
  await page.waitForFunction(() => document.querySelectorAll('.mp-file-card').length === 500);
  await page.waitForTimeout(500);
  const cdp = await browser.context.newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.start', {
    traceConfig: {
      includedCategories: [
        'devtools.timeline',
        'disabled-by-default-devtools.timeline',
        'blink',
        'cc',
        'toplevel',
        'benchmark',
        'blink.user_timing',
      ],
    },
    transferMode: 'ReportEvents',
  });
  const sorts = ['time_asc', 'size_desc', 'size_asc', 'name_asc', 'name_desc', 'time_desc'];
  if (mode === 'sort') await page.click('.mp-filter-btn');
  else await page.focus('.mp-search');
  for (let i = 0; i < ROUNDS; i += 1) {
    await page.evaluate(() => performance.mark('round-start'));
    if (mode === 'sort') await page.click(`input[name="mp-sort"][value="${sorts[i % sorts.length]}"]`);
    else await page.keyboard.press(i % 2 === 0 ? 'a' : 'Backspace');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.waitForTimeout(30);
  }
  await cdp.send('Tracing.end');
  await done;

  const threads = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') threads.set(`${e.pid}:${e.tid}`, e.args.name);
  const sums = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !e.dur) continue;
    const thread = threads.get(`${e.pid}:${e.tid}`) ?? '?';
    if (!/CrRendererMain|Compositor|Raster|ImageDecode|VizCompositor|CrGpuMain/i.test(thread)) continue;
    if (!TOP.has(e.name) && !/Raster|Decode|Draw|Tile/i.test(e.name)) continue;
    const key = `${thread.padEnd(26)} ${e.name}${e.name === 'EventDispatch' ? `:${e.args?.data?.type}` : ''}`;
    const s = sums.get(key) ?? { total: 0, count: 0, max: 0 };
    s.total += e.dur / 1000;
    s.count += 1;
    s.max = Math.max(s.max, e.dur / 1000);
    sums.set(key, s);
  }
  console.log(`${mode}, ${ROUNDS} rounds; per round: ms (count), max single ms`);
  for (const [key, s] of [...sums].sort((a, b) => b[1].total - a[1].total).slice(0, 40)) {
    console.log(
      `  ${key.padEnd(80)} ${(s.total / ROUNDS).toFixed(2).padStart(7)} ms  (${(s.count / ROUNDS).toFixed(1)})  max ${s.max.toFixed(1)}`,
    );
  }
  await page.close();
} finally {
  await browser.close();
  await preview.stop();
}
