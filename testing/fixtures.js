// Deterministic catalogue data for the browser tests and the benchmark.
const EXTS = ['mp4', 'mov', 'jpg', 'png', 'pdf', 'mkv', 'webp', 'txt'];
const WORDS = ['harbour', 'sunrise', 'meeting', 'street', 'garden', 'lobby', 'parking', 'station', 'market', 'office'];

export function makeFiles(count) {
  return Array.from({ length: count }, (_, i) => {
    const ext = EXTS[i % EXTS.length];
    const word = WORDS[(i * 7) % WORDS.length];
    const day = 1 + ((i * 13) % 28);
    const month = 1 + ((i * 5) % 12);
    return {
      file_uuid: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
      file_name: `${word}_${String(i).padStart(4, '0')}${i % 9 === 0 ? '_with_a_rather_long_descriptive_name' : ''}.${ext}`,
      file_size: ((i * 7919) % 4000) * 1048576 + (i % 1000),
      modified_time: `2024-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}T${String(i % 24).padStart(2, '0')}:15:00Z`,
      is_registered: i % 3 === 0,
    };
  });
}

const FIRST = ['Alice', 'Bob', 'Sal', 'Chen Wei', 'Dana', 'Émile', 'Farah', 'Goro', 'Hana', 'Ivan', 'Jun', 'Kemal'];

export function makePeople(count) {
  return Array.from({ length: count }, (_, i) => ({
    identity_uuid: `11111111-0000-4000-8000-${String(i).padStart(12, '0')}`,
    name: i === 3 ? '' : `${FIRST[i % FIRST.length]}${i >= FIRST.length ? ` ${i}` : ''}`,
  }));
}

export function makeFaces(count) {
  return Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    file_uuid: `f-${i % 4}`,
    frame_number: i * 30,
    confidence: 0.6 + ((i * 37) % 40) / 100,
  }));
}

export function makeTraces(count) {
  return Array.from({ length: count }, (_, i) => ({
    trace_id: i + 1,
    file_uuid: `f-${i % 4}`,
    first_sec: 12.5 * i,
    last_sec: 12.5 * i + 40,
    avg_confidence: 0.7 + (i % 3) / 10,
    frame_count: 120,
  }));
}

export function makeResults() {
  return [
    {
      file_uuid: 'f-0',
      start_time: 65,
      end_time: 130,
      summary: 'A person in a red coat walks past the harbour entrance carrying a bag.',
      similarity: 0.876,
      file_name: 'harbour_0001.mp4',
    },
    {
      file_uuid: 'f-1',
      start_time: 5,
      end_time: 22.5,
      summary: 'Two people meet in the lobby and shake hands.',
      similarity: 0.71,
      file_name: null,
    },
    {
      file_uuid: 'f-2',
      start_time: 3725,
      end_time: 3790,
      summary: 'A car leaves the parking garage.',
      similarity: 0.5,
      file_name: 'parking_0042.mov',
    },
  ];
}

// What the browser tests' stand-in host answers to each command: enough of
// everything to fill every view past one screen.
export function commandAnswers() {
  return {
    get_files: makeFiles(60),
    get_people: makePeople(40),
    get_faces: makeFaces(37),
    get_traces: makeTraces(25),
    search_llm_smart: makeResults(),
  };
}

// Files over every month of 1980 to 2026, later years fuller than earlier
// ones, March 2019 holding a tenth of them, and three without a date: a
// library to browse by its timeline. Names say the month: clip_YYYY_MM_n.mp4.
export function makeDatedFiles(count) {
  const months = [];
  for (let year = 1980; year <= 2026; year += 1)
    for (let month = 1; month <= 12; month += 1) months.push([year, month]);
  const undated = 3;
  const full = Math.round(count / 10);
  const rest = Math.max(0, count - full - undated);
  const weights = months.map((_, m) => 1 + m / 50 + ((m * 7) % 5) / 4);
  const total = weights.reduce((a, b) => a + b, 0);
  const counts = weights.map((w) => Math.floor((rest * w) / total));
  for (let m = months.length - 1, left = rest - counts.reduce((a, b) => a + b, 0); left > 0; m -= 1, left -= 1) {
    counts[m] += 1;
  }
  counts[months.findIndex(([y, mo]) => y === 2019 && mo === 3)] += full;
  const files = [];
  const pad = (n, width) => String(n).padStart(width, '0');
  months.forEach(([year, month], m) => {
    for (let i = 0; i < counts[m]; i += 1) {
      files.push({
        file_uuid: `00000000-0000-4000-9000-${pad(files.length, 12)}`,
        file_name: `clip_${year}_${pad(month, 2)}_${i}.mp4`,
        file_size: 1_000_000 + ((files.length * 7919) % 100_000_000),
        modified_time: `${year}-${pad(month, 2)}-${pad(1 + (i % 28), 2)}T${pad(i % 24, 2)}:${pad(i % 60, 2)}:00Z`,
        is_registered: files.length % 3 === 0,
      });
    }
  });
  for (let i = 0; i < undated; i += 1) {
    files.push({ ...files[i], file_uuid: `00000000-0000-4000-9999-${pad(i, 12)}`, modified_time: '' });
  }
  return files;
}
