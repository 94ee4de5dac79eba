import { afterEach, describe, expect, it, vi } from 'vitest';
import { effectScope } from 'vue';
import { usePagedList } from '../../src/composables/usePagedList.js';
import { invoke } from '../../src/host.js';
import { deferred } from './support.js';

vi.mock('../../src/host.js', () => ({ invoke: vi.fn() }));

const scope = effectScope();
afterEach(() => invoke.mockReset());

const list = () =>
  scope.run(() =>
    usePagedList('get_faces', { pageSize: 2, wholeSize: 100, argsFor: (uuid, perPage) => ({ uuid, perPage }) }),
  );

describe('a list asked for as a first page, then whole', () => {
  it.each([
    ['a short first page is all', [['a']], ['a'], [2]],
    [
      'a full first page brings the whole list',
      [
        ['a', 'b'],
        ['a', 'b', 'c'],
      ],
      ['a', 'b', 'c'],
      [2, 100],
    ],
  ])('%s', async (_, answers, data, asked) => {
    answers.forEach((answer) => invoke.mockResolvedValueOnce(answer));
    const faces = list();
    const outcome = await faces.load('p');
    expect(outcome).toEqual({ ok: true, value: data });
    expect(faces.data.value).toEqual(data);
    expect(invoke.mock.calls.map(([, args]) => args.perPage)).toEqual(asked);
  });

  it('keeps the first page when the rest fails, and says so', async () => {
    const failure = new Error('Request failed: down');
    invoke.mockResolvedValueOnce(['a', 'b']).mockRejectedValueOnce(failure);
    const faces = list();
    expect(await faces.load('p')).toEqual({ ok: true, value: ['a', 'b'], restError: failure });
    expect(faces.data.value).toEqual(['a', 'b']);
  });

  it('gives way to a newer call: the older one ends with null and asks for no rest', async () => {
    const slow = deferred();
    invoke.mockReturnValueOnce(slow.promise).mockResolvedValueOnce(['z']);
    const faces = list();
    const older = faces.load('p');
    const newer = faces.load('q');
    slow.resolve(['a', 'b']);
    expect(await older).toBeNull();
    expect(await newer).toEqual({ ok: true, value: ['z'] });
    expect(invoke.mock.calls).toHaveLength(2);
  });
});
